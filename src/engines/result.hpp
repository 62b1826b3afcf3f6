#pragma once

// Query results, display cells and the limits every result obeys.

#include "engines/result_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dbc {

inline CellKind cell_kind(Cell const& cell) {
    return static_cast<CellKind>(cell.index());
}

// "NULL", decimal integers, the real formatting rule, the text itself, "«{} bytes»".
std::string cell_display_text(Cell const& cell);
// Text: its length in bytes; Integer and Real: 8; Null and Bytes: 0.
std::uint64_t cell_weight(Cell const& cell);
// The shortest text that reads back to the same value (shortest_real_text: "1e-10",
// "3.141592653589793", "1e+308", "NaN", "Infinity"), with ".0" after a value that prints as a
// whole number in plain notation ("3.0", "-0.0"), as sqlite3 does, so a real never reads as an
// integer.
std::string format_real(double value);

inline constexpr std::size_t MaxCellText = 16'384;
// Texts longer than MaxCellText bytes are cut back to a character boundary and marked
// "… [truncated]"; shorter ones are returned unchanged.
std::string cap_text(std::string text);
// True for a text that cap_text cut: only a cut text is longer than MaxCellText bytes.
bool text_was_cut(std::string_view text);

// What the server says a result column holds, where that decides how its text cells are read:
// a number or a date/time sent as text (a DECIMAL, a TIME of -838:59:59) is never a formula.
enum class ColumnKind : std::uint8_t { Text = 0, Number = 1, Temporal = 2 };

struct QueryResult {
    std::optional<std::uint64_t> affected_rows;
    std::vector<std::string> columns;
    // One per column, or empty when the engine does not know (every column then reads as Text).
    std::vector<ColumnKind> column_kinds;
    ResultRows rows;
    // Rows handed to a sink instead of kept (ResultLimits::sink).
    std::uint64_t streamed_rows = 0;
    double elapsed_ms = 0.0;
    bool returns_rows = false;
    bool truncated = false;

    friend bool operator==(QueryResult const&, QueryResult const&) = default;
};

// The kind of column `index`, Text when the result does not say.
ColumnKind column_kind(QueryResult const& result, std::size_t index);

// Receives the rows of a streamed result one at a time, on the thread that executes the
// statement, instead of the result keeping them.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Once, before any row, for a statement that returns rows: its columns and column kinds.
    virtual void begin(QueryResult const& header) = 0;
    // False when the sink takes no more rows: the statement then ends as a full result does
    // (its rest is dropped or cancelled, and the connection stays usable). A sink may keep the
    // row by moving from it.
    virtual bool row(Row&& row) = 0;
};

// How many rows a statement's result takes and where they go.
struct ResultLimits {
    static constexpr std::size_t default_max_rows = 1000;
    // Rows taken before the result counts as truncated; 0 takes every row, and only a result
    // with a sink may ask for that.
    std::size_t max_rows = default_max_rows;
    // With a sink, rows are handed to it and the result keeps none (so the cell and weight
    // limits, which bound what is held, do not apply).
    RowSink* sink = nullptr;
};

// Limits of one result. Counters start at zero for each statement.
class ResultBudget {
public:
    static constexpr std::uint64_t max_cells = 100'000;
    static constexpr std::uint64_t max_weight = 8'388'608;

    ResultBudget() = default;
    explicit ResultBudget(ResultLimits const& limits)
        : m_max_rows(limits.max_rows), m_holds_rows(limits.sink == nullptr) {}

    // True once max_rows rows were accepted: another row from the server means truncation.
    bool rows_full() const { return m_max_rows != 0 && m_rows >= m_max_rows; }
    // Accepts the row when its cells and weight still fit (sums saturate); a rejected row
    // leaves the counters as they were. Rows that go to a sink always fit.
    bool try_accept(Row const& row);
    // The same for a row whose cell count and weight the caller already summed.
    bool try_accept(std::uint64_t cells, std::uint64_t weight);

    std::size_t rows() const { return m_rows; }
    std::uint64_t cells() const { return m_cells; }
    std::uint64_t weight() const { return m_weight; }

private:
    std::size_t m_max_rows = ResultLimits::default_max_rows;
    bool m_holds_rows = true;
    std::size_t m_rows = 0;
    std::uint64_t m_cells = 0;
    std::uint64_t m_weight = 0;
};

// Where an accepted row goes: to the sink when there is one, else into the result. False when
// the sink wants no more rows: the caller then stops as for a full result.
[[nodiscard]] bool deliver_row(QueryResult& result, ResultLimits const& limits, Row&& row);

// Milliseconds between two points of a monotonic clock, as (seconds + nanos / 1e9) * 1000.
class Stopwatch {
public:
    Stopwatch();
    double elapsed_ms() const;

private:
    std::int64_t m_start_ns;
};

} // namespace dbc
