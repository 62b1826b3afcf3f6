#pragma once

// What the palette does with the local history: a run back into the editor, the same run again,
// forgetting every run, and turning recording on or off. UI thread only.

#include "actions/model.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace dbc {

class DbClientApp;

inline constexpr char const* k_history_unavailable = "the query history is not available";
inline constexpr char const* k_history_entry_gone = "the history entry is no longer available";
inline constexpr char const* k_history_connection_gone =
    "the history entry's connection no longer exists";

// The run's SQL replaces the editor's text in one undoable edit, on the Query tab, not run. Its
// connection becomes the active one when it still exists and is not active already (unless a
// transaction is open on the active connection, which a switch would end unasked).
std::expected<void, std::string> open_history_entry(DbClientApp& app,
                                                    db_operation::OpenHistoryEntry const& op);
// The run's SQL through the confirmation check (submit_sql), on its own connection only: that
// connection must be the active one and usable ("Connect to {name} to run this again").
std::expected<void, std::string> run_history_entry(DbClientApp& app,
                                                   db_operation::RunHistoryEntry const& op);
std::expected<void, std::string> clear_history(DbClientApp& app);
// Recording on or off, kept in the user's settings under `config_folder`.
std::expected<void, std::string>
set_query_history(DbClientApp& app, std::filesystem::path const& config_folder, bool on);

} // namespace dbc
