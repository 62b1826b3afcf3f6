// Connecting, losing the connection and cancelling, against a real MariaDB server and against
// sockets that refuse or never answer.

#include "mysql_server.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dbc::test {
namespace {

using ConnectionTest = MysqlServer;

// A TCP socket on a free loopback port; listening ones complete the TCP handshake for the
// kernel's backlog but never answer, the others refuse connections.
class LoopbackSocket {
public:
    // Exercises mysql::Connection against the test server and against local sockets: exact connect
    // error texts, TLS use, refusal of local file loads, and cancelling. LoopbackSocket stands in
    // for a server that refuses or never answers. RunningQuery starts a statement on a worker
    // thread and waits until the server's process list shows it, so a kill sent afterwards is
    // known to reach a running statement. The tests then read the statement's outcome and check
    // whether the connection still works.
    explicit LoopbackSocket(bool listening) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        // The zeroed address leaves the port at 0, so bind picks a free port, which getsockname
        // then reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_port = ntohs(address.sin_port);
        // A bound socket that never listens gets its connections refused. With listen and a
        // backlog of 8, the kernel completes handshakes, but nothing ever accepts or sends a
        // greeting.
        if (listening) {
            EXPECT_EQ(::listen(m_fd, 8), 0);
        }
    }
    ~LoopbackSocket() { ::close(m_fd); }
    // Copying is deleted so that the descriptor has one owner and is closed once.
    LoopbackSocket(LoopbackSocket const&) = delete;
    LoopbackSocket& operator=(LoopbackSocket const&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_fd;
    std::uint16_t m_port = 0;
};

TEST_F(ConnectionTest, ConnectFailuresNameTheirCause) {
    LoopbackSocket refusing(false);
    LoopbackSocket silent(true);
    struct Case {
        char const* name;
        std::function<void(ConnectionProfile&)> change;
        std::string error;
    } const cases[] = {
        {"refused", [&](ConnectionProfile& p) { p.port = refusing.port(); },
         fmt::format("DriverError {{ Could not connect to address `127.0.0.1:{}': Connection "
                     "refused }}",
                     refusing.port())},
        {"never answers", [&](ConnectionProfile& p) { p.port = silent.port(); },
         "DriverError { Could not connect: connection timeout }"},
        {"wrong password", [](ConnectionProfile& p) { p.password += "x"; },
         "MySqlError { ERROR 1045 (28000): Access denied for user 'dbc_user'@'127.0.0.1' (using "
         "password: YES) }"},
        {"unknown database", [](ConnectionProfile& p) { p.database = "dbc_missing"; },
         "MySqlError { ERROR 1049 (42000): Unknown database 'dbc_missing' }"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionProfile changed = profile();
        c.change(changed);
        // Each case changes one field of the working profile, so the error comes from that field
        // alone.
        auto connection = mysql::Connection::open(changed);
        ASSERT_FALSE(connection);
        EXPECT_EQ(connection.error(), c.error);
    }

    ConnectionProfile unknown_host = profile();
    // The .invalid top-level domain is reserved and never resolves. Only the start of the message
    // is compared.
    unknown_host.host = "no-such-host.invalid";
    auto connection = mysql::Connection::open(unknown_host);
    ASSERT_FALSE(connection);
    EXPECT_TRUE(
        connection.error().starts_with("DriverError { Unknown server host 'no-such-host.invalid'"))
        << connection.error();
}

TEST_F(ConnectionTest, UsesTlsWhenTheServerOffersIt) {
    if (!server_has_tls())
        GTEST_SKIP() << "the test server has no certificate";
    mysql::Connection connection = connect();
    // A non-empty Ssl_cipher status value means the session is encrypted.
    Cell cipher = first_cell(connection, "SELECT VARIABLE_VALUE FROM "
                                         "information_schema.SESSION_STATUS WHERE "
                                         "VARIABLE_NAME = 'Ssl_cipher'");
    ASSERT_EQ(cell_kind(cipher), CellKind::Text);
    EXPECT_FALSE(std::get<std::string>(cipher).empty());
}

TEST_F(ConnectionTest, NeverSendsLocalFilesToTheServer) {
    mysql::Connection connection = scratch("dbc_infile", {"CREATE TABLE t (line TEXT)"});
    auto loaded = connection.execute("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t");
    EXPECT_FALSE(loaded);
    // The load fails and the table stays empty, so no file contents reached the server.
    EXPECT_EQ(first_cell(connection, "SELECT COUNT(*) FROM t"), Cell(std::int64_t{0}));
}

// Runs sql on `connection` on another thread and returns once the server shows it executing.
class RunningQuery {
public:
    // The id is read through kill_target in the constructor, before execute starts on the worker.
    RunningQuery(mysql::Connection& connection, mysql::Connection& observer, std::string sql)
        : m_id(connection.kill_target().connection_id()) {
        // The worker holds connection by reference, so the connection must outlive outcome(). A
        // std::async future also blocks in its destructor until the statement returns.
        m_outcome =
            std::async(std::launch::async, [&connection, sql] { return connection.execute(sql); });
        // sql is placed inside quotes without escaping, so it can only be matched if it contains
        // no single quote.
        auto const check = fmt::format(
            "SELECT COUNT(*) FROM information_schema.processlist WHERE id = {} AND info = '{}'",
            m_id, sql);
        // Polls up to 1000 times, 10 ms apart, for about ten seconds in all, before failing the
        // test.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            auto seen = observer.execute(check);
            if (seen && !seen->rows.empty() && seen->rows[0][0] == Cell(std::int64_t{1}))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the query never showed up in the process list";
    }

    std::uint32_t connection_id() const { return m_id; }
    // get may be called only once, and it blocks until the worker's execute returns.
    std::expected<QueryResult, std::string> outcome() { return m_outcome.get(); }

private:
    std::uint32_t m_id;
    std::future<std::expected<QueryResult, std::string>> m_outcome;
};

TEST_F(ConnectionTest, AKilledConnectionGivesTextsNotCrashes) {
    mysql::Connection victim = connect();
    mysql::Connection observer = connect();
    RunningQuery running(victim, observer, "SELECT SLEEP(30)");
    run(observer, fmt::format("KILL CONNECTION {}", running.connection_id()));

    // The texts depend on whether the connection uses TLS; both are input/output failures.
    auto outcome = running.outcome();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("IoError { ")) << outcome.error();

    // After the kill, the connection is not reopened: later statements and catalog reads fail with
    // I/O errors too.
    auto next = victim.execute("SELECT 1");
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().starts_with("IoError { ")) << next.error();
    auto catalog = victim.list_catalog();
    ASSERT_FALSE(catalog);
    EXPECT_TRUE(catalog.error().starts_with("IoError { ")) << catalog.error();
}

