#pragma once

// The insides of a PostgreSQL connection, shared by the files of the engine module.

#include "engines/postgres/pg_result.hpp"
#include "engines/postgres/postgres_connection.hpp"
#include "engines/postgres/types.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace dbc::postgres {

// A live libpq connection in blocking mode.
struct Session {
    PgConn conn;
    TypeCache types;
};

// A copy of a connection's cancel token. Any thread.
struct CancelState {
    PgCancel cancel;
    // Set while a send() of this token waits for the server.
    mutable std::atomic<bool> sending{false};
};

// On failure `need` (when given) says whether a password was missing or refused.
std::expected<std::unique_ptr<Session>, std::string> open_session(ConnectionProfile const& profile,
                                                                  PasswordNeed* need = nullptr);
std::expected<Catalog, std::string> list_catalog(Session& session);
std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql);
// Null when the connection cannot hand out a token.
std::unique_ptr<CancelState> cancel_state(Session const& session);
// Asks the server to cancel what the backend executes now; returns at once while an earlier
// send() of the same token still waits for the server. Failures are ignored.
void send(CancelState const& state);

// Asks the server to cancel what `conn` runs now; the outcome is ignored.
void send_cancel(PGconn* conn);

} // namespace dbc::postgres
