/*
 * Derives the Data tab's page requests from the session. data_browse_spec combines the selected
 * relation's catalog entry, the view's sort and filters, and the page offset and anchor into one
 * BrowseSpec. Each sort, filter and paging call edits the DataView fields that spec reads, then
 * calls request_rows. Sort and filter changes return to offset zero. Paging reuses the first or
 * last row's key values when there are any, else moves by page_size.
 */
#include "app/data_view.hpp"

#include "app/session.hpp"
#include "engines/text.hpp"

#include <algorithm>

namespace dbc {

TableInfo const* selected_info(DbSession const& session) {
    if (!session.selected_table)
        return nullptr;
    // A linear scan matching both schema and table name. The pointer returned points into
    // session.catalog, so set_catalog's replacement invalidates it.
    for (auto const& schema : session.catalog) {
        if (schema.name != session.selected_table->schema)
            continue;
        for (auto const& table : schema.tables)
            if (table.name == session.selected_table->table)
                return &table;
    }
    return nullptr;
}

namespace {

// Back to the first page of the view as it now stands, and ask for it.
void reload_from_start(DbSession& session) {
    // Offset zero with a cleared anchor makes the next spec a plain first-page request, whatever
    // paging mode came before.
    session.page_offset = 0;
    session.data_view.from = PageFrom::Offset;
    session.data_view.anchor.clear();
    request_rows(session);
}

bool has_key(DbSession const& session) {
    // Paging from the end without a known total is possible only when the spec yields order
    // columns; page_last branches on this.
    return !order_columns(data_browse_spec(session)).empty();
}

} // namespace

StagedRows const& data_rows_shown(DbSession const& session) {
    DataView const& view = session.data_view;
    // Dereferences table_rows without a check, so call only while a page is loaded. The rows
    // generation travels with the page, row ids and stage.
    return view.shown.get(*session.table_rows, view.row_ids, view.stage, session.rows_generation);
}

bool data_filtered(DataView const& view) {
    return !view.filter.empty() || !view.quick_filters.empty();
}

std::optional<std::uint64_t> data_total(DbSession const& session) {
    // A server count wins. Otherwise a filtered view has no total, because the catalog's count
    // covers all rows. A negative catalog count clamps to 0, e.g. -1 gives 0.
    if (session.data_view.counted_total)
        return session.data_view.counted_total;
    if (data_filtered(session.data_view))
        return std::nullopt;
    if (auto const* info = selected_info(session); info && info->row_count)
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0, *info->row_count));
    return std::nullopt;
}

BrowseSpec data_browse_spec(DbSession const& session) {
    DataView const& view = session.data_view;
    BrowseSpec spec;
    if (session.selected_table) {
        spec.schema = session.selected_table->schema;
        spec.table = session.selected_table->table;
    }
    if (auto const* info = selected_info(session)) {
        for (auto const& column : info->columns)
            if (column.primary_key)
                spec.key.push_back(column.name);
        auto const* profile = session.active_profile();
        // A table without a primary key still has its rowid in SQLite (WITHOUT ROWID tables
        // always have a primary key); views have neither.
        spec.rowid_key = spec.key.empty() && info->kind == TableKind::Table && profile &&
                         dialect_of(*profile) == EngineKind::Sqlite;
    }
    spec.sort = view.sort;
    spec.filter = view.filter;
    spec.quick_filters = view.quick_filters;
    spec.limit = session.page_size;
    spec.offset = session.page_offset;
    spec.from = view.from;
    spec.anchor = view.anchor;
    // A count is asked when a filter has no count yet, or when jumping to the end with no total at
    // all.
    spec.count = (data_filtered(view) && !view.counted_total) ||
                 (view.from == PageFrom::End && !data_total(session));
    return spec;
}

bool sort_data_by(DbSession& session, std::size_t column) {
    if (!session.table_rows || column >= session.table_rows->columns.size())
        return false;
    std::string const& name = session.table_rows->columns[column];
    auto& sort = session.data_view.sort;
    // Sorting by the same column twice flips Ascending to Descending; a different column restarts
    // at Ascending.
    if (sort && sort->column == name)
        sort->direction = sort->direction == SortDirection::Ascending ? SortDirection::Descending
                                                                      : SortDirection::Ascending;
    else
        sort = BrowseSort{name, SortDirection::Ascending};
    reload_from_start(session);
    return true;
}

