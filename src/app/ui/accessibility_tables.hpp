#pragma once

// The results grids as accessible tables: a header row of column headers (with the sort
// state) and the visible rows of cells, in display order, so a screen reader can read a
// result and sort it.

#include "app/session.hpp"
#include "app/ui/results_grid.hpp"
#include "platform/ui/a11y.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

enum class ResultGrid : std::uint8_t { Query, Data };

inline constexpr char const* k_query_results_id = "db.query-results";
inline constexpr char const* k_table_rows_id = "db.table-rows";

// "db.query-results" (only while a query result exists) or "db.table-rows" (while the browsed
// relation's rows exist).
ui::a11y::AccessNode result_table(DbClientApp const& app, ResultGrid grid);

// "{table id}.column:{index}", activated to sort by that column.
std::string column_header_id(ResultGrid grid, std::size_t column);
// The id of the grid's current cell: "{table id}.cell:{display row}:{column}".
std::string current_cell_id(ResultGrid grid, CurrentCell const& cell);
// The column a header id names, if it names one of this grid.
std::optional<std::size_t> parse_column_header_id(ResultGrid grid, std::string_view id);

} // namespace dbc::view
