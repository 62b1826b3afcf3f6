#pragma once

// The results grid's selection: a rectangle of display rows and columns between an anchor, the
// corner that stays while the selection grows (Shift+click, Shift+arrows, a drag), and an end,
// the corner that moves. Whole columns (Control+click on a header, Control+Space), whole rows
// (Shift+Space) and everything (Control+A) are rectangles too. Pure state; display rows are
// indexes into the grid's order, as the current cell's are.

#include "app/ui/current_cell.hpp"

#include <cstddef>
#include <optional>

namespace dbc::view {

// An inclusive rectangle of display rows and columns.
struct CellRange {
    std::size_t first_row = 0;
    std::size_t last_row = 0;
    std::size_t first_column = 0;
    std::size_t last_column = 0;

    std::size_t rows() const { return last_row - first_row + 1; }
    std::size_t columns() const { return last_column - first_column + 1; }
    bool contains(std::size_t row, std::size_t column) const {
        return row >= first_row && row <= last_row && column >= first_column &&
               column <= last_column;
    }
    friend bool operator==(CellRange const&, CellRange const&) = default;
};

// A cell of the rows (never the header row).
struct CellPoint {
    std::size_t row = 0;
    std::size_t column = 0;
    friend bool operator==(CellPoint const&, CellPoint const&) = default;
};

struct GridSelection {
    // None: nothing is selected (the header row is current, or the grid has no rows).
    std::optional<CellPoint> anchor;
    CellPoint end;

    friend bool operator==(GridSelection const&, GridSelection const&) = default;
};

// Only `cell` is selected.
void select_only(GridSelection& selection, CellPoint cell);
// The selection grows from its anchor to `cell`; without an anchor, `from` becomes it.
void extend_selection(GridSelection& selection, CellPoint from, CellPoint cell);
// Columns `first`..`last` (either order) over every row; nothing when there are no rows.
void select_columns(GridSelection& selection, std::size_t first, std::size_t last,
                    std::size_t rows);
// Rows `first`..`last` (either order) over every column; nothing when there are no columns.
void select_rows(GridSelection& selection, std::size_t first, std::size_t last,
                 std::size_t columns);
void select_all(GridSelection& selection, GridExtent const& extent);

// The selected rectangle kept inside the grid, or none when nothing is selected or the grid
// is empty.
std::optional<CellRange> selected_range(GridSelection const& selection, GridExtent const& extent);

// What the selection becomes after the current cell moved to `cell` by a key or a press: with
// Shift it grows from its anchor (the cell that was current when it had none); without, it
// is the current cell alone, or nothing on the header row.
void follow_current(GridSelection& selection, CurrentCell before, CurrentCell cell, bool shift);

} // namespace dbc::view
