// A script on the real MariaDB server, run from the window's keys: it creates a procedure whose
// BEGIN … END body holds semicolons, calls it twice and reads what it wrote; every statement's
// result is a tab of its own, and the running script is a task of its own in the task row,
// whose Cancel stops it.

#include "app/connections.hpp"
#include "app/responses.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/script_runner.hpp"
#include "engines/connection.hpp"
#include "servers/server_env.hpp"
#include "test_app.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace dbc {
namespace {

// Dropped and recreated in SetUp, so each test starts with an empty visits table and no procedure.
constexpr char const* k_database = "dbc_script_procedure";

class MariadbScript : public ::testing::Test {
protected:
    // Skips the test when any server setting is absent. It prepares the database over a direct
    // connection, then points the profile at the new database, so the script's unqualified names
    // such as visits resolve there. The app is connected only after frames and settle_and_apply
    // have let its worker answer.
    void SetUp() override {
        DBC_REQUIRE_SERVER_ENV(host_name, "DBC_TEST_MYSQL_HOST");
        DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
        DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_MYSQL_USER");
        DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_MYSQL_PASSWORD");
        DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_MYSQL_DATABASE");
        profile = ConnectionProfile::create(EngineKind::Mysql);
        profile.name = "MariaDB scripts";
        profile.host = host_name;
        profile.port = static_cast<std::uint16_t>(std::stoi(port));
        profile.user = user;
        profile.password = password;
        profile.database = database;
        {
            // This setup connection belongs to the inner block and goes out of scope before the
            // app opens its own.
            auto setup = connect(profile);
            ASSERT_TRUE(setup) << setup.error();
            for (std::string const& sql :
                 {std::string("DROP DATABASE IF EXISTS ") + k_database,
                  std::string("CREATE DATABASE ") + k_database,
                  std::string("CREATE TABLE ") + k_database + ".visits (name VARCHAR(20))"})
                ASSERT_TRUE(execute(*setup, sql)) << sql;
        }
        profile.database = k_database;

        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_empty_app(std::move(*session), 1280);
        app->keyring = KeyringPasswords(nullptr);
        app->attach(host);
        app->layout.layout.window = {0, 0, 1280, 800};
        frame();
        // Saving the profile is what connects the app. The frames around it let the window take
        // the new connection before connected is asserted.
        app->save_connection(profile);
        frame();
        settle_and_apply(app->session);
        frame();
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
    }

    void frame() { test::frame(*app, host); }

    // The window's frames until the script ended; held statements are confirmed as they come.
    void run_to_end() {
        // Waits at most 2000 rounds of 5 ms sleeps plus frame time. CREATE PROCEDURE and CALL are
        // held like any statement that writes, so any pending confirmation is accepted each round,
        // or the script would wait forever.
        for (int i = 0; i < 2000; ++i) {
            if (app->session.pending_confirmation)
                view::confirm_pending(*app);
            frame();
            // Both flags are checked, since the script may have ended while its last query's
            // answer is still being applied.
            if (!view::script_running(*app) && !app->session.running_query)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the script did not end: " << app->session.status.text();
    }

    std::vector<std::string> tab_labels() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < app->results.tabs.count(); ++i)
            out.push_back(app->results.tabs.label(i));
        return out;
    }

    // The rows of result tab `i`, each cell as displayed, joined by "|".
    std::vector<std::string> rows_of(std::size_t i) {
        view::show_result_tab(*app, i);
        std::vector<std::string> out;
        if (!app->session.query_result)
            return out;
        for (auto const& row : app->session.query_result->rows) {
            std::string line;
            for (auto const& cell : row)
                line += (line.empty() ? "" : "|") + cell_display_text(cell);
            out.push_back(line);
        }
        return out;
    }

    // This can be null when the host has no task runner, so callers assert before using it.
    actions::TaskRunner* runner() { return host.task_runner(); }

    test::TempFolder folder;
    test::TestApp host{folder.path()};
    ConnectionProfile profile;
    std::unique_ptr<DbClientApp> app;
};

// The BEGIN … END body must count as one statement, which is why the task reads "1 of 4". The
// first CALL inserts one visit, giving "ada|1". The second makes it "ada|2", and the final GROUP
// BY sees the same two rows.
TEST_F(MariadbScript, CreatesAProcedureCallsItAndShowsEveryResult) {
    app->editor.editor().set_text("CREATE PROCEDURE add_visit(IN who VARCHAR(20))\n"
                                  "BEGIN\n"
                                  "  INSERT INTO visits VALUES (who);\n"
                                  "  SELECT who AS visitor, COUNT(*) AS visits FROM visits\n"
                                  "    WHERE name = who;\n"
                                  "END;\n"
                                  "CALL add_visit('ada');\n"
                                  "CALL add_visit('ada');\n"
                                  "SELECT name, COUNT(*) AS n FROM visits GROUP BY name;\n");
    frame();
    ASSERT_TRUE(test::send(*app, test::key(ui::NamedKey::Enter, {.control = true, .shift = true})));
    ASSERT_TRUE(view::script_running(*app));
    // The script is a task of its own, labelled with its progress.
    ASSERT_NE(runner(), nullptr);
    auto const live = runner()->live_ids();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(runner()->label(live[0]), "Script: statement 1 of 4");
    run_to_end();
    EXPECT_EQ(app->session.status.kind(), AppStatus::Kind::Done) << app->session.status.text();
    EXPECT_TRUE(runner()->live_ids().empty()) << "the script's task ended with it";
    ASSERT_EQ(tab_labels(),
              (std::vector<std::string>{"Result 1 · 0 rows affected", "Result 2 · 1 rows",
                                        "Result 3 · 1 rows", "Result 4 · 1 rows"}));
    EXPECT_EQ(rows_of(1), std::vector<std::string>{"ada|1"});
    EXPECT_EQ(rows_of(2), std::vector<std::string>{"ada|2"});
    EXPECT_EQ(rows_of(3), std::vector<std::string>{"ada|2"});
}

TEST_F(MariadbScript, CancelOnTheScriptsTaskStopsTheScript) {
    app->editor.editor().set_text(
        "SELECT 1 AS first;\nSELECT SLEEP(30) AS slow;\nSELECT 3 AS never;");
    frame();
    ASSERT_TRUE(test::send(*app, test::key(ui::NamedKey::Enter, {.control = true, .shift = true})));
    ASSERT_NE(runner(), nullptr);
    auto const live = runner()->live_ids();
    ASSERT_EQ(live.size(), 1u);
    // Frames until the slow statement runs.
    for (int i = 0; i < 2000 && runner()->label(live[0]) != "Script: statement 2 of 3"; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(runner()->label(live[0]), "Script: statement 2 of 3");
    // Polling with true cancels the task. The answer must say Cancelled and name where the script
    // stopped.
    auto const answer = runner()->poll(live[0], true);
    EXPECT_EQ(answer.kind, actions::TaskAnswer::Kind::Cancelled);
    EXPECT_EQ(answer.message, "Script stopped at statement 2 of 3");
    run_to_end();
    // rfind at position 0 tests for a prefix, so the status may go on past the stop message.
    EXPECT_EQ(app->session.status.text().rfind("Script stopped at statement 2 of 3", 0), 0u)
        << app->session.status.text();
    EXPECT_EQ(tab_labels(), std::vector<std::string>{"Result 1 · 1 rows"});
}

} // namespace
} // namespace dbc
