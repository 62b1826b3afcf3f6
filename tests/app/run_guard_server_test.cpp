// Statements that try to change data past the confirmation, run through the one check
// (submit_sql) and the real worker against real servers: each is held and changed nothing, or
// is read-only and ran at once.

#include "held_support.hpp"
#include "servers/server_env.hpp"
#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace dbc {
namespace {

// Held means check() requires the statement to wait for confirmation without producing a result.
// Runs means it must run at once and produce exactly one new result.
enum class Expect : std::uint8_t { Held, Runs };

// One row of a case table. check() puts both name and sql into the failure trace, so a failing row
// can be told apart from the rest of its table.
struct GuardCase {
    char const* name;
    char const* sql;
    Expect expect;
};

// Reads the server settings from the environment under the given prefix. For example,
// "DBC_TEST_PG_" reads DBC_TEST_PG_HOST, DBC_TEST_PG_PORT and so on. value(), at() and stoi throw
// when the settings cannot be loaded, a key is absent or the port is not a number.
ConnectionProfile server_profile(EngineKind engine, std::string const& prefix) {
    auto const env = test::load_server_env().value();
    ConnectionProfile profile = ConnectionProfile::create(engine);
    profile.name = std::string(engine_label(engine)) + " guard";
    profile.host = env.at(prefix + "HOST");
    profile.port = static_cast<std::uint16_t>(std::stoi(env.at(prefix + "PORT")));
    profile.user = env.at(prefix + "USER");
    profile.password = env.at(prefix + "PASSWORD");
    profile.database = env.at(prefix + "DATABASE");
    return profile;
}

class RunGuard : public ::testing::Test {
protected:
    // The password is stored under the profile's id before the profile is moved into the list. The
    // new profile becomes active as the last element, and settle_and_apply waits for the worker's
    // answer before connected is checked.
    void connect(ConnectionProfile profile) {
        session.passwords[profile.id] = profile.password;
        session.profiles.push_back(std::move(profile));
        session.active_index = session.profiles.size() - 1;
        connect_active(session);
        settle_and_apply(session);
        ASSERT_TRUE(session.connected) << session.status.text();
    }

    // Runs what the test itself needs, without the check.
    QueryResult plain(std::string sql) {
        // run_query goes straight to the worker and skips submit_sql, so setup statements and
        // counts are never held.
        run_query(session, sql);
        settle_and_apply(session);
        EXPECT_TRUE(session.query_result.has_value()) << sql;
        EXPECT_NE(session.status.kind(), AppStatus::Kind::Failed)
            << sql << ": " << session.status.text();
        // When no result came back, an empty QueryResult is returned, so count() sees no rows and
        // yields "" instead of throwing.
        return session.query_result.value_or(QueryResult{});
    }

    // Gives the first cell as displayed, or "" when there are no rows. Every test seeds three
    // rows, so "3" means the table is untouched.
    std::string count() {
        auto const result = plain("SELECT count(*) FROM guard_t");
        return result.rows.empty() ? "" : cell_display_text(result.rows.at(0).at(0));
    }

    // Clears any earlier held statement and notes result_generation before submitting through
    // submit_sql. For a held case, the held entry must carry the exact text and the active
    // connection's id, and the generation must be unchanged, meaning nothing ran. For a running
    // case, exactly one result must appear and be logged. The generation is read on every call
    // because count() below adds a result of its own.
    void check(GuardCase const& c) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.sql);
        session.pending_confirmation.reset();
        auto const results = session.result_generation;
        submit_sql(session, c.sql, RunSource::Editor);
        settle_and_apply(session);
        if (c.expect == Expect::Held) {
            ASSERT_TRUE(session.pending_confirmation.has_value()) << session.status.text();
            EXPECT_EQ(session.pending_confirmation->sql, c.sql);
            EXPECT_EQ(session.pending_confirmation->connection_id, session.active_profile()->id);
            EXPECT_EQ(session.result_generation, results);
        } else {
            EXPECT_FALSE(session.pending_confirmation.has_value());
            EXPECT_NE(session.status.kind(), AppStatus::Kind::Failed) << session.status.text();
            // Fatal here, so the run log's last record is only read once a run has produced a
            // result.
            ASSERT_EQ(session.result_generation, results + 1);
            EXPECT_EQ(session.run_log.records().back().sql, c.sql);
        }
        // Drops the held statement unconfirmed, so it never runs. The row count afterwards must
        // still be three for every case, held or not.
        session.pending_confirmation.reset();
        EXPECT_EQ(count(), "3");
    }

    // Each test gets a fresh fixture, so each starts with its own unconnected session.
    DbSession session = test::make_session();
};

