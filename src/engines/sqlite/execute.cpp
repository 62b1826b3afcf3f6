#include "engines/sqlite/sqlite_internal.hpp"
#include "engines/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace dbc::sqlite {

namespace {

constexpr std::string_view k_multiple_statements = "Multiple statements provided";

// SQLite takes the length as an int; a longer text is still far beyond its own length limit,
// which then reports it as too big.
int sql_length(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

// A preparation error is SQLite's message alone: the statement is not quoted back (a quote on
// one line loses its line breaks), its position is kept as a value instead. `base` is where
// the prepared text starts in the caller's SQL, in bytes.
std::string prepare_error(sqlite3* db, int rc, std::size_t base,
                          std::optional<std::size_t>& position) {
    if (rc == SQLITE_ERROR) {
        if (int const offset = sqlite3_error_offset(db); offset >= 0)
            position = base + static_cast<std::size_t>(offset);
    }
    return error_message(db);
}

// Errors SQLite's tokenizer and parser raise, as opposed to resolving names.
bool is_syntax_error(std::string_view message) {
    return message.starts_with("near \"") || message.starts_with("unrecognized token") ||
           message == "incomplete input";
}

// After the first statement only white space, comments and empty statements may follow. A
// syntax error there is reported as such; any other statement, even one that could not be
// prepared now (it may name a table the first one creates), means several statements.
std::expected<void, std::string> check_rest(sqlite3* db, std::string_view sql, char const* rest,
                                            std::size_t base,
                                            std::optional<std::size_t>& position) {
    char const* const end = sql.data() + sql.size();
    while (rest < end) {
        Statement next;
        char const* tail = nullptr;
        int const rc = sqlite3_prepare_v2(
            db, rest, sql_length(static_cast<std::size_t>(end - rest)), next.out(), &tail);
        if (rc != SQLITE_OK) {
            if (is_syntax_error(error_message(db)))
                return std::unexpected(prepare_error(
                    db, rc, base + static_cast<std::size_t>(rest - sql.data()), position));
            return std::unexpected(std::string(k_multiple_statements));
        }
        if (next)
            return std::unexpected(std::string(k_multiple_statements));
        if (tail == nullptr || tail <= rest)
            break;
        rest = tail;
    }
    return {};
}

} // namespace

std::uint64_t read_cell(sqlite3_stmt* stmt, int column, Row& row) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
        return 8;
    case SQLITE_FLOAT:
        row.emplace_back(sqlite3_column_double(stmt, column));
        return 8;
    case SQLITE_TEXT: {
        auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(stmt, column));
        auto const size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        std::string_view const bytes(text ? text : "", size);
        if (size <= MaxCellText && is_ascii(bytes)) {
            row.emplace_back(std::in_place_type<std::string>, bytes);
            return size;
        }
        auto const& cell = row.emplace_back(cap_text(utf8_lossy(bytes, MaxCellText)));
        return std::get<std::string>(cell).size();
    }
    case SQLITE_BLOB:
        row.emplace_back(CellBytes{static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, column))});
        return 0;
    default:
        row.emplace_back(CellNull{});
        return 0;
    }
}

std::expected<void, std::string> step_rows(sqlite3* db, sqlite3_stmt* stmt, QueryResult& result,
                                           ResultLimits const& limits) {
    int const column_count = sqlite3_column_count(stmt);
    ResultBudget budget(limits);
    while (true) {
        int const step = sqlite3_step(stmt);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return std::unexpected(error_message(db));
        if (budget.rows_full()) {
            result.truncated = true;
            break;
        }
        Row row;
        row.reserve(static_cast<std::size_t>(column_count));
        std::uint64_t weight = 0;
        for (int i = 0; i < column_count; ++i)
            weight += read_cell(stmt, i, row);
        if (!budget.try_accept(row.size(), weight)) {
            result.truncated = true;
            break;
        }
        if (!deliver_row(result, limits, std::move(row))) {
            result.truncated = true;
            break;
        }
    }
    return {};
}

