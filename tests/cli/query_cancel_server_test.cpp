// Control+C while db-client-query runs a statement on a server whose cancellations hang: the
// program keeps at most one cancellation in flight instead of piling up new ones.

#include "servers/server_env.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The POSIX process environment, copied below into the child's environment.
extern char** environ;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string slurp(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens a TCP connection to the given port on loopback; on failure it closes the socket and
// returns -1.
int connect_to(std::uint16_t port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A loopback proxy in front of the server: the first connection is relayed both ways; every
// later one (a cancel request) is accepted, counted and never answered, as a server that cannot
// take new connections would behave.
class StallingProxy {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The
    // thread starts last, after every descriptor it polls exists.
    explicit StallingProxy(std::uint16_t server_port) : m_server_port(server_port) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::pipe(m_stop);
        m_thread = std::thread([this] { run(); });
    }
    // The stop byte wakes poll. The join comes before any close, so the thread never touches a
    // descriptor that was already closed.
    ~StallingProxy() {
        char const byte = 0;
        ::write(m_stop[1], &byte, 1);
        m_thread.join();
        for (int fd : m_held)
            ::close(fd);
        ::close(m_listener);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    std::uint16_t port() const { return m_port; }
    // Connections accepted after the first.
    int stalled() const { return m_stalled.load(); }

private:
    // Slots 0 and 1 of the poll set are always the stop pipe and the listener, and relayed sockets
    // start at slot 2. A poll error is retried, and the stop pipe wins over any other event.
    void run() {
        int client = -1;
        int server = -1;
        char buffer[65536];
        while (true) {
            std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            if (client >= 0)
                fds.push_back({client, POLLIN, 0});
            if (server >= 0)
                fds.push_back({server, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            // While no client exists, the accepted connection becomes the client and gets its own
            // server connection. Every other connection is parked unanswered and counted.
            if (fds[1].revents & POLLIN) {
                int const accepted = ::accept(m_listener, nullptr, nullptr);
                if (client < 0) {
                    client = accepted;
                    server = connect_to(m_server_port);
                } else {
                    m_held.push_back(accepted);
                    ++m_stalled;
                }
            }
            // Each readable side is copied, up to 64 KiB at a time, to the other. End of file or
            // an error closes both, so the next accepted connection becomes a new client.
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                int const from = fds[i].fd;
                int const to = from == client ? server : client;
                ssize_t const n = ::read(from, buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(client);
                    ::close(server);
                    client = server = -1;
                    // The fds vector now names closed descriptors, so the loop leaves it and the
                    // set is rebuilt.
                    break;
                }
                ::write(to, buffer, static_cast<std::size_t>(n));
            }
        }
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }

    std::uint16_t m_server_port;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    // Parked sockets stay open until the destructor, so their peers never see a close.
    std::vector<int> m_held;
    // Atomic because the proxy thread increments it while the test thread reads it.
    std::atomic<int> m_stalled{0};
    std::thread m_thread;
};

TEST(QueryCancelServer, KeepsOneCancellationInFlight) {
    DBC_REQUIRE_SERVER_ENV(host, "DBC_TEST_PG_HOST");
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_PG_USER");
    DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_PG_PASSWORD");
    DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_PG_DATABASE");
    // The program connects to the proxy's port, and the proxy relays to the real server's port.
    StallingProxy proxy(static_cast<std::uint16_t>(std::stoi(port)));

    std::string pattern = std::filesystem::temp_directory_path() / "dbc-cli-cancel-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    std::filesystem::path const dir = pattern;
    std::filesystem::path const started = dir / "started";

    // Stdin reads from /dev/null, and stdout and stderr go to files in the temporary directory for
    // later checks.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string const proxy_port = std::to_string(proxy.port());
    // The statement tells the test that it runs by writing a notice-free marker: it takes an
    // advisory lock the test watches from its own session.
    std::string const sql = "SELECT pg_advisory_lock(4242), pg_sleep(3)";
    // The password travels only through the environment, not the argument list.
    char const* argv[] = {DBC_QUERY_PROGRAM,
                          "--postgres",
                          "--host",
                          "127.0.0.1",
                          "--port",
                          proxy_port.c_str(),
                          "--user",
                          user.c_str(),
                          "--database",
                          database.c_str(),
                          "-c",
                          sql.c_str(),
                          nullptr};
    // Any inherited DB_CLIENT_PASSWORD is dropped before the test's own is appended. env holds
    // pointers into env_text, so env_text must outlive the spawn.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("DB_CLIENT_PASSWORD="))
            env_text.emplace_back(*e);
    env_text.push_back("DB_CLIENT_PASSWORD=" + password);
    std::vector<char*> env;
    for (auto& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(
        posix_spawn(&pid, DBC_QUERY_PROGRAM, &files, nullptr, const_cast<char**>(argv), env.data()),
        0);
    posix_spawn_file_actions_destroy(&files);

    // The statement runs once its session holds the advisory lock.
    std::string const psql = "PGPASSWORD='" + password + "' psql -At -h " + host + " -p " + port +
                             " -U " + user + " -d " + database +
                             " -c \"SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                             "AND objid = 4242 AND granted\" > " +
                             started.string();
    // Each round first asserts that the child still runs (printing its stderr if not), then runs
    // psql directly against the server, not the proxy. It stops once one granted lock 4242 is
    // counted, sleeping 20 ms between rounds.
    int status = 0;
    while (true) {
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended early: " << slurp(dir / "err");
        ASSERT_EQ(std::system(psql.c_str()), 0);
        if (slurp(started) == "1\n")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGINT acts as Control+C. The child must exit normally with status 130 and print the two
    // status lines.
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << slurp(dir / "err");
    EXPECT_EQ(slurp(dir / "err"), "Cancelling query…\nReady\n");
    // The first cancellation never got an answer; no second one was started meanwhile.
    EXPECT_EQ(proxy.stalled(), 1);

    // Cleanup errors are ignored so they cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
