/*
 * Opens a local port forward through the system's ssh and turns ssh's failures into messages for
 * the user. The host and user are checked first, a free loopback port is picked by binding to port
 * 0, and ssh is started with arguments that only check host keys against the given known_hosts
 * file and never prompt. The caller then polls the forwarded port until it accepts a connection,
 * ssh exits, or the deadline passes. When ssh exits first, its error output is sorted into a
 * changed host key, an unknown host key (scanned so the user can check it), or plain text.
 */
#include "worker/ssh_tunnel.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dbc {

namespace {

// ssh's own connect timeout, and how long the forward may take to appear after that.
constexpr int k_ssh_connect_timeout_seconds = 10;
// With a poll every 50 ms, the 20 s deadline allows about 400 connection attempts before giving
// up.
constexpr auto k_forward_deadline = std::chrono::seconds(20);
constexpr auto k_poll_interval = std::chrono::milliseconds(50);

// A loopback port nobody listens on now. Another program may take it before ssh binds it; ssh
// then ends (ExitOnForwardFailure) and says so.
std::expected<std::uint16_t, std::string> free_loopback_port() {
    // SOCK_CLOEXEC keeps this descriptor from being inherited by the ssh child started afterwards.
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::unexpected(std::string("Cannot find a free local port for the SSH tunnel"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port; getsockname then reads back which one it
    // chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    bool const ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Closed whether or not bind succeeded, so the port is free again for ssh; nothing holds it in
    // the meantime.
    close(fd);
    if (!ok)
        return std::unexpected(std::string("Cannot find a free local port for the SSH tunnel"));
    return ntohs(address.sin_port);
}

bool accepts(std::uint16_t port) {
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool const ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A name ssh could read as an option, or one with spaces or control characters, is refused
// before anything runs.
std::optional<std::string> unsafe_name(std::string_view what, std::string_view text) {
    if (text.starts_with('-'))
        return fmt::format("The SSH {} must not begin with \"-\"", what);
    for (char c : text) {
        // The cast keeps bytes above 127 from reading as negative, so only space, the C0 controls
        // and DEL are refused. For example, "db host" is refused here, and "-oX" by the check
        // above.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fmt::format("The SSH {} must not contain spaces or control characters", what);
    }
    return std::nullopt;
}

// The lines ssh wrote, without its warnings about adding keys and empty lines.
std::string readable_error(std::string_view err) {
    std::string text;
    while (!err.empty()) {
        auto const end = err.find('\n');
        std::string_view line = err.substr(0, end);
        // A last line with no newline empties err, which ends the loop.
        err = end == std::string_view::npos ? std::string_view() : err.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        // Trailing CR and spaces are already stripped, so "\r\n" endings and blank lines drop out.
        // Example: "Warning: Permanently added 'h'…\r\nPermission denied (publickey).\n" becomes
        // "Permission denied (publickey).".
        if (line.empty() || line.starts_with("Warning: Permanently added"))
            continue;
        if (!text.empty())
            text += ' ';
        text += line;
    }
    return text;
}

// The line number ssh names in "Offending ED25519 key in FILE:N" for `file`; nothing when it
// names none.
std::optional<std::string> offending_line(std::string_view err, std::string const& file) {
    // The marker includes the file path, so an Offending line that names another file is skipped.
    // With file /home/u/.ssh/known_hosts, "Offending ED25519 key in /home/u/.ssh/known_hosts:7"
    // yields "7".
    std::string const marker = " key in " + file + ":";
    for (auto at = err.find("Offending "); at != std::string_view::npos;
         at = err.find("Offending ", at + 1)) {
        auto const line_end = err.find('\n', at);
        std::string_view const line = err.substr(
            at, line_end == std::string_view::npos ? std::string_view::npos : line_end - at);
        auto const in = line.find(marker);
        if (in == std::string_view::npos)
            continue;
        std::string_view digits = line.substr(in + marker.size());
        std::size_t n = 0;
        while (n < digits.size() && digits[n] >= '0' && digits[n] <= '9')
            ++n;
        // A marker followed by no digit does not end the search; the next Offending line is tried.
        if (n > 0)
            return std::string(digits.substr(0, n));
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> ssh_tunnel_arguments(SshTunnelSettings const& ssh,
                                              std::string const& target_host,
                                              std::uint16_t target_port, std::uint16_t local_port,
                                              std::filesystem::path const& known_hosts) {
    // An IPv6 address is bracketed in a forward specification.
    std::string const target =
        target_host.find(':') != std::string::npos && !target_host.starts_with('[')
            ? fmt::format("[{}]", target_host)
            : target_host;
    // Port 0 means 22. ExitOnForwardFailure makes ssh exit if it cannot bind the local port,
    // BatchMode rules out any prompt, and with only the given known_hosts file and /dev/null as
    // the global one, StrictHostKeyChecking lets through only hosts already recorded.
    std::vector<std::string> args{
        "ssh", "-N",
        "-L",  fmt::format("127.0.0.1:{}:{}:{}", local_port, target, target_port),
        "-p",  std::to_string(ssh.port == 0 ? 22 : ssh.port),
        "-o",  "ExitOnForwardFailure=yes",
        "-o",  "StrictHostKeyChecking=yes",
        "-o",  "UserKnownHostsFile=" + known_hosts.string(),
        "-o",  "GlobalKnownHostsFile=/dev/null",
        "-o",  "UpdateHostKeys=no",
        "-o",  "BatchMode=yes",
        "-o",  fmt::format("ConnectTimeout={}", k_ssh_connect_timeout_seconds),
    };
    // With a key file, IdentitiesOnly restricts ssh to that key instead of also trying others it
    // knows.
    if (!ssh.key_file.empty()) {
        args.emplace_back("-i");
        args.push_back(ssh.key_file);
        args.emplace_back("-o");
        args.emplace_back("IdentitiesOnly=yes");
    }
    // "--" ends option parsing, so the destination (user@host, or host alone) can never be read as
    // an option.
    args.emplace_back("--");
    args.push_back(ssh.user.empty() ? ssh.host : ssh.user + "@" + ssh.host);
    return args;
}

std::expected<SshTunnel, TunnelRefused> SshTunnel::open(SshTunnelSettings const& ssh,
                                                        std::string const& target_host,
                                                        std::uint16_t target_port,
                                                        std::filesystem::path const& known_hosts) {
    if (auto bad = unsafe_name("host", ssh.host))
        return std::unexpected(TunnelRefused{std::move(*bad), std::nullopt});
    if (auto bad = unsafe_name("user", ssh.user))
        return std::unexpected(TunnelRefused{std::move(*bad), std::nullopt});
    if (known_hosts.empty())
        return std::unexpected(
            TunnelRefused{"No folder for SSH host keys: HOME is not set", std::nullopt});
    auto port = free_loopback_port();
    if (!port)
        return std::unexpected(TunnelRefused{std::move(port.error()), std::nullopt});
    // Used only for the host key scan below; the argument builder applies the same default of 22
    // itself.
    std::uint16_t const ssh_port = ssh.port == 0 ? 22 : ssh.port;
    auto process = ChildProcess::start(
        ssh_tunnel_arguments(ssh, target_host, target_port, *port, known_hosts));
    if (!process)
        return std::unexpected(TunnelRefused{std::move(process.error()), std::nullopt});

    auto const deadline = std::chrono::steady_clock::now() + k_forward_deadline;
    // Polling stops once ssh has exited, even before the deadline; its error output is then read
    // below.
    while (process->running()) {
        if (accepts(*port))
            return SshTunnel(std::move(*process), *port);
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(TunnelRefused{
                fmt::format("The SSH tunnel through {} did not open in time", ssh.host),
                std::nullopt});
        std::this_thread::sleep_for(k_poll_interval);
    }

    // Checked in this order: a changed key first, then an unknown key, then any other text.
    std::string const& err = process->error_output();
    if (err.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos) {
        // A changed key is never offered for acceptance: the user removes the old one by hand.
        auto const line = offending_line(err, known_hosts.string());
        // When no line number is found, the message asks the user to remove the host's line from
        // the file instead.
        std::string const where = line ? fmt::format("line {} of {}", *line, known_hosts.string())
                                       : fmt::format("its line from {}", known_hosts.string());
        return std::unexpected(TunnelRefused{
            fmt::format("The SSH host key of {} has changed since it was accepted. The "
                        "connection was refused: someone may be intercepting it. If the server's "
                        "key was replaced on purpose, remove {}.",
                        ssh.host, where),
            std::nullopt});
    }
    // The server's key is scanned on the SSH port and returned as unknown_key so the user can
    // check and accept it; if the scan fails, its error replaces this message.
    if (err.find("Host key verification failed") != std::string::npos) {
        auto scanned = scan_host_key(ssh.host, ssh_port);
        if (!scanned)
            return std::unexpected(TunnelRefused{std::move(scanned.error()), std::nullopt});
        return std::unexpected(TunnelRefused{
            fmt::format("The SSH host key of {} is not known yet", ssh.host), std::move(*scanned)});
    }
    // When nothing readable is left, a generic message naming the host is used.
    std::string const said = readable_error(err);
    return std::unexpected(TunnelRefused{
        said.empty() ? fmt::format("The SSH tunnel through {} ended before it opened", ssh.host)
                     : fmt::format("SSH tunnel: {}", said),
        std::nullopt});
}

} // namespace dbc
