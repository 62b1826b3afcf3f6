#include "app/ui/grid_input.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/results_grid.hpp"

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
        return TabGrid{app.data_grid, *s.table_rows};
    return std::nullopt;
}

} // namespace

void grid_pointer_moved(DbClientApp& app, ui::Point pointer) {
    if (auto g = current_grid(app))
        hover_grid(g->state, pointer, g->result.rows.size());
}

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

bool grid_header_click(DbClientApp& app, ui::Point pointer) {
    auto g = current_grid(app);
    if (!g)
        return false;
    auto const column = grid_header_hit(g->state, pointer);
    if (!column)
        return false;
    // The Data tab sorts the whole relation on the server; the Query tab sorts its result.
    if (&g->state == &app.data_grid)
        sort_data_by(app.session, *column);
    else
        sort_grid_by(g->state, g->result, *column);
    g->state.current = CurrentCell{std::nullopt, *column};
    return true;
}

bool grid_focus_click(DbClientApp& app, ui::Point pointer) {
    auto g = current_grid(app);
    if (!g)
        return false;
    auto const cell = grid_cell_hit(g->state, pointer, g->result.rows.size());
    if (!cell)
        return false;
    bool const query = &g->state == &app.query_grid;
    if (!focus_stop(app, query ? k_query_results_stop : k_table_rows_stop))
        return false;
    g->state.current = *cell;
    return true;
}

} // namespace dbc::view
