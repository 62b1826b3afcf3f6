// Whether a PostgreSQL connection still reaches its server, from what already arrived.

#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/errors.hpp"

namespace dbc::postgres {

std::optional<std::string> connection_lost(Session& session) {
    PGconn* conn = session.conn.get();
    if (!conn)
        return std::string("connection closed");
    // An idle connection learns that the server ended the session (a terminated backend, a
    // restart, an idle timeout) only by reading: the server's last words and the end of the
    // stream are already waiting on the socket, so this does not wait for anything.
    if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_ACTIVE)
        PQconsumeInput(conn);
    if (PQstatus(conn) != CONNECTION_BAD)
        return std::nullopt;
    return result_error_text(nullptr, conn);
}

TransactionState transaction_state(Session& session) {
    PGconn* conn = session.conn.get();
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return TransactionState::None;
    switch (PQtransactionStatus(conn)) {
    case PQTRANS_INTRANS:
        return TransactionState::Open;
    case PQTRANS_INERROR:
        return TransactionState::Failed;
    case PQTRANS_IDLE:
    case PQTRANS_ACTIVE: // only while a command runs, never between statements
    case PQTRANS_UNKNOWN:
        break;
    }
    return TransactionState::None;
}

} // namespace dbc::postgres