TEST_F(ConnectionTest, KillQueryFromAnotherThreadEndsTheRunningStatement) {
    mysql::Connection connection = connect();
    mysql::Connection observer = connect();
    // Taken before execute starts, as the worker does.
    mysql::KillTarget target = connection.kill_target();
    RunningQuery running(connection, observer, "SELECT SLEEP(30)");
    // kill_query runs on a thread of its own, as a cancel from outside the worker would.
    std::thread([target] { target.kill_query(); }).join();

    auto outcome = running.outcome();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
              "MySqlError { ERROR 1317 (70100): Query execution was interrupted }");
    // Only the statement ended; the connection goes on.
    EXPECT_EQ(first_cell(connection, "SELECT 1"), Cell(std::int64_t{1}));
}

TEST_F(ConnectionTest, KillQueryOnAnIdleConnectionChangesNothing) {
    // A cancel that arrives after the statement ended finds nothing to stop.
    mysql::Connection connection = connect();
    mysql::KillTarget target = connection.kill_target();
    // Even while idle, the target carries the server's nonzero connection id.
    EXPECT_NE(target.connection_id(), 0u);
    target.kill_query();
    EXPECT_EQ(first_cell(connection, "SELECT 2"), Cell(std::int64_t{2}));
}

} // namespace
} // namespace dbc::test
