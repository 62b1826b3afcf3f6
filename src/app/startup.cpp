/*
 * Builds the application at launch. make_descriptor gives the UI launcher the switches, usage,
 * version, window settings and factories. build_root starts a worker session and builds either an
 * empty app or the sample app, then attaches the local history and applies the start-up switches
 * and files. The sample app connects a sample SQLite profile and runs a default query, settling
 * the worker after each step so answers land in the session before the window exists. Environment
 * values then choose a relation, a tab, a dialog, an error status or a held statement.
 */
#include "app/startup.hpp"

#include "app/connections.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "doc/sample.hpp"
#include "doc/user_settings.hpp"
#include "doc/workspace_actions.hpp"
#include "doc/workspace_seed.hpp"
#include "engines/text.hpp"
#include "platform/ui/zoom.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace dbc {

namespace {

// The start-up switches the launcher is told about; the window options in the usage text are not
// among them.
constexpr char const* k_switches[] = {"--empty", "--status", "--connect", "--confirm"};

constexpr char const* k_usage =
    "Usage: db-client [OPTION…] [FILE…]\n"
    "A desktop client for PostgreSQL, MySQL/MariaDB and SQLite databases.\n"
    "\n"
    "Each FILE (a path or a file: URI) is an SQLite database, saved as a connection and\n"
    "opened; a missing file is refused, never created.\n"
    "\n"
    "Start-up:\n"
    "  --empty               start with the workspace's saved connections only\n"
    "  --connect             start with the new-connection dialog open\n"
    "  --status              start with the status pill expanded\n"
    "  --confirm             start with a destructive statement waiting to be confirmed\n"
    "\n"
    "Window:\n"
    "  --workspace DIR       the workspace folder (default\n"
    "                        $XDG_DATA_HOME/so.vask.db-client/workspace)\n"
    "  --size WxH            the initial window size, such as 1280x800\n"
    "  --screenshot FILE.png render the first screen offscreen into a PNG and exit\n"
    "\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n";

// Prints the message on stderr and ends the process with status 1.
[[noreturn]] void stop(std::string const& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

// The first relation of that name in catalog order (schemas, then relations).
std::optional<TableRef> find_relation(Catalog const& catalog, std::string_view name) {
    // A linear search in which the first match wins, so the same relation name in two schemas
    // resolves to the earlier schema.
    for (auto const& schema : catalog) {
        for (auto const& table : schema.tables) {
            if (table.name == name)
                return TableRef{schema.name, table.name};
        }
    }
    return std::nullopt;
}

// The start-up switches' held statement, for the sample connection.
void hold_for_confirmation(DbClientApp& app, std::string sql) {
    // Without an active profile nothing is held.
    if (auto const* active = app.session.active_profile())
        app.session.pending_confirmation = HeldStatement{std::move(sql), active->id};
}

} // namespace

std::optional<std::string> process_env(char const* name) {
    char const* value = std::getenv(name);
    // An unset variable and one that is not valid UTF-8 are both treated as absent.
    if (value == nullptr || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::expected<DbSession, std::string> new_session() {
    auto worker = WorkerHandle::start();
    // A worker that cannot be started becomes the k_spawn_failed error.
    if (!worker)
        return std::unexpected(k_spawn_failed);
    return DbSession(std::move(*worker));
}

std::unique_ptr<DbClientApp> build_empty_app(DbSession session, double initial_width) {
    return std::make_unique<DbClientApp>(std::move(session), AppMode::Document, initial_width);
}

std::unique_ptr<DbClientApp> build_sample_app(DbSession session, double initial_width,
                                              EnvReader const& env) {
    session.profiles.push_back(sample_sqlite_profile());
    session.active_index = 0;
    // Each settle waits for the worker's answers, so the connection, its catalog and then the
    // query result are in the session before the next step uses them.
    connect_active(session);
    settle_and_apply(session);
    run_query(session, std::string(default_sql));
    settle_and_apply(session);
    // The network profiles are appended after connecting, so index 0, the active one, stays the
    // SQLite profile.
    for (auto& profile : sample_network_profiles())
        session.profiles.push_back(std::move(profile));

    // Looked up in the catalog the settles above filled in; an unknown name is ignored.
    if (auto table = env("DB_CLIENT_TABLE")) {
        if (auto found = find_relation(session.catalog, *table))
            select_relation(session, found->schema, found->table);
    }
    if (auto tab = env("DB_CLIENT_TAB")) {
        // Any value other than "data" or "structure" selects the Query tab, and only the Data tab
        // requests rows.
        if (*tab == "data") {
            session.result_tab = ResultTab::Data;
            request_rows(session);
        } else if (*tab == "structure") {
            session.result_tab = ResultTab::Structure;
        } else {
            session.result_tab = ResultTab::Query;
        }
    }
    // Applies the rows requested above before the app is built.
    settle_and_apply(session);

    auto app = std::make_unique<DbClientApp>(std::move(session), AppMode::Sample, initial_width);
    if (auto modal = env("DB_CLIENT_MODAL")) {
        app->dialog.open_with_defaults();
        // "security" shows the dialog's second page.
        if (*modal == "security")
            app->dialog.set_page(view::DialogPage::Security);
    }
    // Only the presence of these variables counts, not their values.
    if (env("DB_CLIENT_ERROR"))
        app->session.status =
            AppStatus::failed("Connection refused — retry when the server is reachable");
    if (env("DB_CLIENT_CONFIRM"))
        hold_for_confirmation(*app, "DELETE FROM tracks");
    return app;
}

void keep_local_history(DbClientApp& app) {
    auto const config = user_config_folder(k_application_id);
    // The history lives in the local state folder, and whether it records comes from the config
    // folder.
    auto history = std::make_shared<LocalHistory>(ui::local_state_folder(k_application_id));
    history->set_enabled(load_history_enabled(config));
    app.use_local_history(std::move(history), config);
}

std::unique_ptr<ui::Widget> build_root(ui::LaunchArgs const& args, EnvReader const& env) {
    double const width =
        args.initial_width() ? static_cast<double>(*args.initial_width()) : k_default_width;
    auto session = new_session();
    if (!session)
        stop(session.error());
    // --empty skips the sample entirely, but the named files are still opened.
    if (args.has("--empty")) {
        auto app = build_empty_app(std::move(*session), width);
        keep_local_history(*app);
        if (!args.files().empty())
            app->open_files(args.files());
        return app;
    }
    auto app = build_sample_app(std::move(*session), width, env);
    // After the sample's own first statement, which the user did not run.
    keep_local_history(*app);
    // Only one of these takes effect, checked in the order status, connect, confirm.
    if (args.has("--status")) {
        app->pill_forced_hover = true;
        app->pill.poke(ui::Clock::now());
    } else if (args.has("--connect")) {
        app->dialog.open_with_defaults();
    } else if (args.has("--confirm")) {
        hold_for_confirmation(*app, "DROP TABLE albums;");
    }
    if (!args.files().empty())
        app->open_files(args.files());
    // The constructor applied the start-up sidebar rule from the width.
    return app;
}

ui::launch::Descriptor make_descriptor() {
    ui::launch::Descriptor d;
    d.application_id = k_application_id;
    d.switches.assign(std::begin(k_switches), std::end(k_switches));
    d.usage = k_usage;
    d.version = fmt::format("db-client {}", DBC_VERSION);
    d.accepts_files = true;
    // Builds an empty app at the default width, without files or environment values.
    d.plain_factory = []() -> std::unique_ptr<ui::Widget> {
        auto session = new_session();
        if (!session)
            stop(session.error());
        auto app = build_empty_app(std::move(*session), k_default_width);
        keep_local_history(*app);
        return app;
    };
    d.build = [](ui::LaunchArgs const& args) { return build_root(args, process_env); };
    d.register_actions = [](ui::App& app) {
        // A failed decoder registration is reported on stderr but does not stop the launch.
        if (auto r = register_db_action_decoder(app.action_registry_mut()); !r)
            std::fprintf(stderr, "%s\n", r.error().c_str());
        app.set_window_title(k_window_title);
    };
    d.default_size = [] { return ui::launch::WindowSize{1280, 800}; };
    // Limits the application to a single window.
    d.max_windows = [] { return 1; };
    d.open_document = [](std::filesystem::path const& folder) {
        return open_workspace_document(folder);
    };
    d.resizable = true;
    d.transparent = false;
    d.decorated = true;
    d.accessible = true;
    d.shortcuts = {
        {"Ctrl+↵", "Run the query (or the held statement)"},
        {"Ctrl+.", "Cancel the running query"},
        {"Ctrl+N", "New connection"},
        {"Ctrl+PgUp / Ctrl+PgDn", "Previous / next page of rows"},
        {"Esc", "Close a menu, the box or the sidebar"},
        {"Ctrl+Space", "Suggest names at the caret (Tab or ↵ inserts)"},
    };
    return d;
}

} // namespace dbc
