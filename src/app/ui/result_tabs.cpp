/*
 * Keeps a script's results as tabs. Each slot holds a label, the result's generation and, while
 * not shown, its result and grid state; the shown tab's result and grid live in the caller's
 * variables, passed by reference. adopt appends the just-accepted result as the shown tab, park
 * moves the shown result and grid back into its slot, and show parks and then moves another slot's
 * contents out. The grid's rectangle and row metrics stay with the window through every swap.
 */
#include "app/ui/result_tabs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <utility>

namespace dbc::view {

std::string result_tab_label(std::size_t number, QueryResult const& result) {
    // Streamed rows count too: 200 held, 800 streamed and truncated give "Result 2 · 1000 rows+".
    // A result without rows shows affected_rows, or 0 when unset.
    if (result.returns_rows)
        return fmt::format("Result {} · {} rows{}", number,
                           result.rows.size() + result.streamed_rows, result.truncated ? "+" : "");
    return fmt::format("Result {} · {} rows affected", number, result.affected_rows.value_or(0));
}

void ResultTabs::clear() {
    m_slots.clear();
    m_shown.reset();
    tab_rects.clear();
    hovered.reset();
    focused = false;
}

void ResultTabs::adopt(std::string label, std::uint64_t generation) {
    assert(!m_shown && "the shown result is put away before another is adopted");
    // The slot's result and grid stay empty because the session and window hold them while this
    // tab is shown.
    m_slots.push_back(Slot{std::move(label), generation, std::nullopt, {}});
    m_shown = m_slots.size() - 1;
}

void ResultTabs::park(std::optional<QueryResult>& result, GridState& grid) {
    if (!m_shown)
        return;
    Slot& slot = m_slots[*m_shown];
    slot.result = std::exchange(result, std::nullopt);
    // The grid's rectangle and metrics belong to the window, not to the result.
    ui::Rect const rect = grid.rect;
    double const header = grid.header_height;
    double const row = grid.row_height;
    // After the exchange grid is default-constructed; the window's rectangle and metrics saved
    // above are written back.
    slot.grid = std::exchange(grid, GridState{});
    grid.rect = rect;
    grid.header_height = header;
    grid.row_height = row;
    m_shown.reset();
}

void ResultTabs::show(std::size_t i, std::optional<QueryResult>& result, GridState& grid,
                      std::uint64_t& generation) {
    // An out-of-range index or the tab already shown does nothing, so it is neither parked nor
    // reloaded.
    if (i >= m_slots.size() || m_shown == i)
        return;
    park(result, grid);
    Slot& slot = m_slots[i];
    ui::Rect const rect = grid.rect;
    double const header = grid.header_height;
    double const row = grid.row_height;
    result = std::exchange(slot.result, std::nullopt);
    grid = std::exchange(slot.grid, GridState{});
    grid.rect = rect;
    grid.header_height = header;
    grid.row_height = row;
    // The caller's generation now names this tab's result.
    generation = slot.generation;
    m_shown = i;
}

double result_strip_height(double h12) {
    // E.g. h12 = 14 gives 28; h12 = 20 gives 32.
    return std::max(28.0, h12 + 12.0);
}

} // namespace dbc::view
