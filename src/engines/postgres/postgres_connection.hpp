#pragma once

#include "engines/engine.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn; // libpq's PGconn

namespace dbc::postgres {

// A copy of the connection's cancel token (server address and backend key data). Usable from
// any thread; send() opens its own connection to the server and blocks until it is answered.
class CancelToken {
public:
    struct State;
    explicit CancelToken(std::shared_ptr<State const> state) : m_state(std::move(state)) {}

    // Asks the server to cancel whatever the backend executes now. Failures are ignored. While
    // a send() of this token (or of a copy of it) still waits for the server, another one
    // returns at once: cancel requests never pile up on a server that does not answer.
    void send() const;
    // A send() of this token waits for the server now.
    bool in_flight() const;

private:
    std::shared_ptr<State const> m_state;
};

// The libpq keywords and values a profile connects with: host "localhost" when empty, port 5432
// when 0, user (else the operating-system user), password and database only when not empty,
// connect timeout 10 s, application_name "vask-db-client", sslmode from the profile's TLS mode
// with its CA file (the system's CAs when a verifying mode names none), certificate and key.
std::vector<std::pair<std::string, std::string>>
connection_parameters(ConnectionProfile const& profile);

// A live libpq connection in blocking mode. Worker thread only, except cancel_token().
class Connection {
public:
    // On failure `need` (when given) says whether a password was missing or refused.
    static std::expected<Connection, std::string> open(ConnectionProfile const& profile,
                                                       PasswordNeed* need = nullptr);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    std::expected<Catalog, std::string> list_catalog();
    // The names-first listing: schemas, relation names and kinds with reltuples as the estimate
    // (nothing for views and for tables never analysed), no columns, keys, indexes or counts.
    std::expected<Catalog, std::string> list_relations();
    // Everything list_catalog lists except the counts.
    std::expected<Catalog, std::string> list_details();
    // The same for these relations alone; relations no longer there are left out.
    std::expected<Catalog, std::string> list_details(std::span<RelationRef const> only);
    // Exact counts as list_catalog takes them, each under limits.per_count, all within
    // limits.budget.
    BatchCounts count_relations(std::span<RelationRef const> relations, CountBatchLimits limits);
    std::expected<QueryResult, std::string> execute(std::string_view sql,
                                                    ResultLimits const& limits = {});
    // One statement with its parameters ($n, ?) bound to `parameters` in order; the values
    // never become SQL text. A Bytes cell is refused: only its length is known.
    std::expected<QueryResult, std::string> execute(std::string_view sql,
                                                    std::span<Cell const> parameters,
                                                    ResultLimits const& limits = {});
    // The reason when the connection no longer reaches the server (the server ended the
    // session, the network broke); nothing while it does. No round trip: only what already
    // arrived is read.
    std::optional<std::string> connection_lost();
    // As the server reported it with its last answer; no round trip.
    TransactionState transaction_state();
    // Where the last failed execute's error lies (the server's statement position), as a byte
    // offset into the SQL it was given; nothing when it succeeded or no position was given.
    std::optional<std::size_t> error_offset() const;
    // The statement inside a read-only transaction first: its result when the server ran it
    // without writing, nullopt when the server refused it as a write (SQLSTATE 25006) or
    // cannot run it inside a transaction (25001, VACUUM and its like), and then nothing of it
    // happened. Inside the user's open transaction the statement runs in a read-only savepoint
    // that is rolled back afterwards, so what it did to the transaction alone (a SET LOCAL, a
    // cursor it opened) is undone as well; a statement that fails otherwise leaves the
    // transaction failed, as it would have without the probe.
    std::expected<std::optional<QueryResult>, std::string>
    execute_if_read_only(std::string_view sql, ResultLimits const& limits = {});
    // Whether the link is encrypted and with which TLS version.
    LinkSecurity link_security() const;
    // A copy of the live connection's cancel token; an empty token (send() does nothing) when
    // the connection is already gone.
    CancelToken cancel_token() const;

    // The libpq connection, for tests and benchmarks that talk to the same session.
    pg_conn* native_handle() const;

    struct Impl;

private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::postgres