std::expected<void, std::string> set_data_filter(DbSession& session, std::string filter) {
    auto const* profile = session.active_profile();
    if (!profile || !session.selected_table)
        return std::unexpected(std::string("Select a table to filter its rows."));
    // A rejected filter returns its error before any state changes, so the old filter and page
    // stay.
    if (auto ok = check_filter(filter, dialect_of(*profile)); !ok)
        return ok;
    // A whitespace-only filter is stored empty, so data_filtered reports false for it.
    if (trim_space(filter).empty())
        filter.clear();
    session.data_view.filter = std::move(filter);
    session.data_view.counted_total.reset();
    reload_from_start(session);
    return {};
}

void set_quick_filter(DbSession& session, std::string column, std::string value) {
    auto& quick = session.data_view.quick_filters;
    // At most one quick filter per column: the old one is dropped and the new one goes last.
    std::erase_if(quick, [&](QuickFilter const& q) { return q.column == column; });
    quick.push_back({std::move(column), std::move(value)});
    session.data_view.counted_total.reset();
    reload_from_start(session);
}

void clear_quick_filters(DbSession& session) {
    // Nothing to clear means no reload and no request.
    if (session.data_view.quick_filters.empty())
        return;
    session.data_view.quick_filters.clear();
    session.data_view.counted_total.reset();
    reload_from_start(session);
}

bool page_first(DbSession& session) {
    // Already on the first page: false, nothing asked.
    if (!session.selected_table || session.page_offset == 0)
        return false;
    reload_from_start(session);
    return true;
}

bool page_last(DbSession& session) {
    if (!session.selected_table)
        return false;
    auto const total = data_total(session);
    DataView& view = session.data_view;
    if (has_key(session)) {
        // The offset is known once the count is; the answer sets it.
        if (total)
            session.page_offset = *total > session.page_size ? *total - session.page_size : 0;
        view.from = PageFrom::End;
        view.anchor.clear();
        request_rows(session);
        return true;
    }
    // Without a key, the last page can only be reached by offset, so an unknown total makes the
    // move impossible.
    if (!total)
        return false;
    session.page_offset = *total > session.page_size ? *total - session.page_size : 0;
    view.from = PageFrom::Offset;
    view.anchor.clear();
    request_rows(session);
    return true;
}

bool page_forward(DbSession& session) {
    if (!session.selected_table || !session.table_rows)
        return false;
    DataView& view = session.data_view;
    // The offset advances even when paging by key, so the row numbers shown stay right.
    session.page_offset += session.page_size;
    if (!view.last_anchor.empty()) {
        view.from = PageFrom::After;
        view.anchor = view.last_anchor;
    } else {
        view.from = PageFrom::Offset;
        view.anchor.clear();
    }
    request_rows(session);
    return true;
}

bool page_backward(DbSession& session) {
    if (!session.selected_table || session.page_offset == 0)
        return false;
    DataView& view = session.data_view;
    // Stepping back past the start lands on the first page: offset 50 with 100 per page reloads
    // from 0 instead of underflowing.
    if (session.page_offset <= session.page_size)
        return page_first(session);
    session.page_offset -= session.page_size;
    if (!view.first_anchor.empty()) {
        view.from = PageFrom::Before;
        view.anchor = view.first_anchor;
    } else {
        view.from = PageFrom::Offset;
        view.anchor.clear();
    }
    request_rows(session);
    return true;
}

bool go_to_row(DbSession& session, std::uint64_t row) {
    if (!session.selected_table || row == 0)
        return false;
    // The row is clamped to the total when one is known and non-zero: row 500 of 120 starts at
    // offset 119.
    if (auto const total = data_total(session); total && *total > 0)
        row = std::min(row, *total);
    session.page_offset = row - 1;
    session.data_view.from = PageFrom::Offset;
    session.data_view.anchor.clear();
    request_rows(session);
    return true;
}

} // namespace dbc
