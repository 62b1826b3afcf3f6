#pragma once

// The SQLite engine: database files named by path or SQLite URI, and the in-memory sample
// database. Worker thread only, except for InterruptHandle.

#include "engines/engine.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace dbc::sqlite {

// A shared, lock-protected reference to a connection's database handle, aimed at the next
// execute() after it was taken. Usable from any thread; the connection clears it when it closes,
// after which interrupt() does nothing.
class InterruptHandle {
public:
    struct State;
    InterruptHandle(std::shared_ptr<State> state, std::uint64_t execution)
        : m_state(std::move(state)), m_execution(execution) {}

    // Stops the execute() this handle is aimed at: at once when it runs, or as soon as it starts
    // when it has not started yet (SQLite itself forgets an interrupt that arrives while no
    // statement runs). Whatever else the connection runs at that moment, such as a catalog
    // listing, is interrupted too. A later execute() is never affected.
    void interrupt() const;

private:
    std::shared_ptr<State> m_state;
    std::uint64_t m_execution = 0;
};

// How long the row counts of one catalog listing may take. A count that runs past its limit is
// interrupted and its table's row_count stays absent; once the listing's budget is spent, the
// remaining tables are not counted.
struct CountLimits {
    std::chrono::milliseconds per_count{2000};
    std::chrono::milliseconds per_listing{5000};
};

class Connection {
public:
    // Opens profile.file_path (a path or a SQLite URI) read-write, creating it when missing.
    static std::expected<Connection, std::string> open(ConnectionProfile const& profile);
    // The in-memory sample database with its schema and data.
    static std::expected<Connection, std::string> open_sample();

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    std::expected<Catalog, std::string> list_catalog();
    // The names-first listing: tables and views of "main", with the row count sqlite_stat1
    // holds (after ANALYZE) as the estimate, no columns, keys, indexes or counts.
    std::expected<Catalog, std::string> list_relations();
    // Everything list_catalog lists except the counts.
    std::expected<Catalog, std::string> list_details();
    // The same for these relations alone; relations no longer there are left out.
    std::expected<Catalog, std::string> list_details(std::span<RelationRef const> only);
    // Exact counts of tables of "main", as list_catalog takes them, within the limits.
    BatchCounts count_relations(std::span<RelationRef const> relations, CountBatchLimits limits);
    std::expected<QueryResult, std::string> execute(std::string_view sql,
                                                    ResultLimits const& limits = {});
    // True unless SQLite's prepared statement says it is read-only (sqlite3_stmt_readonly; a
    // text of comments only is read-only). Nothing runs. A statement that cannot be prepared
    // for an error in its text counts as read-only: execute() reports that error and runs
    // nothing; any other failure to prepare counts as writing.
    bool writes(std::string_view sql);
    // One statement with its "?" parameters bound to `parameters` in order (a Bytes cell is
    // refused: only its length is known).
    std::expected<QueryResult, std::string> execute(std::string_view sql,
                                                    std::span<Cell const> parameters,
                                                    ResultLimits const& limits = {});
    // Where the last failed execute's error lies (sqlite3_error_offset), as a byte offset into
    // the SQL it was given; nothing when it succeeded or SQLite named no position.
    std::optional<std::size_t> error_offset() const;
    InterruptHandle interrupt_handle() const;
    // Open while the connection is out of autocommit mode (a BEGIN or a SAVEPOINT holds it).
    TransactionState transaction_state() const;

    void set_count_limits(CountLimits limits);

    struct Impl;

private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::sqlite
