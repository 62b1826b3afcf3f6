#pragma once

// A sortable grid over one query result: column widths, ordering, hover, scrolling and
// drawing. The Query and Data tabs each keep one. The grid draws only the rows and columns
// that fall inside its rectangle, and keeps the texts it showed so a frame that shows the
// same cells again measures nothing.

#include "app/ui/current_cell.hpp"
#include "app/ui/grid_selection.hpp"
#include "app/ui/workspace_palette.hpp"
#include "engines/result.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dbc::view {

// A cell's text as drawn in its column: cut, elided, and its measured width.
struct ShownCell {
    std::string text;
    double width = 0.0;
};

struct GridState {
    // Which result the state was reset for (a generation counter of the session).
    std::optional<std::uint64_t> generation;
    std::vector<double> widths;
    // Row indexes in display order.
    std::vector<std::size_t> order;
    std::optional<std::size_t> sort_column;
    bool ascending = true;
    // The rows arrive sorted by the server (the Data tab): the header shows the sort column and
    // direction, and the order stays the stored one.
    bool server_order = false;
    std::size_t first_row = 0;
    double scroll_x = 0.0;
    // Display index of the row under the pointer.
    std::optional<std::size_t> hovered_row;
    // Where the keyboard stands; a new result starts it on its first row.
    CurrentCell current;
    // The selected cells; a new result selects its first cell.
    GridSelection selection;
    // A press on a cell is held: moving the pointer grows the selection until the release.
    bool selecting = false;
    // A header edge is held: moving the pointer sets the column's width (grid_columns.hpp).
    struct ColumnDrag {
        std::size_t column = 0;
        double start_x = 0.0;
        double start_width = 0.0;
    };
    std::optional<ColumnDrag> resizing;
    // A column to fit to its visible texts at the next draw, where the text is measured.
    std::optional<std::size_t> fit_request;
    // Where the grid is drawn, from the workspace layout.
    ui::Rect rect;
    double header_height = 30.0; // max(30, h13 + 12)
    double row_height = 26.0;    // max(26, h13 + 8)
    // Shown texts by (row index × column count + column), valid for the current widths.
    std::unordered_map<std::size_t, ShownCell> shown;
};

// Measures the widths, resets scrolling and rebuilds the order (the sort column stays).
void reset_grid(GridState& grid, QueryResult const& result, ui::TextRenderer& text,
                std::uint64_t generation);
// Resets when the generation is not the one the grid was reset for.
void ensure_grid(GridState& grid, QueryResult const& result, ui::TextRenderer& text,
                 std::uint64_t generation);
// The result grew in place (its next page arrived): the new rows join the order, which is
// sorted again when the grid sorts by a column. Widths, scrolling and selection stay.
void ensure_grid_rows(GridState& grid, QueryResult const& result);
// header_height and row_height from the height of "Ag" at 13 pt.
void set_grid_metrics(GridState& grid, double h13);

// Three-way comparison of two rows in `column` by the grid's rules, before the direction:
// missing cell first, then null, then numbers as doubles (NaN equal to anything), else the
// lower-cased display texts byte by byte.
int compare_rows(Row const& a, Row const& b, std::size_t column);
// order := stored order, then stably sorted by the sort column when there is one.
void rebuild_order(GridState& grid, QueryResult const& result);
// The same column again flips the direction; a new one sorts ascending.
void sort_grid_by(GridState& grid, QueryResult const& result, std::size_t column);

std::size_t visible_rows(GridState const& grid);
double total_width(GridState const& grid);
double max_scroll_x(GridState const& grid);
std::size_t max_first_row(GridState const& grid, std::size_t row_count);

void scroll_grid_rows(GridState& grid, long long delta, std::size_t row_count);
void scroll_grid_x(GridState& grid, double delta);
void hover_grid(GridState& grid, ui::Point pointer, std::size_t row_count);
std::optional<std::size_t> grid_header_hit(GridState const& grid, ui::Point pointer);
// The cell under `pointer` (the header row included), if any.
std::optional<CurrentCell> grid_cell_hit(GridState const& grid, ui::Point pointer,
                                         std::size_t row_count);
// The current cell's rectangle where it is drawn, clipped to the grid; none when scrolled away.
std::optional<ui::Rect> current_cell_rect(GridState const& grid);
// Scrolls just enough to show the current cell (its row below the header, its column whole
// when it fits).
void reveal_current_cell(GridState& grid, std::size_t row_count);

// "{57 characters}…" for texts over 60 characters, else the text.
std::string cut_cell_text(std::string text);

// The text with its line breaks, tabs and other control characters drawn as visible signs: a
// line break (LF, CR LF, CR, U+2028, U+2029) as ↵, a tab as ⇥, the other C0 characters and DEL
// as their control pictures (␀ … ␟, ␡), C1 characters as U+FFFD. Only for drawing: copies and
// exports keep the real characters.
std::string visible_controls(std::string_view text);

void draw_grid(GridState& grid, ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
               WorkspacePalette const& palette, QueryResult const& result);

} // namespace dbc::view
