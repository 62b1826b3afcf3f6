#include "app/ui/grid_input.hpp"

#include "app/db_client_app.hpp"

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

// Provisional grid geometry until the results grid publishes its own hit tests.
constexpr double k_header_height = 30.0;
constexpr double k_row_height = 26.0;

struct TabGrid {
    GridState& state;
    QueryResult const& result;
    ui::Rect rect;
};

std::optional<TabGrid> current_grid(DbClientApp& app) {
    auto& s = app.session;
    if (s.profiles.empty())
        return std::nullopt;
    if (s.result_tab == ResultTab::Query && s.query_result)
        return TabGrid{app.query_grid, *s.query_result, app.layout.layout.query_grid};
    if (s.result_tab == ResultTab::Data && s.table_rows)
        return TabGrid{app.data_grid, *s.table_rows, app.layout.layout.data_grid};
    return std::nullopt;
}

std::size_t visible_rows(TabGrid const& g) {
    double const n = std::trunc((g.rect.height() - k_header_height) / k_row_height);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace

void grid_pointer_moved(DbClientApp& app, ui::Point p) {
    auto g = current_grid(app);
    if (!g)
        return;
    g->state.hovered.reset();
    if (p.x < g->rect.x0 || p.x > g->rect.x1 || p.y < g->rect.y0 + k_header_height)
        return;
    auto const r = static_cast<std::size_t>((p.y - g->rect.y0 - k_header_height) / k_row_height);
    if (r < visible_rows(*g) && g->state.first_row + r < g->result.rows.size())
        g->state.hovered = std::pair{g->state.first_row + r, std::size_t{0}};
}

void grid_pointer_left(DbClientApp& app) {
    app.query_grid.hovered.reset();
    app.data_grid.hovered.reset();
}

bool grid_contains(DbClientApp const& app, ui::Point p) {
    auto g = current_grid(const_cast<DbClientApp&>(app));
    return g && g->rect.contains(p);
}

void grid_scroll_rows(DbClientApp& app, long long delta) {
    auto g = current_grid(app);
    if (!g)
        return;
    auto const rows = static_cast<long long>(g->result.rows.size());
    long long const max_first = std::max(0LL, rows - static_cast<long long>(visible_rows(*g)));
    g->state.first_row = static_cast<std::size_t>(
        std::clamp(static_cast<long long>(g->state.first_row) + delta, 0LL, max_first));
}

void grid_scroll_horizontally(DbClientApp& app, double delta) {
    auto g = current_grid(app);
    if (!g)
        return;
    double total = 0;
    for (double w : g->state.widths)
        total += w;
    double const max_x = std::max(0.0, total - g->rect.width());
    g->state.scroll_x = std::clamp(g->state.scroll_x + delta, 0.0, max_x);
}

bool grid_header_click(DbClientApp& app, ui::Point p) {
    auto g = current_grid(app);
    if (!g || p.y < g->rect.y0 || p.y >= g->rect.y0 + k_header_height || p.x < g->rect.x0 ||
        p.x > g->rect.x1)
        return false;
    double x = g->rect.x0 - g->state.scroll_x;
    for (std::size_t c = 0; c < g->state.widths.size(); ++c) {
        if (p.x >= x && p.x < x + g->state.widths[c]) {
            if (g->state.sort_column == c) {
                g->state.ascending = !g->state.ascending;
            } else {
                g->state.sort_column = c;
                g->state.ascending = true;
            }
            return true;
        }
        x += g->state.widths[c];
    }
    return false;
}

} // namespace dbc::view
