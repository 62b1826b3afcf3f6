// Whether a MySQL connection still reaches its server, from what already arrived.

#include "engines/mysql/connection_impl.hpp"
#include "engines/mysql/errors.hpp"

#include <errmsg.h>
#include <mysqld_error.h>

#include <poll.h>

namespace dbc::mysql {

namespace {

// The errors after which the handle no longer reaches the server.
bool is_loss(unsigned int code) {
    switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<std::string> connection_lost(Session& session) {
    MYSQL* const handle = session.handle.get();
    if (!handle)
        return std::string("IoError { connection closed }");
    if (is_loss(mysql_errno(handle)))
        return error_text(handle);
    // Between statements the protocol is silent: the server sends nothing unasked. A socket
    // that is readable now holds the end of the stream (KILL, a restart, an idle timeout) or
    // the server's last words before it.
    int const fd = static_cast<int>(mysql_get_socket(handle));
    if (fd < 0)
        return std::string("IoError { connection closed }");
    pollfd probe{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) > 0 && probe.revents != 0)
        return std::string("IoError { the server closed the connection }");
    return std::nullopt;
}

TransactionState transaction_state(Session& session) {
    MYSQL* const handle = session.handle.get();
    if (!handle)
        return TransactionState::None;
    // The status flags of the server's last OK or EOF packet.
    unsigned int status = 0;
    if (mariadb_get_infov(handle, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0)
        return TransactionState::None;
    return (status & SERVER_STATUS_IN_TRANS) != 0 ? TransactionState::Open
                                                    : TransactionState::None;
}

} // namespace dbc::mysql