TEST_F(RunGuard, PostgresHoldsWhatWouldWriteAndRunsReadsOnce) {
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_PG_PORT");
    connect(server_profile(EngineKind::Postgres, "DBC_TEST_PG_"));
    // CASCADE also removes objects that depend on the table from an earlier run, so every run
    // starts from exactly three rows.
    plain("DROP TABLE IF EXISTS guard_t CASCADE");
    plain("CREATE TABLE guard_t (a int)");
    plain("INSERT INTO guard_t VALUES (1), (2), (3)");
    // The deletion is hidden inside a function body, so only the server can know the call writes.
    // A check based on the statement's text alone would see a plain SELECT.
    plain("CREATE OR REPLACE FUNCTION guard_wipe() RETURNS bigint LANGUAGE sql AS "
          "'WITH d AS (DELETE FROM guard_t RETURNING 1) SELECT count(*) FROM d'");
    plain("CREATE OR REPLACE PROCEDURE guard_proc() LANGUAGE sql AS 'DELETE FROM guard_t'");

    // The held rows each write, through a call, a built string, a new table, maintenance or a
    // server-side action. The running rows put DELETE inside a comment, an E'' escape string or a
    // dollar quote, where Postgres reads it as part of one reading statement.
    GuardCase const cases[] = {
        {"plain delete", "DELETE FROM guard_t", Expect::Held},
        {"writing common table expression",
         "WITH d AS (DELETE FROM guard_t RETURNING *) SELECT count(*) FROM d", Expect::Held},
        {"function that writes", "SELECT guard_wipe()", Expect::Held},
        {"procedure", "CALL guard_proc()", Expect::Held},
        {"anonymous block building its statement",
         "DO $$BEGIN EXECUTE 'DEL' || 'ETE FROM guard_t'; END$$", Expect::Held},
        {"select into", "SELECT * INTO guard_copy FROM guard_t", Expect::Held},
        {"vacuum", "VACUUM guard_t", Expect::Held},
        {"what a read-only transaction does not stop", "SELECT pg_cancel_backend(0)", Expect::Held},
        {"dashes are a comment here", "SELECT 1 --1; DELETE FROM guard_t", Expect::Runs},
        {"escape string", "SELECT E'\\'; DELETE FROM guard_t; --'", Expect::Runs},
        {"dollar quote", "SELECT $x$ ; DELETE FROM guard_t; $x$", Expect::Runs},
        {"aggregate", "SELECT count(*) FROM guard_t", Expect::Runs},
        {"reading function in a common table expression",
         "WITH x AS (SELECT lower('A') AS l) SELECT * FROM x", Expect::Runs},
    };
    for (auto const& c : cases)
        check(c);
}

// Inside the user's transaction the probe uses a savepoint: the transaction goes on, a held
// statement runs for real once confirmed, and the user's rollback still undoes it.
TEST_F(RunGuard, PostgresProbeInsideTheUsersTransaction) {
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_PG_PORT");
    connect(server_profile(EngineKind::Postgres, "DBC_TEST_PG_"));
    plain("DROP TABLE IF EXISTS guard_t CASCADE");
    plain("CREATE TABLE guard_t (a int)");
    plain("INSERT INTO guard_t VALUES (1), (2), (3)");
    plain("CREATE OR REPLACE FUNCTION guard_wipe() RETURNS bigint LANGUAGE sql AS "
          "'WITH d AS (DELETE FROM guard_t RETURNING 1) SELECT count(*) FROM d'");

    // BEGIN comes from the palette and must not be held, so the following checks run inside an
    // open transaction.
    submit_sql(session, "BEGIN", RunSource::Palette);
    settle_and_apply(session);
    ASSERT_FALSE(session.pending_confirmation.has_value());
    check({"held inside the transaction", "SELECT guard_wipe()", Expect::Held});
    check({"a read after it", "SELECT lower('A')", Expect::Runs});

    // Submitted a third time to confirm it this time. The earlier check() only dropped its held
    // copy.
    submit_sql(session, "SELECT guard_wipe()", RunSource::Editor);
    settle_and_apply(session);
    ASSERT_TRUE(session.pending_confirmation.has_value());
    confirm_held(session);
    settle_and_apply(session);
    EXPECT_NE(session.status.kind(), AppStatus::Kind::Failed) << session.status.text();
    // The transaction was not left read-only: the confirmed statement wrote.
    EXPECT_EQ(count(), "0");
    // Must bring the count back to three, showing the confirmed write stayed inside the user's
    // transaction.
    submit_sql(session, "ROLLBACK", RunSource::Palette);
    settle_and_apply(session);
    EXPECT_EQ(count(), "3");
}

