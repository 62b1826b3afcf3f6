#pragma once

// What the SQLite engine's files share: the connection's parts and a statement owner.

#include "engines/sqlite/count_timer.hpp"
#include "engines/sqlite/sqlite_connection.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace dbc::sqlite {

// The database handle as the interrupt path sees it: null once the connection closed.
struct InterruptHandle::State {
    std::mutex mutex;
    sqlite3* db = nullptr;
    // Number of the execute() running or last started; written by the worker under the mutex.
    std::atomic<std::uint64_t> execution{0};
    // The execute() an interrupt was aimed at; checked when it starts and while it runs.
    std::atomic<std::uint64_t> interrupted_execution{0};
};

// Calls sqlite3_interrupt when the connection is still open.
void interrupt_state(InterruptHandle::State& state);

struct Connection::Impl {
    sqlite3* db = nullptr;
    std::shared_ptr<InterruptHandle::State> interrupt = std::make_shared<InterruptHandle::State>();
    CountLimits count_limits;
    // Where the last failed execute's error lies: a byte offset into the SQL it was given.
    std::optional<std::size_t> error_offset;
    // Started at the first catalog listing that counts rows.
    std::unique_ptr<CountTimer> count_timer;

    Impl() = default;
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;
    ~Impl();
};

// Owns a prepared statement; finalizes it when dropped.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    Statement(Statement&& other) noexcept : m_stmt(other.m_stmt) { other.m_stmt = nullptr; }
    ~Statement() { sqlite3_finalize(m_stmt); }

    sqlite3_stmt* get() const { return m_stmt; }
    sqlite3_stmt** out() { return &m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Appends the cell of the current row's `column` and returns its weight.
std::uint64_t read_cell(sqlite3_stmt* stmt, int column, Row& row);

// Steps `stmt` to its end, or until `limits` stop it (then `result.truncated`), handing each row
// to `result` or the limits' sink. SQLite's message when a step fails.
std::expected<void, std::string> step_rows(sqlite3* db, sqlite3_stmt* stmt, QueryResult& result,
                                           ResultLimits const& limits);

// SQLite's message for the last failing call on db.
std::string error_message(sqlite3* db);

// Runs a batch of statements one after another in text order, ignoring rows they produce. The
// first failing statement stops the batch with its error message.
std::expected<void, std::string> run_script(sqlite3* db, std::string_view script);

} // namespace dbc::sqlite
