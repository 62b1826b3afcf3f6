/*
 * Keeps a grid selection as an anchor cell and an end cell, where an empty anchor means nothing is
 * selected. The select functions set both corners, extend_selection and follow_current move the
 * end while keeping an existing anchor, and selected_range turns the pair into an ordered
 * rectangle clamped to the grid.
 */
#include "app/ui/grid_selection.hpp"

#include <algorithm>

namespace dbc::view {

void select_only(GridSelection& selection, CellPoint cell) {
    selection.anchor = cell;
    selection.end = cell;
}

void extend_selection(GridSelection& selection, CellPoint from, CellPoint cell) {
    if (!selection.anchor)
        selection.anchor = from;
    selection.end = cell;
}

// Spans every row from the first to the last row; with no rows the selection is cleared.
void select_columns(GridSelection& selection, std::size_t first, std::size_t last,
                    std::size_t rows) {
    if (rows == 0) {
        selection.anchor.reset();
        return;
    }
    selection.anchor = CellPoint{0, first};
    selection.end = CellPoint{rows - 1, last};
}

void select_rows(GridSelection& selection, std::size_t first, std::size_t last,
                 std::size_t columns) {
    if (columns == 0) {
        selection.anchor.reset();
        return;
    }
    selection.anchor = CellPoint{first, 0};
    selection.end = CellPoint{last, columns - 1};
}

void select_all(GridSelection& selection, GridExtent const& extent) {
    if (extent.rows == 0 || extent.columns == 0) {
        selection.anchor.reset();
        return;
    }
    selection.anchor = CellPoint{0, 0};
    selection.end = CellPoint{extent.rows - 1, extent.columns - 1};
}

// Orders the corners and clamps them to the extent. For example, anchor (5, 3) and end (2, 7) in a
// grid of 4 rows and 6 columns give rows 2 to 3 and columns 3 to 5.
std::optional<CellRange> selected_range(GridSelection const& selection, GridExtent const& extent) {
    if (!selection.anchor || extent.rows == 0 || extent.columns == 0)
        return std::nullopt;
    auto const row = [&](std::size_t r) { return std::min(r, extent.rows - 1); };
    auto const column = [&](std::size_t c) { return std::min(c, extent.columns - 1); };
    CellPoint const a = *selection.anchor;
    CellPoint const e = selection.end;
    return CellRange{
        .first_row = row(std::min(a.row, e.row)),
        .last_row = row(std::max(a.row, e.row)),
        .first_column = column(std::min(a.column, e.column)),
        .last_column = column(std::max(a.column, e.column)),
    };
}

// Without Shift, a cell on a row becomes the whole selection and a header cell clears it. With
// Shift, an existing anchor is kept, or `before` becomes the anchor.
void follow_current(GridSelection& selection, CurrentCell before, CurrentCell cell, bool shift) {
    if (!shift) {
        if (cell.row)
            select_only(selection, {*cell.row, cell.column});
        else
            selection.anchor.reset();
        return;
    }
    // A selection grows over rows only: the header row counts as the first row.
    CellPoint const to{cell.row.value_or(0), cell.column};
    CellPoint const from{before.row.value_or(0), before.column};
    extend_selection(selection, from, to);
}

} // namespace dbc::view
