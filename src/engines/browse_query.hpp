#pragma once

// The Data tab's statements, written whole from a plain description of the page wanted: the
// relation, the server-side sort, the user's filter, quick filters and where the page starts.
// Every value (quick filter values, the keys a page starts after) travels as a bound parameter;
// only identifiers (quoted) and the user's own filter (checked, parenthesised) are SQL text.
//
// Order: the sort column, then the key columns in the same direction; with no sort, the key
// ascending; with neither, no ORDER BY (the server's order, as offset paging always had). NULLs
// sort as each engine sorts them by default, and the keyset conditions follow the same rule:
// PostgreSQL holds NULL above every value, SQLite and MySQL below.

#include "engines/engine.hpp"
#include "engines/result.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

enum class SortDirection : std::uint8_t { Ascending, Descending };

struct BrowseSort {
    std::string column;
    SortDirection direction = SortDirection::Ascending;

    friend bool operator==(BrowseSort const&, BrowseSort const&) = default;
};

// "{column} = {value}", the value bound as typed text.
struct QuickFilter {
    std::string column;
    std::string value;

    friend bool operator==(QuickFilter const&, QuickFilter const&) = default;
};

enum class PageFrom : std::uint8_t {
    // LIMIT limit OFFSET offset in the order.
    Offset,
    // The `limit` rows that follow `anchor` in the order.
    After,
    // The `limit` rows that come before `anchor`, fetched in the reverse order and turned back.
    Before,
    // The last `limit` rows, fetched in the reverse order and turned back.
    End,
};

struct BrowseSpec {
    std::string schema;
    std::string table;
    std::optional<BrowseSort> sort;
    // The relation's primary key columns in key order; empty without one.
    std::vector<std::string> key;
    // SQLite: a table without a primary key is paged by its rowid, selected as a leading
    // column that the page leaves out.
    bool rowid_key = false;
    // The user's condition as typed; empty for none.
    std::string filter;
    std::vector<QuickFilter> quick_filters;
    std::uint64_t limit = 100;
    std::uint64_t offset = 0;
    PageFrom from = PageFrom::Offset;
    // After and Before: the order values (order_columns) of the row the page starts after or
    // ends before.
    std::vector<Cell> anchor;
    // Also count the rows the filters leave.
    bool count = false;

    friend bool operator==(BrowseSpec const&, BrowseSpec const&) = default;
};

struct BoundStatement {
    std::string sql;
    std::vector<Cell> parameters;
};

struct BrowsePlan {
    BoundStatement page;
    std::optional<BoundStatement> count;
    // The page was read in the reverse order: its rows are turned back before they are shown.
    bool reverse_rows = false;
    // Leading result columns that are not shown (SQLite's rowid).
    std::size_t hidden_columns = 0;
};

// The names whose values order the rows: the sort column, then the key ("rowid" for SQLite's
// rowid); empty when the order is not total (no key), and keyset paging is then unavailable.
std::vector<std::string> order_columns(BrowseSpec const& spec);

// Whether a filter can be sent as the condition of a WHERE clause without changing the
// statement's shape, and passes the confirmation check; the text says why not. Empty or blank
// text is no filter and passes.
std::expected<void, std::string> check_filter(std::string_view filter, EngineKind dialect);

// The page statement (and the count, when asked) for the dialect; fails with check_filter's
// text, or when After/Before lack an anchor of order_columns' length or a value that can be
// bound.
std::expected<BrowsePlan, std::string> plan_browse(EngineKind dialect, BrowseSpec const& spec);

// A value read from a page that can be bound to find the same row again: not a binary value
// (only its length is kept) and not a text cut for display.
bool can_anchor(Cell const& cell);

} // namespace dbc
