// TLS and SSH tunnels against the throwaway servers of the fixture: what the link reports, what
// a certificate check refuses, and a tunnel through a throwaway sshd on loopback whose host key
// must be accepted before it is used.

#include "servers/server_env.hpp"
#include "worker/child_process.hpp"
#include "worker/known_hosts.hpp"
#include "worker/live_link.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbc {
namespace {

namespace fs = std::filesystem;

// Builds a profile from the fixture entries named by the prefix plus HOST, PORT, USER, PASSWORD
// and DATABASE. For example, "DBC_TEST_PG_" reads "DBC_TEST_PG_HOST" and so on, and the profile's
// name is the prefix itself. std::stoi throws if the PORT entry is not a number.
ConnectionProfile server_profile(EngineKind engine, std::string const& prefix,
                                 test::ServerEnv const& env) {
    ConnectionProfile profile = ConnectionProfile::create(engine);
    profile.name = prefix;
    profile.host = env.at(prefix + "HOST");
    profile.port = static_cast<std::uint16_t>(std::stoi(env.at(prefix + "PORT")));
    profile.user = env.at(prefix + "USER");
    profile.password = env.at(prefix + "PASSWORD");
    profile.database = env.at(prefix + "DATABASE");
    return profile;
}

// Reduces a query to one comparable string. An error becomes "error: " plus its text, an empty
// result becomes "no rows", and otherwise it is the display text of the first row's first column,
// so "SELECT 1" gives "1".
std::string first_cell(LiveLink& link, std::string_view sql) {
    auto result = execute(link.connection, sql);
    if (!result)
        return "error: " + result.error();
    // Checks both the row list and the first row, so a row without columns also reads "no rows"
    // instead of indexing past its end.
    if (result->rows.empty() || result->rows[0].empty())
        return "no rows";
    return cell_display_text(result->rows[0][0]);
}

// Each case sets a TLS mode, optionally the engine's CA file and a host override. It then either
// expects the open to fail with a given fragment, or checks the reported security and that a query
// runs.
TEST(SecureTransport, TlsModesAgainstBothServers) {
    DBC_REQUIRE_SERVER_ENV(pg_ca, "DBC_TEST_PG_TLS_CA");
    DBC_REQUIRE_SERVER_ENV(mysql_ca, "DBC_TEST_MYSQL_TLS_CA");
    auto const env = test::load_server_env().value();
    struct Case {
        char const* name;
        EngineKind engine;
        char const* prefix;
        TlsMode mode;
        bool use_ca;
        char const* host; // nullptr: the server's own address
        bool encrypted;
        // Part of the error when the connection must be refused; nullptr when it connects.
        char const* refused;
    };
    Case const cases[] = {
        {"PostgreSQL require", EngineKind::Postgres, "DBC_TEST_PG_", TlsMode::Require, false,
         nullptr, true, nullptr},
        {"MySQL require", EngineKind::Mysql, "DBC_TEST_MYSQL_", TlsMode::Require, false, nullptr,
         true, nullptr},
        {"PostgreSQL disable", EngineKind::Postgres, "DBC_TEST_PG_", TlsMode::Disable, false,
         nullptr, false, nullptr},
        {"MySQL disable", EngineKind::Mysql, "DBC_TEST_MYSQL_", TlsMode::Disable, false, nullptr,
         false, nullptr},
        {"PostgreSQL verify-full on the certificate's host", EngineKind::Postgres, "DBC_TEST_PG_",
         TlsMode::VerifyFull, true, nullptr, true, nullptr},
        {"MySQL verify-full on the certificate's host", EngineKind::Mysql, "DBC_TEST_MYSQL_",
         TlsMode::VerifyFull, true, nullptr, true, nullptr},
        // The certificate names 127.0.0.1, not localhost.
        {"PostgreSQL verify-full on another host name", EngineKind::Postgres, "DBC_TEST_PG_",
         TlsMode::VerifyFull, true, "localhost", false, "does not match host name"},
        {"MySQL verify-full on another host name", EngineKind::Mysql, "DBC_TEST_MYSQL_",
         TlsMode::VerifyFull, true, "localhost", false, "TLS/SSL error"},
        // Without the CA file the self-signed certificate is not trusted.
        {"PostgreSQL verify-ca without the CA", EngineKind::Postgres, "DBC_TEST_PG_",
         TlsMode::VerifyCa, false, nullptr, false, "certificate verify failed"},
    };
    fs::path const no_hosts = fs::temp_directory_path() / "dbc-no-known-hosts";
    for (auto const& c : cases) {
        // Tags every failure in this iteration with the case name, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.name);
        ConnectionProfile profile = server_profile(c.engine, c.prefix, env);
        profile.tls.mode = c.mode;
        if (c.use_ca)
            profile.tls.ca_file = c.engine == EngineKind::Postgres ? pg_ca : mysql_ca;
        // Only the host changes, so port and credentials stay valid and only the name checked
        // against the certificate differs.
        if (c.host)
            profile.host = c.host;
        auto link = open_live_link(profile, no_hosts);
        // A refused case must yield no link, and its error must contain the case's fragment. The
        // engines word a host mismatch differently, so each case carries its own fragment.
        if (c.refused) {
            ASSERT_FALSE(link.has_value());
            EXPECT_NE(link.error().error.find(c.refused), std::string::npos) << link.error().error;
            continue;
        }
        ASSERT_TRUE(link.has_value()) << link.error().error;
        LinkSecurity const& security = (*link)->security;
        EXPECT_EQ(security.encrypted, c.encrypted);
        EXPECT_FALSE(security.tunnelled);
        if (c.encrypted) {
            // The raw version is checked in the "TLSv1." form and the label in the "TLS 1." form.
            // An unencrypted link must give an empty label instead.
            EXPECT_TRUE(security.tls_version.starts_with("TLSv1.")) << security.tls_version;
            EXPECT_TRUE(link_security_label(security).starts_with("TLS 1."))
                << security.tls_version;
        } else {
            EXPECT_EQ(link_security_label(security), "");
        }
        // Every link that opened must also answer a query, showing the negotiated connection
        // carries traffic.
        EXPECT_EQ(first_cell(**link, "SELECT 1"), "1");
    }
}

// Binds to loopback with port 0 (sin_port is zero after value-initialisation), so the kernel picks
// a free port. The port is read back with getsockname and the socket is closed before the port is
// handed to sshd.
std::uint16_t free_port() {
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // getsockname yields the port in network byte order, hence ntohs.
    return ntohs(address.sin_port);
}

// Reports whether anything listens on the loopback port by trying one TCP connect. It is used to
// wait for sshd and to see whether a tunnel's local port is open.
bool accepts(std::uint16_t port) {
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool const ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Returns the effective user's login name, or empty when getpwuid finds no entry. sshd runs as
// this user, so the tunnel logs in under this name.
std::string user_name() {
    passwd const* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "";
}

// Reads the whole file into a string. A file that cannot be opened yields an empty string.
std::string read_file(fs::path const& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A throwaway sshd on a free loopback port, run as the test's own user, with its own host key
// and one authorized key made for the test.
class ThrowawaySshd {
public:
    // Makes a folder under /tmp, generates passphrase-less ed25519 keys, authorizes the client
    // key, writes a config, and starts sshd, waiting until its port accepts. On failure, why holds
    // the reason and the local object's destructor removes the folder already made.
    static std::optional<ThrowawaySshd> start(std::string& why) {
        ThrowawaySshd sshd;
        // mkdtemp rewrites the X characters in place, so the pattern must be a writable array. Its
        // prefix is what the destructor matches before deleting.
        char pattern[] = "/tmp/dbc-sshd.XXXXXX";
        if (!mkdtemp(pattern)) {
            why = "mkdtemp failed";
            return std::nullopt;
        }
        sshd.m_dir = pattern;
        // host_key is what sshd serves and client_key is the one it authorizes. other_host_key
        // later serves both as a changed host key and as a client key the server does not know.
        for (char const* key : {"host_key", "client_key", "other_host_key"}) {
            auto made = run_to_end(
                {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (sshd.m_dir / key).string()});
            if (!made || made->exit_code != 0) {
                why = "ssh-keygen failed";
                return std::nullopt;
            }
        }
        // authorized_keys holds only the client's public key, so only client_key can log in.
        fs::copy_file(sshd.m_dir / "client_key.pub", sshd.m_dir / "authorized_keys");
        // As root, sshd wants its privilege separation folder.
        if (geteuid() == 0)
            fs::create_directories("/run/sshd");
        sshd.m_port = free_port();
        // Listens on loopback only and turns password and keyboard-interactive logins off, leaving
        // the key as the only way in. StrictModes is off so the temp folder's permissions are not
        // checked, and TCP forwarding is on because the tunnel needs it.
        std::ofstream(sshd.m_dir / "sshd_config")
            << "ListenAddress 127.0.0.1\n"
            << "HostKey " << (sshd.m_dir / "host_key").string() << "\n"
            << "AuthorizedKeysFile " << (sshd.m_dir / "authorized_keys").string() << "\n"
            << "PidFile " << (sshd.m_dir / "sshd.pid").string() << "\n"
            << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "PubkeyAuthentication yes\nStrictModes no\nUsePAM no\n"
            << "AllowTcpForwarding yes\nPermitRootLogin prohibit-password\n";
        // -D keeps sshd in the foreground so the child process is sshd itself. -e sends its log to
        // stderr, which error_output reports if it ends early.
        auto process = ChildProcess::start({"/usr/sbin/sshd", "-D", "-e", "-f",
                                            (sshd.m_dir / "sshd_config").string(), "-p",
                                            std::to_string(sshd.m_port)});
        if (!process) {
            why = process.error();
            return std::nullopt;
        }
        // Polls every 20 ms. If sshd exits before listening, the wait ends and its stderr becomes
        // the reason.
        while (process->running() && !accepts(sshd.m_port))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!process->running()) {
            why = "sshd ended: " + process->error_output();
            return std::nullopt;
        }
        // The process moves into the object only after the port accepts, so a returned server is
        // ready for connections.
        sshd.m_process.emplace(std::move(*process));
        return sshd;
    }

    ThrowawaySshd() = default;
    ThrowawaySshd(ThrowawaySshd&&) = default;
    // Releases the child process before removing the folder it runs from. Removal is limited to
    // paths carrying the mkdtemp prefix, so an object with an empty path deletes nothing.
    ~ThrowawaySshd() {
        m_process.reset();
        if (!m_dir.empty() && m_dir.string().starts_with("/tmp/dbc-sshd.")) {
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
        }
    }

    fs::path const& dir() const { return m_dir; }
    std::uint16_t port() const { return m_port; }

private:
    fs::path m_dir;
    std::uint16_t m_port = 0;
    std::optional<ChildProcess> m_process;
};

// Walks through, against one throwaway sshd: an unknown host key, accepting it, using and closing
// the tunnel, a changed key, and a client key sshd rejects.
TEST(SecureTransport, SshTunnelReachesPostgresOnceTheHostKeyIsAccepted) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    auto const env = test::load_server_env().value();
    if (!fs::exists("/usr/sbin/sshd"))
        FAIL() << "openssh-server is not installed: run scripts/setup";
    std::string why;
    auto sshd = ThrowawaySshd::start(why);
    ASSERT_TRUE(sshd.has_value()) << why;

    ConnectionProfile profile = server_profile(EngineKind::Postgres, "DBC_TEST_PG_", env);
    profile.ssh.host = "127.0.0.1";
    profile.ssh.port = sshd->port();
    profile.ssh.user = user_name();
    profile.ssh.key_file = (sshd->dir() / "client_key").string();
    // The folders above known_hosts do not exist yet, so accepting the key must create them. The
    // permission checks below inspect what it made.
    fs::path const known_hosts = sshd->dir() / "state" / "so.vask.db-client" / "known_hosts";

    // 1. Unknown: refused, with the key the server offers and its fingerprint.
    auto first = open_live_link(profile, known_hosts);
    ASSERT_FALSE(first.has_value());
    ASSERT_TRUE(first.error().unknown_key.has_value()) << first.error().error;
    UnknownHostKey const offered = *first.error().unknown_key;
    ASSERT_EQ(offered.fingerprints.size(), 1u);
    auto const expected = run_to_end(
        {"ssh-keygen", "-l", "-E", "sha256", "-f", (sshd->dir() / "host_key.pub").string()});
    ASSERT_TRUE(expected.has_value());
    // Takes the ssh-keygen -l output from "SHA256:" and keeps it up to the first space, so the
    // expected entry is "ED25519 " followed by the hash alone.
    std::string const expected_hash = expected->out.substr(expected->out.find("SHA256:"), 50);
    EXPECT_EQ(offered.fingerprints[0],
              "ED25519 " + expected_hash.substr(0, expected_hash.find(' ')));
    EXPECT_FALSE(fs::exists(known_hosts)) << "nothing is trusted before the user accepts";

    // 2. Accepted: stored privately, and the tunnel reaches the database.
    ASSERT_TRUE(accept_host_key(known_hosts, offered).has_value());
    struct stat file_info {};
    struct stat folder_info {};
    // Masking with 0777 keeps only the permission bits: the file must be readable and writable by
    // its owner alone (0600), and the folder accessible by its owner alone (0700).
    ASSERT_EQ(stat(known_hosts.c_str(), &file_info), 0);
    ASSERT_EQ(stat(known_hosts.parent_path().c_str(), &folder_info), 0);
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
    EXPECT_EQ(folder_info.st_mode & 0777, 0700u);
    // Declared outside the block so the port can still be probed after the link is destroyed.
    std::uint16_t local_port = 0;
    {
        auto link = open_live_link(profile, known_hosts);
        ASSERT_TRUE(link.has_value()) << link.error().error;
        EXPECT_TRUE((*link)->security.tunnelled);
        EXPECT_EQ(first_cell(**link, "SELECT current_user"), env.at("DBC_TEST_PG_USER"));
        // The server sees the connection coming from the SSH host, not from our end.
        EXPECT_EQ(first_cell(**link, "SELECT inet_server_port()"), pg_port);
        ASSERT_TRUE((*link)->tunnel.has_value());
        local_port = (*link)->tunnel->local_port();
        EXPECT_TRUE(accepts(local_port));
    }
    // 3. The tunnel ends with its connection.
    EXPECT_FALSE(accepts(local_port));

    // 4. A key other than the accepted one is refused, and nothing is offered to accept.
    fs::path const changed = sshd->dir() / "changed_known_hosts";
    // A .pub file ends with a newline, so writing it after each host prefix puts the two entries
    // on separate lines.
    std::string other = read_file(sshd->dir() / "other_host_key.pub");
    // The stale key sits on the second line, after another host's, so the text must name it.
    std::ofstream(changed) << "[192.0.2.1]:22 " << other << "[127.0.0.1]:" << sshd->port() << " "
                           << other;
    auto refused = open_live_link(profile, changed);
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().unknown_key.has_value());
    EXPECT_NE(refused.error().error.find("has changed"), std::string::npos)
        << refused.error().error;
    EXPECT_NE(refused.error().error.find("remove line 2 of " + changed.string()), std::string::npos)
        << refused.error().error;

