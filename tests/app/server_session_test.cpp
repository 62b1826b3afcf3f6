// The window and its servers when something ends: closing the window during a long statement
// lets go of the server, and a connection the server ended is reported as lost and opened again
// by the next action. Real PostgreSQL and MariaDB servers; the server's own views (the activity
// and process lists) are the witnesses, read over a connection of the test's own.

#include "app/connections.hpp"
#include "app/db_client_app.hpp"
#include "app/responses.hpp"
#include "app/startup.hpp"
#include "engines/connection.hpp"
#include "engines/uuid.hpp"
#include "servers/server_env.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace dbc {
namespace {

struct ServerCase {
    char const* name;
    EngineKind engine;
    char const* prefix; // of the coordinates in the server env
    // Runs for ten minutes unless stopped; {} is a marker that names this run's statement.
    char const* long_sql;
    // Counts the server's statements (other than its own) whose text holds the marker.
    char const* count_sql;
    // Ends the session with the given server id of the connection; {} is that id.
    char const* end_session_sql;
    // The server's id of the connection that runs it.
    char const* own_id_sql;
    // Counts the sessions with the id {}.
    char const* session_count_sql;
};

ServerCase const k_servers[] = {
    {"PostgreSQL", EngineKind::Postgres, "DBC_TEST_PG_", "SELECT pg_sleep(600) /* {} */",
     "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%{}%' AND pid <> pg_backend_pid()",
     "SELECT pg_terminate_backend({})", "SELECT pg_backend_pid()",
     "SELECT count(*) FROM pg_stat_activity WHERE pid = {}"},
    {"MariaDB", EngineKind::Mysql, "DBC_TEST_MYSQL_", "SELECT SLEEP(600) /* {} */",
     "SELECT count(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%{}%' AND ID <> "
     "CONNECTION_ID()",
     "KILL {}", "SELECT CONNECTION_ID()",
     "SELECT count(*) FROM information_schema.PROCESSLIST WHERE ID = {}"},
};

ConnectionProfile server_profile(ServerCase const& c) {
    auto const env = test::load_server_env().value();
    std::string const prefix = c.prefix;
    ConnectionProfile profile = ConnectionProfile::create(c.engine);
    profile.name = fmt::format("{} server", c.name);
    profile.host = env.at(prefix + "HOST");
    profile.port = static_cast<std::uint16_t>(std::stoi(env.at(prefix + "PORT")));
    profile.user = env.at(prefix + "USER");
    profile.password = env.at(prefix + "PASSWORD");
    profile.database = env.at(prefix + "DATABASE");
    return profile;
}

std::string first_cell(DbConnection& connection, std::string const& sql) {
    auto result = execute(connection, sql);
    EXPECT_TRUE(result.has_value()) << sql << ": " << result.error();
    if (!result || result->rows.empty() || result->rows[0].empty())
        return {};
    return cell_display_text(result->rows[0][0]);
}

// Asks the server until no statement holds the marker, for at most `patience`; answers the
// count seen last. The server forgets a closed session a moment after the client left.
long statements_left(DbConnection& witness, ServerCase const& c, std::string const& marker,
                     std::chrono::seconds patience) {
    auto const give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        long const left =
            std::stol(first_cell(witness, fmt::format(fmt::runtime(c.count_sql), marker)));
        if (left == 0 || std::chrono::steady_clock::now() >= give_up)
            return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Ends the window's session from the server's side and waits until the server forgot it.
void end_session(DbConnection& witness, ServerCase const& c, std::string const& id) {
    first_cell(witness, fmt::format(fmt::runtime(c.end_session_sql), id));
    auto const count = fmt::format(fmt::runtime(c.session_count_sql), id);
    for (int i = 0; i < 500 && first_cell(witness, count) != "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(first_cell(witness, count), "0");
}

// Runs a statement in the window and waits for its answer.
void run(DbClientApp& app, std::string sql) {
    app.run_editor_sql(std::move(sql));
    settle_and_apply(app.session);
}

std::string first_result_cell(DbClientApp const& app) {
    auto const& result = app.session.query_result;
    if (!result || result->rows.empty() || result->rows[0].empty())
        return {};
    return cell_display_text(result->rows[0][0]);
}

// A window's session connected to the server.
std::unique_ptr<DbClientApp> connected_app(ConnectionProfile const& profile) {
    auto session = new_session();
    EXPECT_TRUE(session.has_value());
    if (!session)
        return nullptr;
    session->profiles.push_back(profile);
    session->active_index = 0;
    remember_password(*session, profile.id, profile.password);
    session->profiles[0].password.clear();
    connect_active(*session);
    settle_and_apply(*session);
    EXPECT_TRUE(session->connected) << session->status.text();
    return std::make_unique<DbClientApp>(std::move(*session), AppMode::Document, 1280);
}

TEST(ClosingTheWindow, CancelsTheRunningStatementAndClosesTheConnection) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(mysql_port, "DBC_TEST_MYSQL_PORT");
    for (auto const& c : k_servers) {
        SCOPED_TRACE(c.name);
        auto const profile = server_profile(c);
        auto witness = connect(profile);
        ASSERT_TRUE(witness) << witness.error();
        std::string const marker = Uuid::random().to_string();

        auto app = connected_app(profile);
        ASSERT_TRUE(app && app->session.connected);
        app->run_editor_sql(fmt::format(fmt::runtime(c.long_sql), marker));
        auto const key = app->session.running_query;
        ASSERT_TRUE(key);
        // A query behind it that must never be served.
        app->session.worker.send(QueryRequest{"SELECT 1", key->connection_id, key->generation + 1});
        while (app->session.worker.cancel_slot().current() != *key)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(statements_left(*witness, c, marker, std::chrono::seconds(0)), 1);

        // What closing the window does.
        auto const started = std::chrono::steady_clock::now();
        app.reset();
        std::printf(
            "%s: window gone after %.0f ms\n", c.name,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
        // Minutes before the statement would have ended by itself.
        EXPECT_EQ(statements_left(*witness, c, marker, std::chrono::seconds(10)), 0);
    }
}

// The server ends the window's session, once while it is idle and once during a statement. Each
// time the window says the connection was lost (not that the statement was refused), the
// profile is no longer connected, nothing is sent again by itself, and the next statement
// connects again and runs.
TEST(LostConnection, IsReportedAndTheNextStatementConnectsAgain) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(mysql_port, "DBC_TEST_MYSQL_PORT");
    for (auto const& c : k_servers) {
        SCOPED_TRACE(c.name);
        auto const profile = server_profile(c);
        auto witness = connect(profile);
        ASSERT_TRUE(witness) << witness.error();
        auto app = connected_app(profile);
        ASSERT_TRUE(app && app->session.connected);
        std::string const lost_prefix = fmt::format("Connection to {} lost: ", profile.name);

        struct Phase {
            char const* name;
            bool during_statement;
        };
        for (Phase const phase : {Phase{"idle", false}, Phase{"during a statement", true}}) {
            SCOPED_TRACE(phase.name);
            run(*app, c.own_id_sql);
            std::string const id = first_result_cell(*app);
            ASSERT_FALSE(id.empty()) << app->session.status.text();
            std::string const marker = Uuid::random().to_string();
            if (phase.during_statement) {
                app->run_editor_sql(fmt::format(fmt::runtime(c.long_sql), marker));
                auto const key = app->session.running_query;
                ASSERT_TRUE(key);
                while (app->session.worker.cancel_slot().current() != *key)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                end_session(*witness, c, id);
                settle_and_apply(app->session);
            } else {
                end_session(*witness, c, id);
                run(*app, "SELECT 1");
            }

            auto const& status = app->session.status;
            EXPECT_EQ(status.kind(), AppStatus::Kind::Failed);
            EXPECT_EQ(status.text().rfind(lost_prefix, 0), 0u) << status.text();
            EXPECT_EQ(status.text().find("Only one SQL statement"), std::string::npos)
                << status.text();
            EXPECT_FALSE(app->session.connected);
            EXPECT_FALSE(app->session.profiles[0].connected);
            // Nothing was sent again behind the user's back.
            EXPECT_EQ(app->session.worker.outstanding(), 0u);
            EXPECT_EQ(statements_left(*witness, c, marker, std::chrono::seconds(0)), 0);

            run(*app, "SELECT 2");
            EXPECT_EQ(first_result_cell(*app), "2") << app->session.status.text();
            EXPECT_EQ(status.kind(), AppStatus::Kind::Done) << status.text();
            EXPECT_TRUE(app->session.connected);
            EXPECT_TRUE(app->session.profiles[0].connected);
        }
    }
}

} // namespace
} // namespace dbc
