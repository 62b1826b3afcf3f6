#pragma once

// Building the first application in each start-up mode, and the launch descriptor.

#include "app/db_client_app.hpp"
#include "platform/ui/launch.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dbc {

inline constexpr double k_default_width = 1280.0;
inline constexpr char const* k_spawn_failed = "spawn db worker thread";

// Reads an environment variable; nothing when it is unset or not valid UTF-8.
using EnvReader = std::function<std::optional<std::string>(char const* name)>;
// The process environment through getenv.
std::optional<std::string> process_env(char const* name);

// A session with a running worker; the failure is "spawn db worker thread".
std::expected<DbSession, std::string> new_session();

// Document mode: no profiles; everything comes from the workspace document.
std::unique_ptr<DbClientApp> build_empty_app(DbSession session, double initial_width);
// Sample mode: the sample connected with its first result, the two example connections, then
// the DB_CLIENT_* presets. Waits for the worker where it must.
std::unique_ptr<DbClientApp> build_sample_app(DbSession session, double initial_width,
                                              EnvReader const& env);

// Every run of the window goes into the user's local history, under $XDG_STATE_HOME (or
// ~/.local/state)/so.vask.db-client, unless the settings under $XDG_CONFIG_HOME turned it off.
void keep_local_history(DbClientApp& app);

// The build callback: the start-up switches decide the mode ("--empty", "--status",
// "--connect", "--confirm", the first present wins). Exits with "spawn db worker thread" when
// the worker cannot start.
std::unique_ptr<ui::Widget> build_root(ui::LaunchArgs const& args, EnvReader const& env);

ui::launch::Descriptor make_descriptor();

} // namespace dbc
