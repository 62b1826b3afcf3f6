#include "app/ui/grid_input.hpp"

#include "app/db_client_app.hpp"

namespace dbc::view {

namespace {

struct TabGrid {
    GridState& state;
    QueryResult const& result;
};

// The grid's rectangle is the one of its last draw, the same its hit tests use; a grid not
// drawn yet takes its region of the layout.
std::optional<TabGrid> current_grid(DbClientApp& app) {
    auto& s = app.session;
    if (s.profiles.empty())
        return std::nullopt;
    auto take = [](GridState& grid, QueryResult const& result, ui::Rect const& region) {
        if (grid.rect.is_empty())
            grid.rect = region;
        return TabGrid{grid, result};
    };
    if (s.result_tab == ResultTab::Query && s.query_result)
        return take(app.query_grid, *s.query_result, app.layout.layout.query_grid);
    if (s.result_tab == ResultTab::Data && s.table_rows)
        return take(app.data_grid, *s.table_rows, app.layout.layout.data_grid);
    return std::nullopt;
}

} // namespace

void grid_pointer_moved(DbClientApp& app, ui::Point p) {
    if (auto g = current_grid(app))
        hover_grid(g->state, p, g->result.rows.size());
}

void grid_pointer_left(DbClientApp& app) {
    app.query_grid.hovered_row.reset();
    app.data_grid.hovered_row.reset();
}

bool grid_contains(DbClientApp const& app, ui::Point p) {
    auto g = current_grid(const_cast<DbClientApp&>(app));
    return g && g->state.rect.contains(p);
}

void grid_scroll_rows(DbClientApp& app, long long delta) {
    if (auto g = current_grid(app))
        scroll_grid_rows(g->state, delta, g->result.rows.size());
}

void grid_scroll_horizontally(DbClientApp& app, double delta) {
    if (auto g = current_grid(app))
        scroll_grid_x(g->state, delta);
}

bool grid_header_click(DbClientApp& app, ui::Point p) {
    auto g = current_grid(app);
    if (!g)
        return false;
    auto const column = grid_header_hit(g->state, p);
    if (!column)
        return false;
    sort_grid_by(g->state, g->result, *column);
    return true;
}

} // namespace dbc::view
