#pragma once

// The live connection of one engine and the four engine operations. Worker thread only,
// except for the cancellation means, which are copies usable from any thread.

#include "engines/browse_query.hpp"
#include "engines/engine.hpp"
#include "engines/mysql/mysql_connection.hpp"
#include "engines/postgres/postgres_connection.hpp"
#include "engines/sqlite/sqlite_connection.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dbc {

// Closed by dropping it; there is no explicit close.
class DbConnection {
public:
    using Variant = std::variant<sqlite::Connection, postgres::Connection, mysql::Connection>;

    explicit DbConnection(Variant connection) : m_connection(std::move(connection)) {}

    EngineKind kind() const { return static_cast<EngineKind>(m_connection.index()); }
    Variant& variant() { return m_connection; }
    Variant const& variant() const { return m_connection; }

private:
    Variant m_connection;
};

// What cancelling the statement that a connection is executing needs: SQLite's shared interrupt
// handle, PostgreSQL's cancel token, MySQL's options and server connection id.
using CancelMeans = std::variant<sqlite::InterruptHandle, postgres::CancelToken, mysql::KillTarget>;

// A profile marked as the built-in sample opens the in-memory sample database whatever its engine.
// On failure `need` (when given) says whether a password was missing or refused.
std::expected<DbConnection, std::string> connect(ConnectionProfile const& profile,
                                                 PasswordNeed* need = nullptr);
std::expected<Catalog, std::string> list_catalog(DbConnection& connection);
// The names-first listing: schemas, relation names and kinds with the engine's row estimates,
// nothing else. One fast query per engine.
std::expected<Catalog, std::string> list_relations(DbConnection& connection);
// Everything list_catalog lists except the row counts.
std::expected<Catalog, std::string> list_details(DbConnection& connection);
// The same records for these relations alone, in listing order; a relation that is no longer
// there is left out. What a refresh lists for the relations that changed.
std::expected<Catalog, std::string> list_details(DbConnection& connection,
                                                 std::span<RelationRef const> only);
// The exact counts of the relations (tables, never views) as list_catalog takes them, within
// the limits; one per relation, absent where a count failed or was stopped.
BatchCounts count_relations(DbConnection& connection, std::span<RelationRef const> relations,
                            CountBatchLimits limits);
// The limits say how many rows the result takes and whether they stream to a sink.
std::expected<QueryResult, std::string> execute(DbConnection& connection, std::string_view sql,
                                                ResultLimits const& limits = {});

// What a guarded execute may do with a statement that would change data.
enum class WriteGuard : std::uint8_t {
    // Run it whatever it does: the user confirmed it, or its text proves it read-only.
    RunAnything,
    // Run it only when the engine finds it read-only: SQLite's prepared statement
    // (sqlite3_stmt_readonly), a PostgreSQL read-only transaction. MySQL cannot tell and runs
    // it; its caller holds what the confirmation rule holds.
    HoldWrites,
};

// The engine found that the statement would write; nothing of it ran.
struct WouldWrite {};

using GuardedOutcome = std::variant<QueryResult, WouldWrite>;

std::expected<GuardedOutcome, std::string> execute(DbConnection& connection, std::string_view sql,
                                                   WriteGuard guard,
                                                   ResultLimits const& limits = {});
std::expected<QueryResult, std::string> browse(DbConnection& connection, std::string_view schema,
                                               std::string_view table, std::uint64_t limit,
                                               std::uint64_t offset);
// One statement with its parameters bound to `parameters` in order (engines/*/execute*).
std::expected<QueryResult, std::string> execute(DbConnection& connection, std::string_view sql,
                                                std::span<Cell const> parameters,
                                                ResultLimits const& limits = {});

// A Data tab page as browse_query.hpp plans it: the rows in the order shown, without hidden
// columns; the order values of its first and last rows (empty when the relation has no key or
// a value cannot be bound again); the count when the page request asked for it.
struct BrowsePage {
    QueryResult rows;
    std::vector<Cell> first_anchor;
    std::vector<Cell> last_anchor;
    std::optional<std::uint64_t> total;
    // SQLite's rowid of each row, in the rows' order, when the page was ordered by it (a table
    // without a primary key); the rows themselves leave it out.
    std::vector<Cell> row_ids;
};
std::expected<BrowsePage, std::string> browse(DbConnection& connection, BrowseSpec const& spec);

// The reason when the connection no longer reaches its server (the server ended the session, a
// restart, a broken network); nothing while it does, and always nothing for SQLite. Called
// between statements: it reads only what already arrived, never with a round trip. A loss it
// reports before a statement is sent means that statement never reached the server.
std::optional<std::string> connection_lost(DbConnection& connection);
// The engine's own report of an open transaction, read after a statement finished; None once
// the connection is lost. No round trip.
TransactionState transaction_state(DbConnection& connection);
// Whether the link is encrypted and with which TLS version; plain for SQLite. Not tunnelled:
// a tunnel is the worker's, not the engine's.
LinkSecurity link_security(DbConnection const& connection);
// Where the last failed execute on the connection found its error: a byte offset into the SQL
// it was given (SQLite's sqlite3_error_offset, PostgreSQL's statement position, the line and
// quote of a MySQL syntax error). Nothing after a success or when the engine named no place.
std::optional<std::size_t> error_offset(DbConnection const& connection);
// Taken just before execute starts.
CancelMeans cancel_means(DbConnection const& connection);

} // namespace dbc
