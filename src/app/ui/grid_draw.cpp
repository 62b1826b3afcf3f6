// Drawing of the results grid: header, visible rows and columns, scrollbar and border.

#include "app/display_name.hpp"
#include "app/ui/grid_columns.hpp"
#include "app/ui/results_grid.hpp"

#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace dbc::view {

namespace {

// The font size used both to draw and to measure grid text, so measured widths and heights match
// what is drawn.
constexpr float k_points = 13.0f;

// The cell's text as it is drawn in a column of `width`: cut to 57 characters and "…", then,
// except for numbers, elided to the column. Kept until the grid is reset.
ShownCell const& shown_cell(GridState& grid, ui::TextRenderer& text, Cell const& cell,
                            std::size_t row, std::size_t column, std::size_t columns,
                            double width) {
    // The cache key uses the stored row index passed in by the caller, not the display position,
    // so entries stay valid after a sort. For example, with 4 columns, row 2 and column 3 give key
    // 11.
    std::size_t const key = row * columns + column;
    if (auto it = grid.shown.find(key); it != grid.shown.end())
        return it->second;
    auto const kind = cell_kind(cell);
    // Text cells have their control characters made visible before cutting; every other kind is
    // cut from its display text.
    std::string cut = kind == CellKind::Text
                          ? cut_cell_text(visible_controls(std::get<std::string>(cell)))
                          : cut_cell_text(cell_display_text(cell));
    ShownCell entry;
    // Numbers keep their full cut text and record its measured width, so the caller can
    // right-align and clip them. Other kinds are elided to the column width less 20, which is 10
    // pixels of padding on each side.
    if (kind == CellKind::Integer || kind == CellKind::Real) {
        entry.width = text.measure(cut, k_points).width;
        entry.text = std::move(cut);
    } else {
        entry.text = text.elide_to_width(cut, k_points, width - 20.0);
    }
    return grid.shown.emplace(key, std::move(entry)).first->second;
}

} // namespace

