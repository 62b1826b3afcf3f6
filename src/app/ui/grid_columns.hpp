#pragma once

// Column widths of the results grid set by hand: dragging a header's right edge, and fitting a
// column to the texts it shows (a double click on the edge, or the grid's menu). A fit measures
// the header and the rows that are visible, so a long value further down does not widen the
// column until it is scrolled into view.

#include "app/ui/results_grid.hpp"

#include <optional>

namespace dbc::view {

inline constexpr double k_min_column_width = 40.0;
inline constexpr double k_max_column_width = 2000.0;
// How near a header's right edge (each side, in pixels) a press takes the edge.
inline constexpr double k_edge_reach = 4.0;

// The column whose right edge in the header row is within k_edge_reach of `pointer`.
std::optional<std::size_t> grid_edge_hit(GridState const& grid, ui::Point pointer);
// Sets a column's width, kept within [k_min_column_width, k_max_column_width]; the texts shown
// for the old width are dropped and the horizontal scroll is kept within the new total.
void set_column_width(GridState& grid, std::size_t column, double width);
// The width that shows the column's header and its visible cells whole (as drawn: cut values
// to their 57 characters and "…"), within the bounds.
double fit_column_width(GridState const& grid, QueryResult const& result, ui::TextRenderer& text,
                        std::size_t column);
// Carries out a pending fit_request (at draw time, where text is measured).
void apply_fit_request(GridState& grid, QueryResult const& result, ui::TextRenderer& text);

} // namespace dbc::view