    // 5. What ssh says on other failures becomes the text: a key the server does not know.
    ConnectionProfile wrong_key = profile;
    // other_host_key is absent from authorized_keys, so sshd rejects the login and ssh's own
    // "Permission denied" text must reach the error.
    wrong_key.ssh.key_file = (sshd->dir() / "other_host_key").string();
    auto denied = open_live_link(wrong_key, known_hosts);
    ASSERT_FALSE(denied.has_value());
    EXPECT_NE(denied.error().error.find("Permission denied"), std::string::npos)
        << denied.error().error;
}

// Each case puts a value that ssh could read as an option, or that a space would split, into the
// host or the user. SshTunnel::open must refuse it with an error mentioning "SSH".
TEST(SecureTransport, HostNamesThatSshWouldReadAsOptionsAreRefused) {
    struct Case {
        char const* name;
        char const* host;
        char const* user;
    };
    Case const cases[] = {
        {"option as host", "-oProxyCommand=touch /tmp/x", "me"},
        {"option as user", "example.org", "-oProxyCommand=x"},
        {"space in host", "a b", "me"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SshTunnelSettings ssh{c.host, 22, c.user, ""};
        auto opened = SshTunnel::open(ssh, "db", 5432, "/tmp/dbc-never-written");
        ASSERT_FALSE(opened.has_value());
        EXPECT_NE(opened.error().error.find("SSH"), std::string::npos) << opened.error().error;
    }
}

} // namespace
} // namespace dbc