// Nothing is drawn for an empty rect. Any pending fit is applied first, then the background is
// filled. A result without columns shows a message and stops. Otherwise the header and rows are
// drawn inside a clip layer, and the scrollbar and border are drawn after that layer ends.
void draw_grid(GridState& grid, ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
               WorkspacePalette const& palette, QueryResult const& result) {
    auto const& c = theme.colors;
    ui::Rect const r = grid.rect;
    if (r.is_empty())
        return;
    // The fit must run before the widths below are read, so a fitted column draws at its new width
    // in this same frame.
    apply_fit_request(grid, result, text);
    scene.fill_rect(r, palette.header_ground);
    if (result.columns.empty()) {
        // returns_rows separates a row-returning query that has no columns from a statement that
        // returns nothing.
        std::string_view const message =
            result.returns_rows ? "Query returned no columns." : "Statement executed.";
        text.draw_text(scene, message, 14.0f, {r.x0 + 16.0, r.y0 + 16.0}, c.text_secondary);
        return;
    }

    // Bounded by the widths as well, so grid.widths is never indexed past its end.
    std::size_t const columns = std::min(result.columns.size(), grid.widths.size());
    std::size_t const visible = visible_rows(grid);
    double const total = total_width(grid);
    double const text_height = text.measure("Ag", k_points).height;
    // Placeholders read on every band they can sit on: the panel, a stripe and the hover.
    ui::Color const muted =
        readable_on(palette.muted, over(palette.hover, palette.header_ground), c.text_primary);
    // Null and number text inside the selection get their own colors, chosen against the selection
    // ground as it is blended over the panel.
    ui::Color const selected_ground = over(palette.selection, palette.header_ground);
    ui::Color const selected_muted = readable_on(palette.muted, selected_ground, c.text_primary);
    ui::Color const selected_number = readable_on(palette.tinted, selected_ground, c.text_primary);
    // The selection is clamped to the result with a page of 1; every row below tests against this
    // range.
    auto const selected =
        selected_range(grid.selection, {result.rows.size(), result.columns.size(), 1});
    {
        // Everything up to the end of this block is clipped to the grid rect.
        ui::LayerGuard clip(scene, r);
        scene.fill_rect({r.x0, r.y0, r.x1, r.y0 + grid.header_height}, palette.shade);
        // Column divider lines stop at the last visible row, or at the grid's bottom if that comes
        // first.
        double const bottom_y = std::min(
            r.y0 + grid.header_height + grid.row_height * static_cast<double>(visible), r.y1);
        // The right end of the last column in view coordinates, capped at the grid's right edge;
        // row bands and the header edge stop here.
        double const right_x = std::min(r.x0 - grid.scroll_x + total, r.x1);

        // The columns that show: [first_col, end_col) starting at first_x.
        double first_x = r.x0 - grid.scroll_x;
        std::size_t first_col = 0;
        // Skips the columns that end left of the view. For example, with scroll_x 150 and widths
        // 100 and 120, column 0 ends at x0 - 50 and is skipped, so drawing starts at column 1 with
        // first_x at x0 - 50.
        while (first_col < columns && first_x + grid.widths[first_col] < r.x0)
            first_x += grid.widths[first_col++];

        double const label_y = r.y0 + (grid.header_height - text_height) * 0.5;
        double x = first_x;
        std::size_t end_col = first_col;
        // Every column starting at or before the right edge is drawn, including a last column that
        // shows only in part; end_col then bounds the row loops.
        for (; end_col < columns && x <= r.x1; ++end_col) {
            double const w = grid.widths[end_col];
            std::string const name = visible_name(result.columns[end_col]);
            // The sorted column's label uses isolated_name and adds an arrow for the sort
            // direction.
            std::string label = grid.sort_column == end_col
                                    ? fmt::format("{}{}", isolated_name(result.columns[end_col]),
                                                  grid.ascending ? " ▲" : " ▼")
                                    : name;
            text.draw_text(scene, label, k_points, {x + 10.0, label_y}, c.text_primary, w - 20.0);
            scene.line({x + w, r.y0}, {x + w, bottom_y}, 1.0, palette.line, ui::LineCap::Butt);
            x += w;
        }
        double const edge_y = r.y0 + grid.header_height;
        scene.line({r.x0, edge_y}, {right_x, edge_y}, 1.5,
                   ui::surface::edge_on(theme, palette.shade), ui::LineCap::Butt);

        // d is the display position; drawing stops at the first position that has no stored row in
        // the result.
        for (std::size_t i = 0; i < visible; ++i) {
            std::size_t const d = grid.first_row + i;
            if (d >= grid.order.size() || grid.order[d] >= result.rows.size())
                break;
            std::size_t const row_index = grid.order[d];
            RowView const row = result.rows[row_index];
            double const y = r.y0 + grid.header_height + static_cast<double>(i) * grid.row_height;
            ui::Rect const band{r.x0, y, right_x, y + grid.row_height};
            // Hover takes precedence over striping. Stripes follow the display position, so they
            // stay in place when the rows are sorted.
            if (grid.hovered_row == d)
                scene.fill_rect(band, palette.hover);
            else if (d % 2 == 1)
                scene.fill_rect(band, palette.faint);
            bool const row_selected =
                selected && d >= selected->first_row && d <= selected->last_row;
            // The selection fill covers only the cells that are both in view and inside the
            // selected columns.
            if (row_selected) {
                double sx = first_x;
                for (std::size_t col = first_col; col < end_col; ++col) {
                    double const w = grid.widths[col];
                    if (col >= selected->first_column && col <= selected->last_column)
                        scene.fill_rect({sx, y, sx + w, y + grid.row_height}, palette.selection);
                    sx += w;
                }
            }
            double const ty = y + (grid.row_height - text_height) * 0.5;
            double cx = first_x;
            for (std::size_t col = first_col; col < end_col; ++col) {
                double const w = grid.widths[col];
                // A row shorter than the column count leaves its remaining cells blank.
                if (col < row.size()) {
                    Cell const& cell = row[col];
                    ShownCell const& shown =
                        shown_cell(grid, text, cell, row_index, col, columns, w);
                    auto const kind = cell_kind(cell);
                    ui::Color color = c.text_primary;
                    double tx = cx + 10.0;
                    bool const in_selection = row_selected && col >= selected->first_column &&
                                              col <= selected->last_column;
                    if (kind == CellKind::Null) {
                        color = in_selection ? selected_muted : muted;
                    } else if (kind == CellKind::Integer || kind == CellKind::Real) {
                        color = in_selection ? selected_number : palette.tinted;
                        // Numbers are right-aligned within 10 pixels of padding, but never start
                        // left of the left padding. For example, with w = 80 and a text width of
                        // 100, cx + 80 - 10 - 100 = cx - 30, so the text starts at cx + 10 and is
                        // clipped on the right.
                        tx = std::max(cx + 10.0, cx + w - 10.0 - shown.width);
                    }
                    // Numbers are never elided; one wider than its cell is clipped to it.
                    std::optional<ui::LayerGuard> clip;
                    if (shown.width > w - 20.0)
                        clip.emplace(scene, ui::Rect{cx, y, cx + w, y + grid.row_height});
                    if (!shown.text.empty())
                        scene.text(ui::TextRun{shown.text, ui::Font{k_points}, {tx, ty}, color});
                }
                cx += w;
            }
        }
    }

    // The scrollbar shows only when the grid scrolls by more than half a pixel. The thumb is the
    // view's share of the total width, at least 8%, and it moves in proportion to scroll_x. For
    // example, with a view of 400 and a total of 1000 the thumb is 160 wide; at the full scroll it
    // sits at x0 + 240.
    double const max_x = max_scroll_x(grid);
    if (max_x > 0.5) {
        double const view = r.width();
        ui::Rect const track{r.x0, r.y1 - 4.0, r.x1, r.y1 - 1.0};
        scene.fill_rounded_rect(track, track.capped_radius(1.5), palette.faint);
        double const thumb_w = view * std::clamp(view / total, 0.08, 1.0);
        double const thumb_x = r.x0 + (view - thumb_w) * grid.scroll_x / max_x;
        ui::Rect const thumb{thumb_x, track.y0, thumb_x + thumb_w, track.y1};
        scene.fill_rounded_rect(thumb, thumb.capped_radius(1.5), c.text_secondary);
    }
    // Inset by half a pixel so the 1-pixel border falls on whole pixels.
    scene.stroke_rounded_rect(r.inset(0.5), 0.0, 1.0, palette.line);
}

} // namespace dbc::view
