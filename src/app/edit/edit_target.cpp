/*
 * Decides whether a relation's rows can be edited from the grid and builds the EditTarget its
 * statements are written for. edit_target picks the key that finds a row again: the primary key
 * columns; else, on MySQL, the first unique index whose columns are all NOT NULL; else SQLite's
 * rowid. It then requires each non-rowid key column to be among the page's columns. Last, it asks
 * comparison, once per page column, how the optimistic check compares that column.
 */
#include "app/edit/edit_target.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace dbc {

namespace {

// A linear search by exact, case-sensitive name. Null when the table has no such column, which
// comparison turns into CompareAs::None and the MySQL key check counts as unusable.
ColumnInfo const* find_column(TableInfo const& info, std::string_view name) {
    for (auto const& column : info.columns)
        if (column.name == name)
            return &column;
    return nullptr;
}

// Lowers only ASCII A–Z and leaves every other byte, UTF-8 included, as it is: "VARCHAR(20)"
// becomes "varchar(20)".
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// MySQL types match by prefix, so "varchar(255)" and "double unsigned" are found. PostgreSQL types
// must match whole: "json" gives AsJson, but "jsonb" and "point[]" fall through to Equal. SQLite
// columns are always Equal.
CompareAs comparison(EngineKind dialect, ColumnInfo const* column) {
    if (column == nullptr)
        return CompareAs::None;
    std::string const type = lower_ascii(column->data_type);
    auto starts = [&](std::initializer_list<std::string_view> prefixes) {
        return std::ranges::any_of(prefixes,
                                   [&](std::string_view p) { return type.starts_with(p); });
    };
    if (dialect == EngineKind::Mysql) {
        if (starts({"float", "double", "real"}))
            return CompareAs::ShownDigits;
        if (starts(
                {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"}))
            return CompareAs::ExactText;
        return CompareAs::Equal;
    }
    if (dialect == EngineKind::Postgres) {
        if (type == "json")
            return CompareAs::AsJson;
        static constexpr std::array<std::string_view, 8> k_as_text = {
            "xml", "point", "line", "lseg", "box", "path", "polygon", "circle"};
        if (std::ranges::find(k_as_text, type) != k_as_text.end())
            return CompareAs::AsText;
    }
    return CompareAs::Equal;
}

} // namespace

// Views are refused before any key is looked for. target.comparison is built index by index from
// `columns`, so it has one entry per page column.
std::expected<EditTarget, std::string> edit_target(EngineKind dialect, std::string const& schema,
                                                   TableInfo const& info,
                                                   std::vector<std::string> const& columns) {
    if (info.kind != TableKind::Table)
        return std::unexpected(std::string(k_read_only_view));
    EditTarget target;
    target.dialect = dialect;
    target.schema = schema;
    target.table = info.name;
    target.columns = columns;
    for (auto const& column : info.columns)
        if (column.primary_key)
            target.key.push_back(column.name);
    // Reached only without a primary key. The first usable index in info.indexes order wins. An
    // index with a nullable column is skipped, since a unique index lets NULLs repeat.
    if (target.key.empty() && dialect == EngineKind::Mysql) {
        for (auto const& index : info.indexes) {
            bool const usable = index.unique && !index.columns.empty() &&
                                std::ranges::all_of(index.columns, [&](std::string const& name) {
                                    auto const* column = find_column(info, name);
                                    return column != nullptr && column->not_null;
                                });
            if (usable) {
                target.key = index.columns;
                break;
            }
        }
    }
    // Any SQLite table that reaches this step gets the rowid. The rowid is exempt from the on-page
    // check below because row_key receives it apart from the page's cells.
    if (target.key.empty() && dialect == EngineKind::Sqlite) {
        target.key = {"rowid"};
        target.rowid = true;
    }
    if (target.key.empty())
        return std::unexpected(std::string(k_read_only_no_key));
    // Every key column must be on the page, or its rows cannot be found again.
    if (!target.rowid)
        for (auto const& name : target.key)
            if (std::ranges::find(columns, name) == columns.end())
                return std::unexpected(std::string(k_read_only_no_key));
    // A page column the table does not describe gets CompareAs::None.
    for (auto const& name : columns)
        target.comparison.push_back(comparison(dialect, find_column(info, name)));
    return target;
}

} // namespace dbc
