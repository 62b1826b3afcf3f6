/*
 * Turns the cells shown on the current tab's results grid into clipboard text. shown_grid picks
 * the query grid or the data grid together with the result it shows. copy_range chooses the
 * selection, or else the current cell. grid_block wraps that rectangle as a CellBlock whose cell
 * callback reads rows through the grid's display order. clip_text formats the block, using
 * insert_target for the table name in INSERT statements, and copy_from_grid puts the text on the
 * clipboard.
 */
#include "app/ui/grid_copy.hpp"

#include "app/db_client_app.hpp"
#include "platform/ui/clipboard.hpp"

#include <fmt/format.h>

namespace dbc::view {

namespace {

// Row and column counts come from the result; the visible row count is raised to at least 1 so the
// extent never has a zero page.
GridExtent extent_of(GridState const& grid, QueryResult const& result) {
    return {result.rows.size(), result.columns.size(),
            std::max<std::size_t>(1, visible_rows(grid))};
}

// The grid the current tab shows and its result; `data` is true on the Data tab so insert_target
// can name the browsed table.
struct TabGrid {
    GridState const& grid;
    QueryResult const& result;
    bool data;
};

// None when there are no profiles, when another tab is showing, or when the tab has no result yet;
// the Data tab's rows come from data_rows_shown on the session.
std::optional<TabGrid> shown_grid(DbClientApp const& app) {
    auto const& s = app.session;
    if (s.profiles.empty())
        return std::nullopt;
    if (s.result_tab == ResultTab::Query && s.query_result)
        return TabGrid{app.query_grid, *s.query_result, false};
    if (s.result_tab == ResultTab::Data && s.table_rows)
        return TabGrid{app.data_grid, data_rows_shown(s).rows, true};
    return std::nullopt;
}

// Quoting follows the active profile's engine, falling back to Sqlite when active_index is past
// the profiles. On the Data tab with a selected table the target is schema.table with each part
// quoted on its own; otherwise it is a quoted "result".
ClipInsertTarget insert_target(DbClientApp const& app, bool data) {
    auto const& s = app.session;
    EngineKind const engine =
        s.active_index < s.profiles.size() ? s.profiles[s.active_index].engine : EngineKind::Sqlite;
    QuoteStyle const quote = quote_style_for(engine);
    if (data && s.selected_table)
        return {fmt::format("{}.{}", quote_identifier(s.selected_table->schema, quote),
                            quote_identifier(s.selected_table->table, quote)),
                quote};
    return {quote_identifier("result", quote), quote};
}

} // namespace

// The selection wins and is clamped to the extent by selected_range. Otherwise the current cell is
// clamped, and a current cell on the header row (no row) or a grid with no columns gives nothing.
std::optional<CellRange> copy_range(GridState const& grid, QueryResult const& result) {
    GridExtent const extent = extent_of(grid, result);
    if (auto range = selected_range(grid.selection, extent))
        return range;
    CurrentCell const cell = clamp_cell(grid.current, extent);
    if (!cell.row || extent.columns == 0)
        return std::nullopt;
    return CellRange{*cell.row, *cell.row, cell.column, cell.column};
}

// The block lists the range's column names and kinds, and row_count is the range's height. Row r
// of the block is display row first_row + r, mapped through grid.order to a stored row. For
// example, with first_row 3 and order {5, 2, 7, 0}, r = 0 reads stored row 0. The callback holds
// grid and result by reference and range by value.
CellBlock grid_block(GridState const& grid, QueryResult const& result, CellRange const& range) {
    CellBlock block;
    block.columns.reserve(range.columns());
    for (std::size_t c = range.first_column; c <= range.last_column; ++c) {
        block.columns.push_back(result.columns[c]);
        block.kinds.push_back(column_kind(result, c));
    }
    block.row_count = range.rows();
    block.cell = [&grid, &result, range](std::size_t r, std::size_t c) -> std::optional<Cell> {
        std::size_t const d = range.first_row + r;
        // Past the end of the order, the display index is used as the stored index itself.
        std::size_t const stored = d < grid.order.size() ? grid.order[d] : d;
        // A stored index outside the result, or a column past a short row, gives an empty cell
        // instead of reading out of bounds.
        if (stored >= result.rows.size())
            return std::nullopt;
        RowView const row = result.rows[stored];
        std::size_t const column = range.first_column + c;
        return column < row.size() ? std::optional<Cell>(row[column]) : std::nullopt;
    };
    return block;
}

// A range is found first, falling back to the header's current column for ColumnNames. The block
// is then formatted with the tab's INSERT target.
std::optional<std::string> grid_copy_text(DbClientApp const& app, ClipFormat format,
                                          ClipHeader header) {
    auto const g = shown_grid(app);
    if (!g)
        return std::nullopt;
    std::optional<CellRange> range = copy_range(g->grid, g->result);
    // Column names need no rows: the header row's current column is enough.
    if (!range && format == ClipFormat::ColumnNames &&
        g->grid.current.column < g->result.columns.size())
        range = CellRange{0, 0, g->grid.current.column, g->grid.current.column};
    if (!range)
        return std::nullopt;
    CellBlock block = grid_block(g->grid, g->result, *range);
    // Only the names are wanted, so no rows are read. This also covers the header fallback range,
    // which points at row 0 even when the result has no rows.
    if (format == ClipFormat::ColumnNames)
        block.row_count = 0;
    return clip_text(block, format, header, insert_target(app, g->data));
}

// Leaves the clipboard untouched and returns false when there is nothing to copy.
bool copy_from_grid(DbClientApp& app, ClipFormat format, ClipHeader header) {
    auto const text = grid_copy_text(app, format, header);
    if (!text)
        return false;
    ui::set_clipboard_text(*text);
    return true;
}

} // namespace dbc::view
