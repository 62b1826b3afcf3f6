#pragma once

// The insides of a PostgreSQL connection, shared by the files of the engine.

#include "engines/postgres/pg_result.hpp"
#include "engines/postgres/postgres_connection.hpp"
#include "engines/postgres/types.hpp"

#include <atomic>

namespace dbc::postgres {

struct Connection::Impl {
    PgConn conn;
    TypeCache types;
};

struct CancelToken::State {
    PgCancel cancel;
    // Set while a send() of this token waits for the server.
    mutable std::atomic<bool> sending{false};
};

// Asks the server to cancel what `conn` runs now; the outcome is ignored.
void send_cancel(PGconn* conn);

} // namespace dbc::postgres