namespace {

// Virtual machine steps between two looks at a pending interrupt.
constexpr int k_interrupt_check_steps = 1000;

int interrupt_requested(void* state) {
    auto const& interrupt = *static_cast<InterruptHandle::State const*>(state);
    return interrupt.interrupted_execution.load() == interrupt.execution.load() ? 1 : 0;
}

// Numbers one execute() for the interrupt path and watches for an interrupt aimed at it while
// it runs: sqlite3_interrupt alone is forgotten when it lands just before the first step.
class InterruptWatch {
public:
    InterruptWatch(sqlite3* db, InterruptHandle::State& state) : m_db(db), m_state(state) {
        {
            std::lock_guard lock(state.mutex);
            state.execution.fetch_add(1);
        }
        sqlite3_progress_handler(db, k_interrupt_check_steps, interrupt_requested, &state);
    }
    InterruptWatch(InterruptWatch const&) = delete;
    InterruptWatch& operator=(InterruptWatch const&) = delete;
    ~InterruptWatch() { sqlite3_progress_handler(m_db, 0, nullptr, nullptr); }

    bool requested() const { return interrupt_requested(&m_state) != 0; }

private:
    sqlite3* m_db;
    InterruptHandle::State& m_state;
};

} // namespace

TransactionState Connection::transaction_state() const {
    return sqlite3_get_autocommit(m_impl->db) == 0 ? TransactionState::Open
                                                   : TransactionState::None;
}

bool Connection::writes(std::string_view sql) {
    std::string_view const text = trim_space(sql);
    Statement statement;
    char const* rest = nullptr;
    int const rc = sqlite3_prepare_v2(m_impl->db, text.data(), sql_length(text.size()),
                                      statement.out(), &rest);
    if (rc != SQLITE_OK)
        return rc != SQLITE_ERROR;
    return statement && !sqlite3_stmt_readonly(statement.get());
}

std::optional<std::size_t> Connection::error_offset() const {
    return m_impl->error_offset;
}

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql,
                                                            ResultLimits const& limits) {
    std::string_view const text = trim_space(sql);
    std::size_t const base = static_cast<std::size_t>(text.data() - sql.data());
    m_impl->error_offset.reset();
    InterruptWatch const watch(m_impl->db, *m_impl->interrupt);
    if (text.empty())
        return QueryResult{};
    if (watch.requested())
        return std::unexpected(std::string(sqlite3_errstr(SQLITE_INTERRUPT)));

    sqlite3* const db = m_impl->db;
    Stopwatch const clock;
    Statement statement;
    char const* rest = nullptr;
    int const rc =
        sqlite3_prepare_v2(db, text.data(), sql_length(text.size()), statement.out(), &rest);
    if (rc != SQLITE_OK)
        return std::unexpected(prepare_error(db, rc, base, m_impl->error_offset));
    if (rest != nullptr) {
        if (auto only_one = check_rest(db, text, rest, base, m_impl->error_offset); !only_one)
            return std::unexpected(only_one.error());
    }

    QueryResult result;
    int const column_count = statement ? sqlite3_column_count(statement.get()) : 0;
    if (column_count == 0) {
        // Text holding only comments prepares to no statement; it changes nothing.
        if (statement) {
            int step = SQLITE_ROW;
            while (step == SQLITE_ROW)
                step = sqlite3_step(statement.get());
            if (step != SQLITE_DONE)
                return std::unexpected(error_message(db));
        }
        result.affected_rows = static_cast<std::uint64_t>(sqlite3_changes64(db));
        result.elapsed_ms = clock.elapsed_ms();
        return result;
    }

    sqlite3_stmt* const stmt = statement.get();
    result.returns_rows = true;
    result.columns.reserve(static_cast<std::size_t>(column_count));
    for (int i = 0; i < column_count; ++i) {
        char const* name = sqlite3_column_name(stmt, i);
        result.columns.push_back(utf8_lossy(name ? name : ""));
    }

    if (limits.sink)
        limits.sink->begin(result);
    if (auto stepped = step_rows(db, stmt, result, limits); !stepped)
        return std::unexpected(stepped.error());
    // Rows SQLite still had are discarded when the statement is reset and finalized. A
    // statement stopped early still completes there: a write with RETURNING made its changes
    // at the first step and commits now, so a deferred constraint fails at the reset, and then
    // nothing was written.
    if (result.truncated && sqlite3_reset(stmt) != SQLITE_OK)
        return std::unexpected(error_message(db));
    result.elapsed_ms = clock.elapsed_ms();
    return result;
}

} // namespace dbc::sqlite
