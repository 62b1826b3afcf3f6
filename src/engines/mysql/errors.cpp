#include "engines/mysql/errors.hpp"

#include <errmsg.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dbc::mysql {

namespace {

constexpr std::string_view timeout_text = "DriverError { Could not connect: connection timeout }";

// Connector/C numbers its own errors 2000-2999 and 5000-5999; everything else came from the
// server.
bool is_client_code(unsigned int code) {
    return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= 5000 && code <= 5999);
}

std::string server_text(unsigned int code, std::string_view state, std::string_view message) {
    return fmt::format("MySqlError {{ ERROR {} ({}): {} }}", code, state, message);
}

std::string client_text(unsigned int code, std::string_view message) {
    switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    // On a TLS connection a connection that breaks shows as a TLS read or write error.
    case CR_SSL_CONNECTION_ERROR:
        return fmt::format("IoError {{ {} }}", message);
    case CR_MALFORMED_PACKET:
    case CR_ERR_NET_UNCOMPRESS:
        return fmt::format("CodecError {{ {} }}", message);
    default:
        return fmt::format("DriverError {{ {} }}", message);
    }
}

std::string text_for(unsigned int code, char const* state, char const* message) {
    if (is_client_code(code))
        return client_text(code, message);
    return server_text(code, state, message);
}

std::optional<int> parse_errno(std::string_view digits) {
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The system error number the library appends as "… (111)".
std::optional<int> trailing_errno(std::string_view message) {
    if (message.empty() || message.back() != ')')
        return std::nullopt;
    auto open = message.rfind('(');
    if (open == std::string_view::npos)
        return std::nullopt;
    return parse_errno(message.substr(open + 1, message.size() - open - 2));
}

// The system error number of "… system error: 110".
std::optional<int> system_errno(std::string_view message) {
    constexpr std::string_view marker = "system error: ";
    auto at = message.rfind(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto digits = message.substr(at + marker.size());
    return parse_errno(digits.substr(0, digits.find_first_not_of("0123456789")));
}

bool is_timeout(std::optional<int> error) {
    return error && (*error == ETIMEDOUT || *error == EAGAIN);
}

int connect_one(addrinfo const& address, std::chrono::steady_clock::time_point deadline) {
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      address.ai_protocol);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLOUT, 0};
            int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0) {
                error = errno;
            } else {
                socklen_t size = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
    }
    ::close(fd);
    return error;
}

// Connector/C reports a failed TCP connect with the errno of its non-blocking connect() call
// (EINPROGRESS) rather than the socket's own error, so the reason is asked of the system once
// more, within what is left of the connect timeout. The connection attempt that failed a moment
// ago fails again at once when refused or unreachable. Nothing when the address now accepts
// connections.
std::optional<int> reason_connect_fails(ConnectOptions const& options,
                                        std::chrono::steady_clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    auto const port = std::to_string(options.port);
    if (::getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found) != 0)
        return std::nullopt;
    std::optional<int> reason;
    for (addrinfo* address = found; address; address = address->ai_next) {
        int error = connect_one(*address, deadline);
        if (error == 0) {
            reason.reset();
            break;
        }
        reason = error;
    }
    ::freeaddrinfo(found);
    return reason;
}

std::string address_text(ConnectOptions const& options) {
    if (options.host.find(':') != std::string::npos)
        return fmt::format("[{}]:{}", options.host, options.port);
    return fmt::format("{}:{}", options.host, options.port);
}

} // namespace

std::string error_text(MYSQL* handle) {
    return text_for(mysql_errno(handle), mysql_sqlstate(handle), mysql_error(handle));
}

std::string statement_error_text(MYSQL_STMT* statement) {
    return text_for(mysql_stmt_errno(statement), mysql_stmt_sqlstate(statement),
                    mysql_stmt_error(statement));
}

std::string connect_error_text(MYSQL* handle, ConnectOptions const& options,
                               std::chrono::steady_clock::time_point started) {
    unsigned int const code = mysql_errno(handle);
    std::string_view const message = mysql_error(handle);
    switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_IPSOCK_ERROR:
    case CR_SOCKET_CREATE_ERROR: {
        auto reported = trailing_errno(message);
        auto const deadline = started + connect_timeout;
        // A connect that used up the timeout timed out, whatever errno the library kept.
        if (is_timeout(reported) ||
            std::chrono::steady_clock::now() + std::chrono::milliseconds(100) >= deadline)
            return std::string(timeout_text);
        auto reason = reason_connect_fails(options, deadline);
        if (is_timeout(reason))
            return std::string(timeout_text);
        if (!reason && reported && *reported != EINPROGRESS)
            reason = reported;
        std::string const why =
            reason ? std::system_category().message(*reason) : std::string(message);
        return fmt::format("DriverError {{ Could not connect to address `{}': {} }}",
                           address_text(options), why);
    }
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
        // The server accepted the TCP connection but did not finish the handshake in time.
        if (is_timeout(system_errno(message)))
            return std::string(timeout_text);
        return client_text(code, message);
    case CR_SSL_CONNECTION_ERROR:
        // While connecting, a TLS failure is the handshake's, not a broken connection.
        return fmt::format("DriverError {{ {} }}", message);
    default:
        return text_for(code, mysql_sqlstate(handle), mysql_error(handle));
    }
}

} // namespace dbc::mysql
