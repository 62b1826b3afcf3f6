/*
 * Routes pointer input to the grid of the current tab. current_grid pairs the query grid or the
 * data grid with its result and gives none when there is nothing to act on. A press on a cell sets
 * `selecting`, drags then extend the selection, and grid_button_released clears selecting and any
 * column resize on both grids. A press on a header edge stores a ColumnDrag, or a fit request on a
 * double click, and grid_edge_dragged resizes the column from it.
 */
#include "app/ui/grid_input.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/grid_columns.hpp"
#include "app/ui/results_grid.hpp"

#include <algorithm>

namespace dbc::view {

namespace {

// The grid of the current tab and the result it shows.
struct TabGrid {
    GridState& state;
    QueryResult const& result;
};

std::optional<TabGrid> current_grid(DbClientApp& app) {
    auto& s = app.session;
    if (s.profiles.empty())
        return std::nullopt;
    if (s.result_tab == ResultTab::Query && s.query_result)
        return TabGrid{app.query_grid, *s.query_result};
    if (s.result_tab == ResultTab::Data && s.table_rows)
        return TabGrid{app.data_grid, data_rows_shown(s).rows};
    return std::nullopt;
}

} // namespace

void grid_pointer_moved(DbClientApp& app, ui::Point pointer) {
    if (auto g = current_grid(app))
        hover_grid(g->state, pointer, g->result.rows.size());
}

// Both grids are cleared, whichever tab is shown.
void grid_pointer_left(DbClientApp& app) {
    app.query_grid.hovered_row.reset();
    app.data_grid.hovered_row.reset();
}

bool grid_contains(DbClientApp& app, ui::Point pointer) {
    auto g = current_grid(app);
    return g && g->state.rect.contains(pointer);
}

void grid_scroll_rows(DbClientApp& app, long long delta) {
    if (auto g = current_grid(app))
        scroll_grid_rows(g->state, delta, g->result.rows.size());
}

void grid_scroll_horizontally(DbClientApp& app, double delta) {
    if (auto g = current_grid(app))
        scroll_grid_x(g->state, delta);
}

// With the shortcut modifier, the click focuses the grid and selects the whole column; adding
// Shift spans from the anchor's column. Without it, the column is sorted. In both cases the
// current cell moves to the header row at that column.
bool grid_header_click(DbClientApp& app, ui::Point pointer, ui::Modifiers modifiers) {
    auto g = current_grid(app);
    if (!g)
        return false;
    auto const column = grid_header_hit(g->state, pointer);
    if (!column)
        return false;
    auto& grid = g->state;
    if (modifiers.shortcut()) {
        // Which grid this is, decided by identity, picks the focus stop.
        bool const query = &grid == &app.query_grid;
        focus_stop(app, query ? k_query_results_stop : k_table_rows_stop);
        std::size_t from = *column;
        if (modifiers.shift && grid.selection.anchor)
            from = grid.selection.anchor->column;
        select_columns(grid.selection, from, *column, g->result.rows.size());
        grid.current = CurrentCell{std::nullopt, *column};
        return true;
    }
    // The Data tab sorts the whole relation on the server; the Query tab sorts its result.
    if (&grid == &app.data_grid)
        sort_data_by(app.session, *column);
    else
        sort_grid_by(grid, g->result, *column);
    grid.current = CurrentCell{std::nullopt, *column};
    return true;
}

// The click is refused, and the current cell left unchanged, when the grid cannot take focus. A
// header hit, which has no row, moves the current cell without changing the selection or starting
// a drag.
bool grid_focus_click(DbClientApp& app, ui::Point pointer, ui::Modifiers modifiers) {
    auto g = current_grid(app);
    if (!g)
        return false;
    auto const cell = grid_cell_hit(g->state, pointer, g->result.rows.size());
    if (!cell)
        return false;
    bool const query = &g->state == &app.query_grid;
    if (!focus_stop(app, query ? k_query_results_stop : k_table_rows_stop))
        return false;
    auto& grid = g->state;
    CurrentCell const before = grid.current;
    grid.current = *cell;
    if (cell->row) {
        follow_current(grid.selection, before, *cell, modifiers.shift);
        grid.selecting = true;
    }
    return true;
}

bool grid_pointer_dragged(DbClientApp& app, ui::Point pointer) {
    auto g = current_grid(app);
    if (!g || !g->state.selecting)
        return false;
    auto& grid = g->state;
    std::size_t const rows = g->result.rows.size();
    // With no rows or no columns there is nothing to select, but the press still counts as held.
    if (rows == 0 || grid.widths.empty())
        return true;
    // Past the top or bottom edge the rows scroll one at a time, so a drag reaches any row.
    ui::Rect const& r = grid.rect;
    double const top = r.y0 + grid.header_height;
    if (pointer.y < top)
        scroll_grid_rows(grid, -1, rows);
    else if (pointer.y >= r.y1)
        scroll_grid_rows(grid, 1, rows);
    // The pointer is clamped into the body of the grid so the hit test lands on a cell or on empty
    // space within it.
    ui::Point const inside{std::clamp(pointer.x, r.x0, r.x1 - 1.0),
                           std::clamp(pointer.y, top, r.y1 - 1.0)};
    auto cell = grid_cell_hit(grid, inside, rows);
    if (!cell) {
        // Below the last row or right of the last column: the nearest cell.
        std::size_t const visible = std::max<std::size_t>(1, visible_rows(grid));
        // The last row on screen. For example, with first_row 10, 20 visible rows and 25 rows in
        // all, this is min(24, 29) = 24.
        std::size_t const last_shown = std::min(rows - 1, grid.first_row + visible - 1);
        auto const column = grid_cell_hit(grid, {inside.x, top}, rows);
        // The column is taken from a hit at the header's height; when nothing is hit there, the
        // last column is used.
        cell = CurrentCell{last_shown, column ? column->column : grid.widths.size() - 1};
    }
    if (!cell->row)
        cell->row = grid.first_row;
    CurrentCell const before = grid.current;
    grid.current = *cell;
    // Shift is forced on, so the anchor set by the press stays and only the end follows the
    // pointer.
    follow_current(grid.selection, before, *cell, true);
    return true;
}

bool grid_button_released(DbClientApp& app) {
    // Read before the flags are cleared, to report whether a press was held.
    bool const held = grid_selecting(app);
    for (GridState* grid : {&app.query_grid, &app.data_grid}) {
        grid->selecting = false;
        grid->resizing.reset();
    }
    return held;
}

bool grid_selecting(DbClientApp const& app) {
    return app.query_grid.selecting || app.data_grid.selecting || app.query_grid.resizing ||
           app.data_grid.resizing;
}

bool grid_edge_press(DbClientApp& app, ui::ButtonEvent const& button) {
    if (!button.pressed || button.button != ui::PointerButton::Primary)
        return false;
    auto g = current_grid(app);
    if (!g)
        return false;
    ui::Point const p = button.logical();
    auto const column = grid_edge_hit(g->state, p);
    if (!column)
        return false;
    auto& grid = g->state;
    // A double click replaces any drag with a fit request. A single press records the starting x
    // and width for grid_edge_dragged.
    if (button.click_count >= 2) {
        grid.resizing.reset();
        grid.fit_request = *column;
        return true;
    }
    grid.resizing = GridState::ColumnDrag{*column, p.x, grid.widths[*column]};
    return true;
}

bool grid_edge_dragged(DbClientApp& app, ui::Point pointer) {
    for (GridState* grid : {&app.query_grid, &app.data_grid}) {
        if (!grid->resizing)
            continue;
        auto const drag = *grid->resizing;
        // The width is the starting width plus the pointer's travel. For example, a start width of
        // 120 at x 300 with the pointer now at 340 gives 160.
        set_column_width(*grid, drag.column, drag.start_width + (pointer.x - drag.start_x));
        return true;
    }
    return false;
}

bool grid_over_edge(DbClientApp const& app, ui::Point pointer) {
    auto const& s = app.session;
    // A held resize counts as over an edge wherever the pointer is.
    if (app.query_grid.resizing || app.data_grid.resizing)
        return true;
    if (s.profiles.empty())
        return false;
    if (s.result_tab == ResultTab::Query && s.query_result)
        return grid_edge_hit(app.query_grid, pointer).has_value();
    if (s.result_tab == ResultTab::Data && s.table_rows)
        return grid_edge_hit(app.data_grid, pointer).has_value();
    return false;
}

} // namespace dbc::view
