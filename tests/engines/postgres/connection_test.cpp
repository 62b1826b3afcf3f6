// Connecting, failing to connect, losing the connection, and cancelling from another thread.

#include "engines/postgres/postgres_connection.hpp"
#include "pg_server.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dbc {
namespace {

using namespace std::chrono_literals;

// A loopback TCP socket bound to a free port. Listening, it completes handshakes in the kernel
// but never answers; not listening, connections to it are refused.
class LoopbackSocket {
public:
    // Value-initializing `address` leaves `sin_port` zero, so `bind` lets the kernel choose a free
    // loopback port, and `getsockname` reads that choice back into `m_port`. The return values of
    // these calls go unchecked here. A backlog of 8 is enough for the single connection attempt a
    // test makes.
    explicit LoopbackSocket(bool listening) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (listening)
            listen(m_fd, 8);
    }
    // The socket stays bound for the object's lifetime, which keeps the port reserved. A refusing
    // socket therefore cannot be replaced by some other listener while the test runs.
    ~LoopbackSocket() { close(m_fd); }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// The profile points at a loopback port with throwaway credentials. Nothing behind these sockets
// speaks the protocol, so the user and password are never checked.
ConnectionProfile profile_at(std::uint16_t port) {
    ConnectionProfile p = ConnectionProfile::create(EngineKind::Postgres);
    p.host = "127.0.0.1";
    p.port = port;
    p.user = "nobody";
    p.password = "x";
    return p;
}

// A thin forwarder whose `std::expected` lets each test assert on success and print `error()`
// otherwise.
std::expected<postgres::Connection, std::string> open_checked(ConnectionProfile const& p) {
    return postgres::Connection::open(p);
}

// Waits until the server shows `pid` running `fragment`.
bool wait_until_running(PGconn* observer, int pid, std::string const& fragment) {
    // `fragment` goes into the LIKE pattern unescaped, so callers pass plain words. The `_` in
    // "pg_sleep" matches any character, which still matches. The observer's own query also
    // contains the fragment, but the pid filter excludes it.
    std::string const sql = fmt::format("SELECT 1 FROM pg_stat_activity WHERE pid = {} AND state = "
                                        "'active' AND query LIKE '%{}%'",
                                        pid, fragment);
    // At most 500 polls about 10 ms apart, so roughly five seconds plus query time, before giving
    // up with false.
    for (int i = 0; i < 500; ++i) {
        PGresult* r = PQexec(observer, sql.c_str());
        // Running means exactly one row: that pid is active and its query text contains the
        // fragment.
        bool const running = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        PQclear(r);
        if (running)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Yields 0 when the query fails, which callers reject with `ASSERT_NE(pid, 0)`. `std::get` throws
// if the cell is not an int64.
std::int64_t backend_pid(postgres::Connection& connection) {
    auto pid = connection.execute("SELECT pg_backend_pid()");
    return pid ? std::get<std::int64_t>(pid->rows[0][0]) : 0;
}

// Each bad profile must fail with a single-line error whose start names the category: "error
// connecting to server" for transport failures, "db error: FATAL" for server refusals.
TEST(PostgresConnect, FailuresNameTheirCategoryAndReason) {
    DBC_REQUIRE_PG_SERVER(server);
    // Bound but not listening, so connecting to its port is refused at once.
    LoopbackSocket closed(false);
    struct Case {
        char const* name;
        ConnectionProfile profile;
        std::string error_prefix;
    };
    ConnectionProfile wrong_password = server.profile();
    wrong_password.password = "wrong";
    ConnectionProfile unknown_database = server.profile("no_such_database");
    // A database text is a name, never read as connection settings.
    ConnectionProfile settings_as_name = server.profile("dbname=postgres");
    Case const cases[] = {
        {"refused", profile_at(closed.port()),
         "error connecting to server: connection to server at"},
        {"wrong password", wrong_password,
         "db error: FATAL: password authentication failed for user \"" + server.user + "\""},
        {"unknown database", unknown_database,
         "db error: FATAL: database \"no_such_database\" does not exist"},
        {"settings as a database name", settings_as_name,
         "db error: FATAL: database \"dbname=postgres\" does not exist"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = open_checked(c.profile);
        ASSERT_FALSE(connection);
        EXPECT_TRUE(connection.error().starts_with(c.error_prefix)) << connection.error();
        // Errors must be one line; a newline anywhere fails the case.
        EXPECT_EQ(connection.error().find('\n'), std::string::npos) << connection.error();
    }
}

// No server is required. The listening socket accepts the TCP handshake but never replies, so
// `open` can only end by giving up, and its message must mention a timeout.
TEST(PostgresConnect, AServerThatNeverAnswersTimesOut) {
    LoopbackSocket silent(true);
    auto connection = open_checked(profile_at(silent.port()));
    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().starts_with("error connecting to server: "))
        << connection.error();
    EXPECT_NE(connection.error().find("timeout"), std::string::npos) << connection.error();
}

// The same server is reached once through TCP and once through its socket directory, and each
// session must report the configured application name, user and database.
TEST(PostgresConnect, ConnectsOverTcpAndTheSocketDirectory) {
    DBC_REQUIRE_PG_SERVER(server);
    ConnectionProfile by_socket = server.profile();
    by_socket.host = server.socket_dir;
    for (auto const& profile : {server.profile(), by_socket}) {
        SCOPED_TRACE(profile.host);
        auto connection = open_checked(profile);
        ASSERT_TRUE(connection) << connection.error();
        auto result = connection->execute(
            "SELECT current_setting('application_name'), current_user, current_database()");
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->rows[0], (Row{Cell(std::string("vask-db-client")), Cell(server.user),
                                        Cell(server.database)}));
    }
}

// The open is attempted before the skip check. Its result is only asserted when the fixture's
// database name equals its user.
TEST(PostgresConnect, AnEmptyDatabaseMeansTheUsersOwn) {
    DBC_REQUIRE_PG_SERVER(server);
    // The fixture's database is named after its user.
    ConnectionProfile profile = server.profile();
    profile.database.clear();
    auto connection = open_checked(profile);
    if (server.database != server.user)
        GTEST_SKIP() << "the test database is not named after its user";
    ASSERT_TRUE(connection) << connection.error();
}

// Terminating the backend mid-statement must surface as error texts from every later call rather
// than a crash.
TEST(PostgresConnection, ATerminatedBackendGivesTextsNotCrashes) {
    DBC_REQUIRE_PG_SERVER(server);
    auto connection = open_checked(server.profile());
    ASSERT_TRUE(connection) << connection.error();
    int const pid = static_cast<int>(backend_pid(*connection));
    ASSERT_NE(pid, 0);
    EXPECT_EQ(connection->connection_lost(), std::nullopt);

    // `execute` blocks in a separate thread while the main thread terminates its backend. The
    // reference capture is sound because `running.get()` is reached before `connection` leaves
    // scope.
    auto running =
        std::async(std::launch::async, [&] { return connection->execute("SELECT pg_sleep(30)"); });
    // The observer connects as the superuser to the `postgres` database, which lets it terminate
    // the test session's backend.
    auto observer = test::pg_connect(server, server.superuser, server.superpassword, "postgres");
    // Waiting until the sleep is active ensures the termination lands during the statement, not
    // before it starts.
    ASSERT_TRUE(wait_until_running(observer.get(), pid, "pg_sleep"));
    test::pg_exec(observer.get(), fmt::format("SELECT pg_terminate_backend({})", pid));

    auto ended = running.get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(),
              "db error: FATAL: terminating connection due to administrator command");

    // After the fatal error the connection records that it was lost.
    EXPECT_TRUE(connection->connection_lost().has_value());
    // A connection that is gone says so, not that the statement was refused.
    auto after = connection->execute("SELECT 1");
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().starts_with("connection closed")) << after.error();
    auto catalog = connection->list_catalog();
    ASSERT_FALSE(catalog);
    EXPECT_TRUE(catalog.error().starts_with("connection closed")) << catalog.error();
    connection->cancel_token().send(); // harmless on a closed connection
}

// A cancel must end only the running statement and leave the connection usable, unlike
// termination.
TEST(PostgresConnection, CancelFromAnotherThreadEndsTheStatement) {
    DBC_REQUIRE_PG_SERVER(server);
    auto connection = open_checked(server.profile());
    ASSERT_TRUE(connection) << connection.error();
    int const pid = static_cast<int>(backend_pid(*connection));
    // The token is taken before the statement starts, so the cancelling thread never touches
    // `connection` while `execute` holds it.
    postgres::CancelToken const token = connection->cancel_token();

    auto running =
        std::async(std::launch::async, [&] { return connection->execute("SELECT pg_sleep(30)"); });
    auto observer = test::pg_connect(server, server.user, server.password, server.database);
    ASSERT_TRUE(wait_until_running(observer.get(), pid, "pg_sleep"));
    std::thread([token] { token.send(); }).join();

    auto ended = running.get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "db error: ERROR: canceling statement due to user request");
    // The same connection must still run statements after the cancel.
    auto next = connection->execute("SELECT 1");
    ASSERT_TRUE(next) << next.error();
}

} // namespace
} // namespace dbc
