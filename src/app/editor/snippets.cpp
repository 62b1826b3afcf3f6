/*
 * Builds the editor's snippet list for the active connection and writes names as each dialect
 * needs them. Without a connection, or on the sample, the fixed sample snippets are returned.
 * Otherwise five everyday queries are formatted around one relation and one column. These are the
 * first table and its first column from the first schema that has tables, or placeholders when
 * there is none. sql_name leaves a name bare only when plain_name accepts it, and quotes it
 * otherwise.
 */
#include "app/editor/snippets.hpp"

#include "doc/sample.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <array>

namespace dbc {

namespace {

// Accepts only ASCII lower-case letters, digits and "_", not starting with a digit, and not in the
// word list. "order_items" stays bare, while "Orders", "order" and an empty name are quoted.
bool plain_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    // Words every dialect reserves and that a table or column could well be called.
    constexpr std::array<std::string_view, 16> k_reserved{
        "select", "from",  "where", "order", "group", "table", "user",    "index",
        "key",    "limit", "join",  "check", "desc",  "case",  "primary", "default"};
    for (auto word : k_reserved)
        if (name == word)
            return false;
    return true;
}

// The schema a relation there can be named without: SQLite's main, PostgreSQL's public, the
// MySQL connection's own database.
bool default_schema(std::string_view schema, ConnectionProfile const& profile) {
    // The return after the switch covers values outside the enum.
    switch (dialect_of(profile)) {
    case EngineKind::Sqlite:
        return schema == "main";
    case EngineKind::Postgres:
        return schema == "public";
    case EngineKind::Mysql:
        return schema == profile.database;
    }
    return false;
}

} // namespace

std::string sql_name(std::string_view name, EngineKind dialect) {
    if (plain_name(name))
        return std::string(name);
    return quote_identifier(name, quote_style_for(dialect));
}

// Catalog order decides the relation. With schema "sales" and table "orders", the snippets use
// sales.orders; in the dialect's default schema, just orders. The column placeholder stays when
// that table lists no columns.
std::vector<EditorSnippet> editor_snippets(ConnectionProfile const* profile,
                                           Catalog const& catalog) {
    std::vector<EditorSnippet> out;
    if (profile == nullptr || profile->is_sample) {
        for (auto const& s : sample_snippets)
            out.push_back({std::string(s.title), std::string(s.sql)});
        return out;
    }
    EngineKind const dialect = dialect_of(*profile);
    std::string relation = "table_name";
    std::string column = "column_name";
    for (auto const& schema : catalog) {
        if (schema.tables.empty())
            continue;
        auto const& table = schema.tables.front();
        relation = default_schema(schema.name, *profile)
                       ? sql_name(table.name, dialect)
                       : fmt::format("{}.{}", sql_name(schema.name, dialect),
                                     sql_name(table.name, dialect));
        if (!table.columns.empty())
            column = sql_name(table.columns.front().name, dialect);
        break;
    }
    // The titles do not depend on the connection. Count by value and Distinct values use numbered
    // arguments, so the column appears twice.
    out.push_back({"First rows", fmt::format("SELECT *\nFROM {}\nLIMIT 100;", relation)});
    out.push_back({"Row count", fmt::format("SELECT COUNT(*) AS row_count\nFROM {};", relation)});
    out.push_back({"Filter rows", fmt::format("SELECT *\nFROM {}\nWHERE {} IS NOT NULL\nLIMIT 100;",
                                              relation, column)});
    out.push_back({"Count by value", fmt::format("SELECT {0}, COUNT(*) AS row_count\nFROM {1}\n"
                                                 "GROUP BY {0}\nORDER BY row_count DESC;",
                                                 column, relation)});
    out.push_back(
        {"Distinct values",
         fmt::format("SELECT DISTINCT {0}\nFROM {1}\nORDER BY {0}\nLIMIT 100;", column, relation)});
    return out;
}

} // namespace dbc
