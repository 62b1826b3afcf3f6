#pragma once

#include "engines/engine.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dbc::mysql {

// The options a connection was opened with and the server's id of that connection: enough to
// open a second connection and send "KILL QUERY {id}". Usable from any thread.
class KillTarget {
public:
    struct State;
    explicit KillTarget(std::shared_ptr<State const> state) : m_state(std::move(state)) {}

    // Opens a connection with the same options and kills the running query. Blocks until the
    // server answered or the connect timeout passed; every failure is ignored. While a
    // kill_query() of this target (or of a copy of it) still waits, another one returns at once.
    void kill_query() const;
    // A kill_query() of this target waits for the server now.
    bool in_flight() const;
    // The server's id of the connection whose query would be killed.
    std::uint32_t connection_id() const;

private:
    std::shared_ptr<State const> m_state;
};

// How long the row counts of one catalog listing may keep the server busy. A count stopped by
// either limit leaves that table's row_count absent.
struct CountLimits {
    std::chrono::milliseconds per_count{2000};
    std::chrono::milliseconds per_listing{5000};
};

class Connection {
public:
    // Connects over TCP with a 10 s connect timeout, using TLS as the profile's TLS mode says.
    // On failure `need` (when given) says whether a password was missing or refused.
    static std::expected<Connection, std::string> open(ConnectionProfile const& profile,
                                                       PasswordNeed* need = nullptr);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // The current database as one schema, read with one query per kind of record.
    std::expected<Catalog, std::string> list_catalog();
    std::expected<Catalog, std::string> list_catalog(CountLimits limits);
    // The same records read table by table with prepared statements, with unlimited counts:
    // the plain form the bulk listing is checked and measured against.
    std::expected<Catalog, std::string> list_catalog_per_table();
    // The names-first listing: tables and views with TABLE_ROWS as the estimate (InnoDB's is a
    // sample), no columns, keys, indexes or counts.
    std::expected<Catalog, std::string> list_relations();
    // Everything list_catalog lists except the counts.
    std::expected<Catalog, std::string> list_details();
    // The same for these relations alone; relations no longer there are left out.
    std::expected<Catalog, std::string> list_details(std::span<RelationRef const> only);
    // Exact counts of tables of the current database, as list_catalog takes them.
    BatchCounts count_relations(std::span<RelationRef const> relations, CountBatchLimits limits);

    std::expected<QueryResult, std::string> execute(std::string_view sql,
                                                    ResultLimits const& limits = {});
    // One statement with its parameters ($n, ?) bound to `parameters` in order; the values
    // never become SQL text. A Bytes cell is refused: only its length is known.
    std::expected<QueryResult, std::string> execute(std::string_view sql,
                                                    std::span<Cell const> parameters,
                                                    ResultLimits const& limits = {});
    // The reason when the connection no longer reaches the server (KILL, a restart, the network
    // broke); nothing while it does. Between statements only; no round trip.
    std::optional<std::string> connection_lost();
    // As the server reported it with its last answer; no round trip.
    TransactionState transaction_state();
    // Where the last failed execute's error lies (the quote and line of a syntax error), as a
    // byte offset into the SQL it was given; nothing when it succeeded or named no position.
    std::optional<std::size_t> error_offset() const;
    KillTarget kill_target() const;
    // Whether the link is encrypted and with which TLS version.
    LinkSecurity link_security() const;

    struct Impl;

private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::mysql
