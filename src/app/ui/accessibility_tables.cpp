/*
 * Builds the accessibility subtree of a results grid and the ids used to address its headers and
 * current cell. result_table reads either the query result or the data rows shown, together with
 * that grid's GridState. It first emits a "Columns" row of ColumnHeader nodes placed where they
 * are drawn. It then emits one TableRow for each visible row, in display order, holding a
 * TableCell per value, with every bound clipped to the grid's rectangle. parse_column_header_id
 * reverses column_header_id, so a header action can find its column.
 */
#include "app/ui/accessibility_tables.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/queries.hpp"
#include "app/ui/workspace_draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

namespace dbc::view {

using ui::a11y::AccessNode;
using ui::a11y::Role;

namespace {

// The query grid maps to k_query_results_id; every other grid maps to the table rows id. Both
// built ids and parsed ids hang off this prefix.
char const* table_id(ResultGrid grid) {
    return grid == ResultGrid::Query ? k_query_results_id : k_table_rows_id;
}

// grid.order is trusted only when it has exactly one entry per stored row. An order of any other
// length, such as one left from an earlier result, falls back to the identity order 0..n-1.
std::vector<std::size_t> display_order(GridState const& grid, QueryResult const& result) {
    if (grid.order.size() == result.rows.size())
        return grid.order;
    std::vector<std::size_t> order(result.rows.size());
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// Whether the grid drew the cell shorter than its value (cut to 57 characters or elided to the
// column, both ending in "…"), as the texts it last drew say.
bool shown_cut(GridState const& grid, std::size_t stored_row, std::size_t column,
               std::size_t columns, Cell const& cell) {
    // shown is keyed by stored_row * columns + column: with 5 columns, row 2 column 3 is key 13. A
    // cell counts as cut only when the drawn text ends in "…" and either the value is not a string
    // or the drawn text differs from visible_controls of it. A value that itself ends in "…" and
    // fit whole is therefore not reported as cut.
    auto const it = grid.shown.find(stored_row * columns + column);
    if (it == grid.shown.end() || !it->second.text.ends_with("…"))
        return false;
    auto const* text = std::get_if<std::string>(&cell);
    return !text || it->second.text != visible_controls(*text);
}

} // namespace

std::string column_header_id(ResultGrid grid, std::size_t column) {
    return fmt::format("{}.column:{}", table_id(grid), column);
}

// A current cell with no row is written as row 0, so the id always has both numbers.
std::string current_cell_id(ResultGrid grid, CurrentCell const& cell) {
    return fmt::format("{}.cell:{}:{}", table_id(grid), cell.row.value_or(0), cell.column);
}

std::optional<std::size_t> parse_column_header_id(ResultGrid grid, std::string_view id) {
    std::string const prefix = fmt::format("{}.column:", table_id(grid));
    if (!id.starts_with(prefix))
        return std::nullopt;
    id.remove_prefix(prefix.size());
    // Only 1 to 9 decimal digits are accepted, which keeps the value below 10^9 so the
    // accumulation cannot overflow. A suffix of "12" gives 12, while "", "-1", " 3" or a tenth
    // digit give nothing.
    if (id.empty() || id.size() > 9)
        return std::nullopt;
    std::size_t value = 0;
    for (char c : id) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// For the query grid, session.query_result is dereferenced unchecked, so this must only be called
// while a query result exists. When the grid's tab is not the current one, rect is empty: nodes
// then get no bounds and no data rows are emitted, and only the header row remains.
AccessNode result_table(DbClientApp const& app, ResultGrid grid) {
    auto const& session = app.session;
    bool const query = grid == ResultGrid::Query;
    QueryResult const& result = query ? *session.query_result : data_rows_shown(session).rows;
    GridState const& state = query ? app.query_grid : app.data_grid;
    bool const shown = session.result_tab == (query ? ResultTab::Query : ResultTab::Data);
    ui::Rect const rect = shown ? state.rect : ui::Rect{};

    std::vector<AccessNode> rows;
    std::vector<AccessNode> headers;
    ui::Rect const header_rect =
        rect.is_empty() ? ui::Rect{}
                        : ui::Rect{rect.x0, rect.y0, rect.x1, rect.y0 + state.header_height};
    // Each header sits where it is drawn and clicked, so a pointer can be taken to it.
    double header_x = rect.x0 - state.scroll_x;
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        double const w = c < state.widths.size() ? state.widths[c] : 120.0;
        AccessNode header =
            AccessNode(Role::ColumnHeader, visible_name(result.columns[c]))
                .with_id(column_header_id(grid, c))
                .with_position(static_cast<int>(c) + 1, static_cast<int>(result.columns.size()));
        if (!header_rect.is_empty())
            header.bounds =
                ui::Rect{header_x, header_rect.y0, header_x + w, header_rect.y1}.intersect(
                    header_rect);
        header_x += w;
        if (state.sort_column == c)
            header.hint = state.ascending ? "Sorted ascending" : "Sorted descending";
        headers.push_back(std::move(header));
    }
    rows.push_back(AccessNode(Role::TableRow, "Columns")
                       .with_bounds(header_rect)
                       .with_children(std::move(headers)));

    if (!rect.is_empty()) {
        auto const order = display_order(state, result);
        auto const visible = visible_rows(state);
        auto const selected =
            selected_range(state.selection, {result.rows.size(), result.columns.size(), 1});
        // d is the display index (first_row + r). The loop stops at the first display index past
        // the order, or one whose stored row no longer exists, so a short result yields fewer rows
        // than fit.
        for (std::size_t r = 0; r < visible; ++r) {
            std::size_t const d = state.first_row + r;
            if (d >= order.size() || order[d] >= result.rows.size())
                break;
            RowView const row = result.rows[order[d]];
            // Rows stack below the header strip at a fixed row_height, so row r's top is y0 +
            // header_height + r * row_height.
            double const y =
                rect.y0 + state.header_height + static_cast<double>(r) * state.row_height;
            std::vector<AccessNode> cells;
            double x = rect.x0 - state.scroll_x;
            for (std::size_t c = 0; c < row.size(); ++c) {
                double const w = c < state.widths.size() ? state.widths[c] : 120.0;
                AccessNode cell(Role::TableCell, cell_display_text(row[c]));
                if (c < result.columns.size())
                    cell.hint = visible_name(result.columns[c]);
                // The cut, staged and row-state notes are appended only when the cell has a
                // column-name hint, so cells beyond result.columns stay bare.
                if (cell.hint && shown_cut(state, order[d], c, result.columns.size(), row[c]))
                    *cell.hint += " · cut; Enter shows the whole value";
                if (std::string const staged =
                        query ? std::string() : data_cell_state(app, order[d], c);
                    cell.hint && !staged.empty())
                    *cell.hint += " · " + staged;
                // A screen reader speaks the focused cell, not its row: a cell says what will
                // happen to its whole row.
                if (std::string const row_state =
                        query ? std::string() : data_row_state(app, order[d]);
                    cell.hint && !row_state.empty() && row_state != "edited")
                    *cell.hint += " · " + row_state;
                // Only the current cell carries an id, the one current_cell_id builds, so an
                // action can address exactly that cell.
                if (state.current.row == d && state.current.column == c)
                    cell.id = current_cell_id(grid, state.current);
                // The selection is resolved against this result's row and column counts;
                // containment is tested with the display index d, not the stored row.
                cell.flags.selected = selected && selected->contains(d, c);
                cell.bounds = ui::Rect{x, y, x + w, y + state.row_height}.intersect(rect);
                x += w;
                cells.push_back(std::move(cell));
            }
            // The row's name carries the full row state, including "edited", which the cell hints
            // leave out.
            std::string const staged = query ? std::string() : data_row_state(app, order[d]);
            rows.push_back(
                AccessNode(Role::TableRow, staged.empty()
                                               ? fmt::format("Row {}", d + 1)
                                               : fmt::format("Row {}, {}", d + 1, staged))
                    .with_bounds({rect.x0, y, rect.x1, y + state.row_height})
                    .with_position(static_cast<int>(d) + 1, static_cast<int>(order.size()))
                    .with_children(std::move(cells)));
        }
    }

    std::string value;
    std::string label;
    std::optional<std::string> hint;
    // The table's value summarises the whole result: result_summary for a query, or "schema.table:
    // N rows" for data, where N counts the rows held in the shown data and not only the visible
    // ones.
    if (query) {
        label = "Query results";
        value = result_summary(result);
    } else {
        label = "Table rows";
        value = session.selected_table
                    ? fmt::format("{}.{}: {} rows", session.selected_table->schema,
                                  session.selected_table->table, result.rows.size())
                    : fmt::format("{} rows", result.rows.size());
        // What the strip above the rows says: the relation and the range of rows shown.
        hint = data_strip_text(session);
    }
    AccessNode table = AccessNode(Role::Table, std::move(label));
    table.hint = std::move(hint);
    return std::move(table)
        .with_id(table_id(grid))
        .with_value(std::move(value))
        .with_bounds(rect)
        .with_children(std::move(rows));
}

} // namespace dbc::view
