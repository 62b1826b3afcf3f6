/*
 * Builds and carries out the results grid's context menu. k_items lists each choice with its label
 * and id: open pushes them in order, and take_choice maps the chosen item's id back to a choice.
 * grid_menu_press and open_grid_menu_at_current open the menu for the shown grid. apply_grid_menu
 * later takes the choice, then copies in the matching format or requests a column fit, and returns
 * focus to the grid.
 */
#include "app/ui/grid_menu.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/grid_copy.hpp"
#include "app/ui/results_grid.hpp"

#include <string_view>

namespace dbc::view {

namespace {

struct Item {
    GridMenu::Choice choice;
    char const* label;
    char const* id;
};

// Menu order follows this table, and the ids are what take_choice matches against.
constexpr Item k_items[] = {
    {GridMenu::Choice::Copy, "Copy", "db.grid-menu.copy"},
    {GridMenu::Choice::CopyWithHeaders, "Copy with headers", "db.grid-menu.copy-with-headers"},
    {GridMenu::Choice::CopyCsv, "Copy as CSV", "db.grid-menu.copy-csv"},
    {GridMenu::Choice::CopyJson, "Copy as JSON", "db.grid-menu.copy-json"},
    {GridMenu::Choice::CopyInsert, "Copy as SQL INSERT", "db.grid-menu.copy-insert"},
    {GridMenu::Choice::CopyMarkdown, "Copy as Markdown", "db.grid-menu.copy-markdown"},
    {GridMenu::Choice::CopyColumnNames, "Copy column names", "db.grid-menu.copy-column-names"},
    {GridMenu::Choice::FitColumn, "Fit column width", "db.grid-menu.fit-column"},
};

// Like the copy code's pairing of grid and result, plus the focus stop that gives the grid the
// keyboard.
struct TabGrid {
    GridState& grid;
    QueryResult const& result;
    std::string_view stop;
};

std::optional<TabGrid> shown_grid(DbClientApp& app) {
    auto& s = app.session;
    if (s.profiles.empty())
        return std::nullopt;
    if (s.result_tab == ResultTab::Query && s.query_result)
        return TabGrid{app.query_grid, *s.query_result, k_query_results_stop};
    if (s.result_tab == ResultTab::Data && s.table_rows)
        return TabGrid{app.data_grid, data_rows_shown(s).rows, k_table_rows_stop};
    return std::nullopt;
}

std::size_t selected_columns(GridState const& grid, QueryResult const& result) {
    auto const range = copy_range(grid, result);
    // When there is nothing to copy, 1 is returned, so the menu shows the singular label.
    return range ? range->columns() : 1;
}

} // namespace

GridMenu::GridMenu() : m_menu(k_id) {}

void GridMenu::open(ui::Rect const& anchor, ui::Rect const& bounds, std::size_t columns) {
    // Rebuilt on every open so the column-name label matches the current selection.
    m_menu = ui::ContextMenu(k_id);
    for (auto const& item : k_items) {
        if (item.choice == Choice::CopyColumnNames && columns == 1)
            m_menu.push("Copy column name", item.id);
        else
            m_menu.push(item.label, item.id);
    }
    m_menu.open_anchored(anchor, bounds);
    m_menu.focus_first_action();
}

std::optional<GridMenu::Choice> GridMenu::take_choice() {
    auto const chosen = m_menu.take_chosen();
    // An index beyond the items, or an id not in k_items, yields no choice.
    if (!chosen || *chosen >= m_menu.item_count())
        return std::nullopt;
    std::string_view const id = m_menu.item_id(*chosen);
    for (auto const& item : k_items)
        if (id == item.id)
            return item.choice;
    return std::nullopt;
}

bool grid_menu_press(DbClientApp& app, ui::Point pointer) {
    auto g = shown_grid(app);
    if (!g || !g->grid.rect.contains(pointer))
        return false;
    auto const cell = grid_cell_hit(g->grid, pointer, g->result.rows.size());
    if (!cell)
        return false;
    focus_stop(app, g->stop);
    GridExtent const extent{g->result.rows.size(), g->result.columns.size(), 1};
    auto const range = selected_range(g->grid.selection, extent);
    // On a row, the cell must lie inside the selected rectangle. On the header row, which has no
    // row index, its column must lie within the selected columns.
    bool const inside = cell->row ? range && range->contains(*cell->row, cell->column)
                                  : range && cell->column >= range->first_column &&
                                        cell->column <= range->last_column;
    // Outside the selection, it is replaced by the clicked cell. On the header row, follow_current
    // clears it instead.
    if (!inside) {
        CurrentCell const before = g->grid.current;
        g->grid.current = *cell;
        follow_current(g->grid.selection, before, *cell, false);
    }
    ui::Rect const at{pointer.x, pointer.y, pointer.x + 1.0, pointer.y + 1.0};
    app.grid_menu.open(at, app.layout.layout.window, selected_columns(g->grid, g->result));
    return true;
}

bool open_grid_menu_at_current(DbClientApp& app) {
    auto g = shown_grid(app);
    if (!g)
        return false;
    // Opens at the current cell's rect, or at the whole grid when that rect is not available.
    ui::Rect const anchor = current_cell_rect(g->grid).value_or(g->grid.rect);
    app.grid_menu.open(anchor, app.layout.layout.window, selected_columns(g->grid, g->result));
    return true;
}

void apply_grid_menu(DbClientApp& app) {
    // The choice is taken first, so it is used up even when no grid is shown anymore.
    auto const choice = app.grid_menu.take_choice();
    if (!choice)
        return;
    auto g = shown_grid(app);
    if (!g)
        return;
    switch (*choice) {
    case GridMenu::Choice::Copy:
        // Plain Copy is the only copy item without a header row.
        copy_from_grid(app, ClipFormat::Tabs, ClipHeader::Without);
        break;
    case GridMenu::Choice::CopyWithHeaders:
        copy_from_grid(app, ClipFormat::Tabs, ClipHeader::With);
        break;
    case GridMenu::Choice::CopyCsv:
        copy_from_grid(app, ClipFormat::Csv, ClipHeader::With);
        break;
    case GridMenu::Choice::CopyJson:
        copy_from_grid(app, ClipFormat::Json, ClipHeader::With);
        break;
    case GridMenu::Choice::CopyInsert:
        copy_from_grid(app, ClipFormat::SqlInsert, ClipHeader::With);
        break;
    case GridMenu::Choice::CopyMarkdown:
        copy_from_grid(app, ClipFormat::Markdown, ClipHeader::With);
        break;
    case GridMenu::Choice::CopyColumnNames:
        copy_from_grid(app, ClipFormat::ColumnNames, ClipHeader::With);
        break;
    case GridMenu::Choice::FitColumn:
        // Only recorded here; draw_grid applies it through apply_fit_request on the next draw.
        g->grid.fit_request = g->grid.current.column;
        break;
    }
    // The grid had the keyboard before the menu; it has it again.
    focus_stop(app, g->stop);
}

} // namespace dbc::view
