/*
 * Implements the display text, weight and capping of result cells, the per-result budget that
 * decides whether another row may be kept, delivery of rows to a sink or into the result, and a
 * monotonic stopwatch. A budget's counters grow only when a row is accepted; a rejected row leaves
 * them unchanged. deliver_row then hands the accepted row to the sink, counting it in
 * streamed_rows, or appends it to the result's rows. Cell weights from cell_weight feed the
 * budget's weight total.
 */
#include "engines/result.hpp"

#include "engines/real_text.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace dbc {

namespace {

// Lets std::visit take one lambda for each Cell alternative.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    // Sums saturate at the uint64 maximum instead of wrapping, so a huge total still compares
    // greater than the limits.
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<std::uint64_t>::max();
    return sum;
}

} // namespace

// shortest_real_text(3.0) is "3", which becomes "3.0"; "1e+15" is left as it is because it
// contains 'e', and NaN and the infinities are left as they are because they are not finite.
std::string format_real(double value) {
    std::string text = shortest_real_text(value);
    // A real that prints as a whole number keeps one decimal, so it reads as a real.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string cell_display_text(Cell const& cell) {
    // A Bytes cell shows only its size, such as «12 bytes», and never any content.
    return std::visit(
        Overloaded{
            [](CellNull) -> std::string { return "NULL"; },
            [](std::int64_t v) -> std::string { return fmt::format("{}", v); },
            [](double v) -> std::string { return format_real(v); },
            [](std::string const& v) -> std::string { return v; },
            [](CellBytes b) -> std::string { return fmt::format("«{} bytes»", b.size); },
        },
        cell);
}

std::uint64_t cell_weight(Cell const& cell) {
    // Null and Bytes cost nothing because no text is held for them; a Text cell counts bytes, not
    // characters.
    return std::visit(Overloaded{
                          [](CellNull) -> std::uint64_t { return 0; },
                          [](std::int64_t) -> std::uint64_t { return 8; },
                          [](double) -> std::uint64_t { return 8; },
                          [](std::string const& v) -> std::uint64_t { return v.size(); },
                          [](CellBytes) -> std::uint64_t { return 0; },
                      },
                      cell);
}

std::string cap_text(std::string text) {
    if (text.size() <= MaxCellText)
        return text;
    // If a 3-byte character starts at byte 16383, text[16384] is a continuation byte, so end backs
    // up to 16383 and the whole character is dropped.
    std::size_t end = MaxCellText;
    // Step back over continuation bytes so the prefix ends on a character boundary.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    text += "… [truncated]";
    return text;
}

// For UTF-8 input, cap_text keeps at least MaxCellText-3 bytes and adds a 15-byte marker, so a cut
// text is longer than MaxCellText. Checking the length means a short text that merely ends with
// the marker is not taken as cut.
bool text_was_cut(std::string_view text) {
    return text.size() > MaxCellText && text.ends_with("… [truncated]");
}

ColumnKind column_kind(QueryResult const& result, std::size_t index) {
    // An index past column_kinds reads as Text, and so does every index when the engine gave no
    // kinds.
    return index < result.column_kinds.size() ? result.column_kinds[index] : ColumnKind::Text;
}

bool ResultBudget::try_accept(Row const& row) {
    std::uint64_t row_weight = 0;
    for (auto const& cell : row)
        row_weight = saturating_add(row_weight, cell_weight(cell));
    return try_accept(row.size(), row_weight);
}

bool ResultBudget::try_accept(std::uint64_t row_cells, std::uint64_t row_weight) {
    std::uint64_t const cells = saturating_add(m_cells, row_cells);
    std::uint64_t const weight = saturating_add(m_weight, row_weight);
    // When a sink takes the rows, m_holds_rows is false and the cell and weight caps are skipped.
    // The totals are still counted, so cells() and weight() report them.
    if (m_holds_rows && (cells > max_cells || weight > max_weight))
        return false;
    m_cells = cells;
    m_weight = weight;
    ++m_rows;
    return true;
}

bool deliver_row(QueryResult& result, ResultLimits const& limits, Row&& row) {
    // A streamed row is counted in streamed_rows even when the sink then answers false.
    if (limits.sink) {
        ++result.streamed_rows;
        return limits.sink->row(std::move(row));
    }
    result.rows.push_back(std::move(row));
    return true;
}

// Uses the steady clock, so changes to the wall clock do not change the elapsed time.
Stopwatch::Stopwatch()
    : m_start_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count()) {}

double Stopwatch::elapsed_ms() const {
    std::int64_t const now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
    std::int64_t const delta = now_ns - m_start_ns;
    // Splitting into whole seconds and a nanosecond remainder keeps precision that converting a
    // large nanosecond count straight to double would lose.
    double const seconds = static_cast<double>(delta / 1'000'000'000);
    double const nanos = static_cast<double>(delta % 1'000'000'000);
    return (seconds + nanos / 1e9) * 1000.0;
}

} // namespace dbc
