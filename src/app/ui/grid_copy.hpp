#pragma once

// Copying from the results grid: the selected cells (the current cell when nothing is
// selected) as a block in display order, turned into clipboard text by clip_format.

#include "app/clip_format.hpp"
#include "app/ui/results_grid.hpp"

#include <optional>
#include <string>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// The rectangle a copy takes: the selection, else the current cell when it is on a row; none
// for an empty grid or the header row with nothing selected.
std::optional<CellRange> copy_range(GridState const& grid, QueryResult const& result);
// The block of `range` in display order, reading the result's rows through the grid's order.
// The block refers to `grid` and `result`: use it before either changes.
CellBlock grid_block(GridState const& grid, QueryResult const& result, CellRange const& range);

// The text a copy of the current tab's grid in `format` puts on the clipboard; none when there
// is nothing to copy. INSERT statements name the browsed table on the Data tab and "result"
// on the Query tab.
std::optional<std::string> grid_copy_text(DbClientApp const& app, ClipFormat format,
                                          ClipHeader header);
// Puts grid_copy_text on the clipboard and says so in the status line; false when there was
// nothing to copy. UI thread only.
bool copy_from_grid(DbClientApp& app, ClipFormat format, ClipHeader header);

} // namespace dbc::view
