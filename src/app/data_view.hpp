#pragma once

// The Data tab's view of the selected relation: its sort on the server, its filter and quick
// filters, and how the page on screen was asked for (by offset, or by the key of a row next
// to it). It belongs to one relation: selecting another one forgets it. UI thread only.

#include "app/edit/edit_stage.hpp"
#include "app/edit/staged_rows.hpp"
#include "engines/browse_query.hpp"
#include "engines/catalog.hpp"
#include "engines/result.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace dbc {

struct DbSession;

struct DataView {
    std::optional<BrowseSort> sort;
    // The condition applied, as the user typed it; empty for none.
    std::string filter;
    std::vector<QuickFilter> quick_filters;
    // The server's count of the rows the filters leave (or of all rows, counted when the
    // catalog had no count); reset whenever the filters change.
    std::optional<std::uint64_t> counted_total;
    // How the page on screen, or the one loading, was asked for.
    PageFrom from = PageFrom::Offset;
    std::vector<Cell> anchor;
    // The order values of the first and last rows on screen; empty when the relation has no
    // key (paging is then by offset).
    std::vector<Cell> first_anchor;
    std::vector<Cell> last_anchor;
    // SQLite's rowid of each row on screen, for a table without a primary key; else empty.
    std::vector<Cell> row_ids;
    // Changes to the relation's rows waiting to be applied; kept across its pages and sorts.
    EditStage stage;
    // The rows the grid shows: the page with the stage over it.
    StagedRowsCache shown;
    // Numbers the applies sent; the one whose answer is awaited (0 for none), and the key of the
    // row each of its statements changes (empty for an insert).
    std::uint64_t applies = 0;
    std::uint64_t applying = 0;
    std::vector<std::vector<Cell>> applying_keys;
    // Numbers the different pages asked for; only answers to the latest are applied (asking
    // for the same page again keeps its number, and either answer is right).
    std::uint64_t request = 0;
    std::optional<BrowseSpec> requested;
};

// The catalog's entry of the selected relation; null when none is selected or the catalog
// does not (yet) list it.
TableInfo const* selected_info(DbSession const& session);

// The rows the Data grid shows (StagedRows); only while the page's rows are loaded.
StagedRows const& data_rows_shown(DbSession const& session);

// A filter or a quick filter is applied.
bool data_filtered(DataView const& view);

// The rows the strip counts to: the server's count when the view is filtered, else the count
// the catalog or the server gave.
std::optional<std::uint64_t> data_total(DbSession const& session);

// The page statement's description for the selected relation at session.page_offset, as the
// view asks for it: its key from the catalog (SQLite's rowid for a table without one).
BrowseSpec data_browse_spec(DbSession const& session);

// Sorts by the column of the rows on screen: the same column again flips the direction, a new
// one sorts ascending. Reloads from the first page. False without rows.
bool sort_data_by(DbSession& session, std::size_t column);

// Applies a condition typed by the user (blank: no filter) after check_filter; the error text
// is what the filter box shows, and then nothing changes. Reloads from the first page.
std::expected<void, std::string> set_data_filter(DbSession& session, std::string filter);

// "{column} = {value}", the value bound as typed; a quick filter on the same column is
// replaced. An empty column list clears them. Reloads from the first page.
void set_quick_filter(DbSession& session, std::string column, std::string value);
void clear_quick_filters(DbSession& session);

// Page moves; false (and nothing is asked) when the move goes nowhere. Pages are found by the
// key of the row next to them when the relation has one, else by offset.
bool page_first(DbSession& session);
bool page_last(DbSession& session);
bool page_forward(DbSession& session);
bool page_backward(DbSession& session);
// The page that starts at row `row` (counted from 1), kept inside the rows there are.
bool go_to_row(DbSession& session, std::uint64_t row);

} // namespace dbc