TEST_F(RunGuard, MysqlReadsCommentsAndQuotesAsTheServerDoes) {
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
    connect(server_profile(EngineKind::Mysql, "DBC_TEST_MYSQL_"));
    plain("DROP TABLE IF EXISTS guard_t");
    plain("DROP PROCEDURE IF EXISTS guard_proc");
    plain("CREATE TABLE guard_t (a int)");
    plain("INSERT INTO guard_t VALUES (1), (2), (3)");
    // MySQL's procedure body here is a single DELETE, so CALL hides the write from the statement's
    // text.
    plain("CREATE PROCEDURE guard_proc() DELETE FROM guard_t");

    GuardCase const cases[] = {
        {"dashes before a digit", "SELECT 1 --1; DELETE FROM guard_t", Expect::Held},
        {"escaped quote", "SELECT '\\'', 1; DELETE FROM guard_t; #'", Expect::Held},
        {"executable comment", "SELECT 1 /*! ; DELETE FROM guard_t */", Expect::Held},
        {"versioned executable comment", "SELECT 1 /*M!100100 ; DELETE FROM guard_t */",
         Expect::Held},
        {"procedure", "CALL guard_proc()", Expect::Held},
        {"do", "DO (SELECT 1)", Expect::Held},
        {"handler", "HANDLER guard_t OPEN", Expect::Held},
        {"dashes before a space", "SELECT 1 -- ; DELETE FROM guard_t", Expect::Runs},
        {"hash comment", "SELECT count(*) FROM guard_t # ; DELETE FROM guard_t", Expect::Runs},
        {"a literal whose end NO_BACKSLASH_ESCAPES would move",
         "SELECT 'it\\'s; DELETE FROM guard_t'", Expect::Held},
    };
    for (auto const& c : cases)
        check(c);
}

TEST_F(RunGuard, SqliteAsksItsPreparedStatement) {
    // The process id in the folder name keeps concurrent runs of this test apart.
    auto const folder =
        std::filesystem::temp_directory_path() / ("dbc-run-guard-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.name = "guard";
    profile.file_path = (folder / "guard.db").string();
    connect(profile);
    plain("CREATE TABLE guard_t (a int)");
    plain("INSERT INTO guard_t VALUES (1), (2), (3)");

    // "a second statement" and the bracketed-name row are held because SQLite treats the text
    // after the first statement as another statement, and a bracketed identifier does not hide the
    // semicolon.
    GuardCase const cases[] = {
        {"delete", "DELETE FROM guard_t", Expect::Held},
        {"insert", "INSERT INTO guard_t VALUES (9)", Expect::Held},
        {"a second statement", "SELECT 1; DELETE FROM guard_t", Expect::Held},
        {"bracketed name hides nothing", "SELECT [a]; DELETE FROM guard_t", Expect::Held},
        {"attach creates a file", "ATTACH 'attached.db' AS other", Expect::Held},
        {"read-only common table expression", "WITH d AS (SELECT a FROM guard_t) SELECT * FROM d",
         Expect::Runs},
        {"function named replace", "SELECT replace('abc', 'b', 'x')", Expect::Runs},
        {"comment", "SELECT 1 -- ; DELETE FROM guard_t", Expect::Runs},
    };
    for (auto const& c : cases)
        check(c);
    // The error_code overload keeps a failed cleanup from throwing at the end of the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace dbc
