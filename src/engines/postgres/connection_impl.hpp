#pragma once

// The insides of a PostgreSQL connection, shared by the files of the engine.

#include "engines/postgres/pg_result.hpp"
#include "engines/postgres/postgres_connection.hpp"
#include "engines/postgres/types.hpp"

namespace dbc::postgres {

struct Connection::Impl {
    PgConn conn;
    TypeCache types;
};

struct CancelToken::State {
    PgCancel cancel;
};

// Asks the server to cancel what `conn` runs now; the outcome is ignored.
void send_cancel(PGconn* conn);

} // namespace dbc::postgres
