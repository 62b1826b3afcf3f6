/*
 * PgServer carries the coordinates that DBC_REQUIRE_PG_SERVER reads from the environment and turns
 * them into engine profiles. pg_connect and pg_exec open libpq connections and run setup SQL
 * outside the engine, reporting failures as test expectations. ScratchDatabase uses both as the
 * superuser to recreate a per-process database when built and drop it when destroyed. The macro
 * has to run first, since everything else takes the PgServer it fills.
 */
#pragma once

// The throwaway PostgreSQL server of the test fixture: profiles for the test user, a
// superuser connection for setting up what the test user may not do, and scratch databases
// that each test owns alone.

#include "engines/engine.hpp"
#include "servers/server_env.hpp"

#include <memory>
#include <string>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace dbc::test {

// The test user's coordinates plus the superuser's credentials; port stays 0 until the macro fills
// it.
struct PgServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string superuser;
    std::string superpassword;
    std::string socket_dir;

    // An empty db gives the server's configured database, so server.profile() and
    // server.profile(scratch.name()) cover both uses.
    ConnectionProfile profile(std::string const& db = {}) const {
        ConnectionProfile p = ConnectionProfile::create(EngineKind::Postgres);
        p.host = host;
        p.port = port;
        p.user = user;
        p.password = password;
        p.database = db.empty() ? database : db;
        return p;
    }
};

struct PgConnFree {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnHandle = std::unique_ptr<PGconn, PgConnFree>;

// A libpq connection of its own, outside the engine.
inline PgConnHandle pg_connect(PgServer const& server, std::string const& user,
                               std::string const& password, std::string const& db) {
    // Kept in a named string so its c_str stays valid until PQconnectdbParams returns.
    std::string const port = std::to_string(server.port);
    // Quiet: no notices ("database … does not exist, skipping") in the test output.
    char const* keys[] = {"host", "port", "user", "password", "dbname", "options", nullptr};
    char const* values[] = {server.host.c_str(),
                            port.c_str(),
                            user.c_str(),
                            password.c_str(),
                            db.c_str(),
                            "-c client_min_messages=warning",
                            nullptr};
    // expand_dbname is 0, so db is only ever a database name and never read as a connection
    // string; the handle runs PQfinish even for a connection that failed.
    return PgConnHandle(PQconnectdbParams(keys, values, 0));
}

// Runs SQL (one or several statements) and fails the test when it fails.
inline void pg_exec(PGconn* conn, std::string const& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    ExecStatusType const status = PQresultStatus(result);
    // EXPECT rather than ASSERT: the test is marked failed but goes on, and the result is still
    // freed.
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << "\n"
        << PQresultErrorMessage(result);
    PQclear(result);
}

// A database created by the superuser, owned by the test user, dropped at the end.
class ScratchDatabase {
public:
    // Named dbc_<tag>_<pid>, e.g. dbc_execute_4242; the tag and the user go into the SQL unquoted,
    // so both must be plain identifiers. The drop first clears a database of the same name left by
    // an earlier process with the same id.
    ScratchDatabase(PgServer const& server, std::string const& tag)
        : m_server(server), m_name(fmt::format("dbc_{}_{}", tag, getpid())) {
        auto super = pg_connect(server, server.superuser, server.superpassword, "postgres");
        pg_exec(super.get(), fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", m_name));
        pg_exec(super.get(), fmt::format("CREATE DATABASE {} OWNER {}", m_name, server.user));
    }
    // Failure is ignored here: the result is freed unchecked, so teardown never fails a test.
    ~ScratchDatabase() {
        auto super = pg_connect(m_server, m_server.superuser, m_server.superpassword, "postgres");
        PQclear(PQexec(super.get(),
                       fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", m_name).c_str()));
    }
    // A copy would drop the same database a second time.
    ScratchDatabase(ScratchDatabase const&) = delete;
    ScratchDatabase& operator=(ScratchDatabase const&) = delete;

    std::string const& name() const { return m_name; }
    PgConnHandle as_superuser() const {
        return pg_connect(m_server, m_server.superuser, m_server.superpassword, m_name);
    }
    PgConnHandle as_user() const {
        return pg_connect(m_server, m_server.user, m_server.password, m_name);
    }

private:
    // A copy, so the database can still be dropped after the PgServer it came from, such as the
    // local one in a fixture's SetUp, is gone.
    PgServer m_server;
    std::string m_name;
};

} // namespace dbc::test

// Loads the server coordinates into `var`, or skips/fails the current test.
#define DBC_REQUIRE_PG_SERVER(var)                                                                 \
    ::dbc::test::PgServer var;                                                                     \
    do {                                                                                           \
        DBC_REQUIRE_SERVER_ENV(host_, "DBC_TEST_PG_HOST");                                         \
        DBC_REQUIRE_SERVER_ENV(port_, "DBC_TEST_PG_PORT");                                         \
        DBC_REQUIRE_SERVER_ENV(user_, "DBC_TEST_PG_USER");                                         \
        DBC_REQUIRE_SERVER_ENV(password_, "DBC_TEST_PG_PASSWORD");                                 \
        DBC_REQUIRE_SERVER_ENV(database_, "DBC_TEST_PG_DATABASE");                                 \
        DBC_REQUIRE_SERVER_ENV(superuser_, "DBC_TEST_PG_SUPERUSER");                               \
        DBC_REQUIRE_SERVER_ENV(superpassword_, "DBC_TEST_PG_SUPERPASSWORD");                       \
        DBC_REQUIRE_SERVER_ENV(socket_dir_, "DBC_TEST_PG_SOCKET_DIR");                             \
        var.host = host_;                                                                          \
        var.port = static_cast<std::uint16_t>(std::stoi(port_));                                   \
        var.user = user_;                                                                          \
        var.password = password_;                                                                  \
        var.database = database_;                                                                  \
        var.superuser = superuser_;                                                                \
        var.superpassword = superpassword_;                                                        \
        var.socket_dir = socket_dir_;                                                              \
    } while (false)
