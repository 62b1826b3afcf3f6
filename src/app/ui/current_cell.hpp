#pragma once

// The results grid's current cell: where the keyboard stands in a grid, moved by arrows, Home,
// End and the page keys. It names a display row (an index into the grid's order, so it stays on
// the same place when the rows are sorted) or the header row, and a column. Selection and
// copying build on it. Pure state and moves; the grid scrolls to show it.

#include "platform/ui/events.hpp"

#include <cstddef>
#include <optional>

namespace dbc::view {

struct CurrentCell {
    // Display row; none for the header row, where Enter and Space sort by the column.
    std::optional<std::size_t> row;
    std::size_t column = 0;

    bool on_header() const { return !row; }
    friend bool operator==(CurrentCell const&, CurrentCell const&) = default;
};

// The grid's extent as the moves see it.
struct GridExtent {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t page = 1; // rows one Page Up / Page Down moves, at least 1
};

// The cell kept inside the grid: a column or row past the end moves to the last one; a grid
// without rows keeps the header row.
CurrentCell clamp_cell(CurrentCell cell, GridExtent const& extent);

// The cell a key moves to, or nothing when the key is not a grid move: arrows one step (Up from
// the first row reaches the header row), Home and End the first and last column (with Control,
// the first and last row), Page Up and Page Down a page of rows. A move past an edge stays at
// the edge.
std::optional<CurrentCell> move_cell(CurrentCell cell, ui::KeyEvent const& key,
                                     GridExtent const& extent);

} // namespace dbc::view
