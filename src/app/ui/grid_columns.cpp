/*
 * Sizes results grid columns by hand. grid_edge_hit finds which header edge a press is on,
 * set_column_width stores a width within bounds, drops the grid's cached display texts and clamps
 * the horizontal scroll, and fit_column_width measures the header and visible cells the way they
 * are drawn. A fit is requested by setting the grid's fit_request, and apply_fit_request carries
 * it out at draw time, where a TextRenderer is at hand.
 */
#include "app/ui/grid_columns.hpp"

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

constexpr float k_points = 13.0f;

} // namespace

std::optional<std::size_t> grid_edge_hit(GridState const& grid, ui::Point p) {
    ui::Rect const& r = grid.rect;
    // Only the header band counts, widened by the reach on both sides so the last edge can be
    // taken.
    if (p.y < r.y0 || p.y >= r.y0 + grid.header_height || p.x < r.x0 - k_edge_reach ||
        p.x > r.x1 + k_edge_reach)
        return std::nullopt;
    // Edges add up from the scrolled left side, and the first one within reach wins. With x0 0, no
    // scroll and widths 100 and 80, the edges are at 100 and 180, so a press at x 103 hits column
    // 0.
    double x = r.x0 - grid.scroll_x;
    for (std::size_t c = 0; c < grid.widths.size(); ++c) {
        x += grid.widths[c];
        if (std::abs(p.x - x) <= k_edge_reach)
            return c;
    }
    return std::nullopt;
}

void set_column_width(GridState& grid, std::size_t column, double width) {
    if (column >= grid.widths.size())
        return;
    double const w = std::clamp(width, k_min_column_width, k_max_column_width);
    // An unchanged width returns early, so the cached texts are not dropped for nothing.
    if (w == grid.widths[column])
        return;
    grid.widths[column] = w;
    grid.shown.clear();
    // A narrower column shrinks the total width, so the scroll is pulled back within the new
    // maximum.
    grid.scroll_x = std::clamp(grid.scroll_x, 0.0, max_scroll_x(grid));
}

double fit_column_width(GridState const& grid, QueryResult const& result, ui::TextRenderer& text,
                        std::size_t column) {
    if (column >= result.columns.size())
        return k_min_column_width;
    // As reset_grid measures a header: its name and room for the sort mark.
    double widest = text.measure(result.columns[column], k_points).width + 36.0;
    std::size_t const visible = visible_rows(grid);
    for (std::size_t i = 0; i < visible; ++i) {
        std::size_t const d = grid.first_row + i;
        // d is a display position; order maps it to the stored row when the grid is sorted,
        // otherwise the position is the row.
        std::size_t const stored = d < grid.order.size() ? grid.order[d] : d;
        if (stored >= result.rows.size())
            break;
        RowView const row = result.rows[stored];
        if (column >= row.size())
            continue;
        Cell const& cell = row[column];
        // Text cells have their control characters made visible before cutting, and 20 pixels are
        // added for the cell's padding.
        std::string const shown = cell_kind(cell) == CellKind::Text
                                      ? cut_cell_text(visible_controls(std::get<std::string>(cell)))
                                      : cut_cell_text(cell_display_text(cell));
        widest = std::max(widest, text.measure(shown, k_points).width + 20.0);
    }
    return std::clamp(std::ceil(widest), k_min_column_width, k_max_column_width);
}

void apply_fit_request(GridState& grid, QueryResult const& result, ui::TextRenderer& text) {
    if (!grid.fit_request)
        return;
    std::size_t const column = *grid.fit_request;
    // Cleared before the width is set so that each request runs once.
    grid.fit_request.reset();
    set_column_width(grid, column, fit_column_width(grid, result, text, column));
}

} // namespace dbc::view
