#pragma once

// The insides of a PostgreSQL connection, shared by the files of the engine module.

#include "engines/postgres/pg_result.hpp"
#include "engines/postgres/postgres_connection.hpp"
#include "engines/postgres/types.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dbc::postgres {

// A live libpq connection in blocking mode.
struct Session {
    PgConn conn;
    // Where the last failed execute's error lies: a byte offset into the SQL it was given.
    std::optional<std::size_t> error_offset;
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
// Schemas, names, kinds and reltuples estimates, without columns, keys, indexes or counts.
std::expected<Catalog, std::string> list_relations(Session& session);
// What list_catalog lists, but no counts.
std::expected<Catalog, std::string> list_details(Session& session);
// The same for these relations alone.
std::expected<Catalog, std::string> list_details(Session& session,
                                                 std::span<RelationRef const> only);
// Exact counts of the relations, as list_catalog takes them, within the limits.
BatchCounts count_relations(Session& session, std::span<RelationRef const> relations,
                            CountBatchLimits limits);
std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                ResultLimits const& limits = {});
// One statement with its $n parameters bound to `parameters` (sent as text, typed by the
// server; a Bytes cell is refused: only its length is known).
std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                std::span<Cell const> parameters,
                                                ResultLimits const& limits = {});
// The reason when the connection no longer reaches the server; nothing while it does. Looks only
// at what already arrived: never a round trip.
std::optional<std::string> connection_lost(Session& session);
// No round trip: what the server said with its last answer.
TransactionState transaction_state(Session& session);
LinkSecurity link_security(Session const& session);
// execute(), also telling the SQLSTATE of the statement's failure (empty when there is none).
std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                std::string& failed_state,
                                                ResultLimits const& limits = {});
// The statement inside a read-only transaction (read_only_probe.cpp); nullopt when the server
// refused it as a write, and then nothing of it happened.
std::expected<std::optional<QueryResult>, std::string>
execute_if_read_only(Session& session, std::string_view sql, ResultLimits const& limits = {});
// Null when the connection cannot hand out a token.
std::unique_ptr<CancelState> cancel_state(Session const& session);
// Asks the server to cancel what the backend executes now; returns at once while an earlier
// send() of the same token still waits for the server. Failures are ignored.
void send(CancelState const& state);

// Asks the server to cancel what `conn` runs now; the outcome is ignored.
void send_cancel(PGconn* conn);

} // namespace dbc::postgres
