/*
 * Helpers shared by both MySQL catalog readers: they build count statements and turn text rows
 * from information_schema into table, column, key and index records. read_tables serves both
 * list_tables and list_tables_with_marks. column_from, foreign_key_from and add_index_from take an
 * offset `at`, so the same decoders work at 1 for queries that lead with table_name and at 0 for
 * queries that do not. A row with a required value missing or NULL is skipped rather than failing
 * the listing.
 */
#include "engines/mysql/catalog_rows.hpp"

#include "engines/mysql/decode.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace dbc::mysql {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // Only ASCII letters are folded: adding 32 turns 'A'..'Z' into 'a'..'z', and other bytes
        // compare as they are. ranges::equal also requires the two lengths to match.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

std::string count_sql(ServerFlavor flavor, std::string_view table,
                      std::optional<std::chrono::milliseconds> limit) {
    std::string const name = quote_identifier(table, QuoteStyle::Backtick);
    if (!limit)
        return fmt::format("SELECT COUNT(*) FROM {}", name);
    // A limit of 0 would mean none at all.
    auto const ms = std::max<std::int64_t>(limit->count(), 1);
    if (flavor == ServerFlavor::MariaDb)
        return fmt::format("SET STATEMENT max_statement_time={}.{:03} FOR SELECT COUNT(*) FROM {}",
                           ms / 1000, ms % 1000, name);
    // MySQL's optimizer hint takes the limit in milliseconds, unchanged.
    return fmt::format("SELECT /*+ MAX_EXECUTION_TIME({}) */ COUNT(*) FROM {}", ms, name);
}

std::expected<std::string, std::string> current_schema_name(MYSQL* handle) {
    auto rows = query_rows(handle, current_database_sql);
    if (!rows)
        return std::unexpected(rows.error());
    // When the result has no row or holds NULL, meaning no database is selected, the schema is
    // named "mysql".
    if (rows->empty() || rows->front().empty() || !rows->front().front())
        return std::string("mysql");
    return *rows->front().front();
}

namespace {

std::expected<std::vector<TableInfo>, std::string> read_tables(MYSQL* handle,
                                                               std::string_view sql) {
    auto rows = query_rows(handle, sql);
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<TableInfo> tables;
    tables.reserve(rows->size());
    for (TextRow& row : *rows) {
        // A row needs at least a name and a type; a row without them is dropped.
        if (row.size() < 2 || !row[0])
            continue;
        TableInfo table;
        table.name = std::move(*row[0]);
        // Only a type equal to "VIEW", in any letter case, makes a view. NULL, "BASE TABLE" and
        // any other text make a table.
        table.kind = row[1] && equals_ignoring_ascii_case(*row[1], "VIEW") ? TableKind::View
                                                                           : TableKind::Table;
        // Only tables keep a row estimate. A value that is not a number leaves the estimate empty.
        if (row.size() > 2 && row[2] && table.kind == TableKind::Table)
            table.row_estimate = parse_int64(*row[2]);
        if (row.size() > 3 && row[3])
            table.change_mark = std::move(*row[3]);
        tables.push_back(std::move(table));
    }
    return tables;
}

} // namespace

std::expected<std::vector<TableInfo>, std::string> list_tables(MYSQL* handle) {
    return read_tables(handle, tables_sql);
}

std::expected<std::vector<TableInfo>, std::string>
list_tables_with_marks(MYSQL* handle, std::string_view condition) {
    // The NULL third column leaves row_estimate unset, and table_type fills the fourth column
    // again as the change mark. The second, binary sort key puts names that the collation calls
    // equal, such as "T" and "t", in a fixed order.
    return read_tables(
        handle, fmt::format("SELECT table_name, table_type, NULL, table_type "
                            "FROM information_schema.tables WHERE table_schema = DATABASE(){} "
                            "ORDER BY table_name, CAST(table_name AS BINARY)",
                            condition));
}

TypeClass type_class_of_family(std::string_view data_type) {
    struct Family {
        std::string_view name;
        TypeClass type_class;
    };
    static constexpr Family k_families[] = {
        {"tinyint", TypeClass::Integer},   {"smallint", TypeClass::Integer},
        {"mediumint", TypeClass::Integer}, {"int", TypeClass::Integer},
        {"integer", TypeClass::Integer},   {"bigint", TypeClass::Integer},
        {"float", TypeClass::Real},        {"double", TypeClass::Real},
        {"real", TypeClass::Real},         {"decimal", TypeClass::Decimal},
        {"numeric", TypeClass::Decimal},   {"char", TypeClass::Text},
        {"varchar", TypeClass::Text},      {"tinytext", TypeClass::Text},
        {"text", TypeClass::Text},         {"mediumtext", TypeClass::Text},
        {"longtext", TypeClass::Text},     {"enum", TypeClass::Text},
        {"set", TypeClass::Text},          {"binary", TypeClass::Blob},
        {"varbinary", TypeClass::Blob},    {"tinyblob", TypeClass::Blob},
        {"blob", TypeClass::Blob},         {"mediumblob", TypeClass::Blob},
        {"longblob", TypeClass::Blob},     {"date", TypeClass::Temporal},
        {"datetime", TypeClass::Temporal}, {"timestamp", TypeClass::Temporal},
        {"time", TypeClass::Temporal},     {"year", TypeClass::Temporal},
    };
    // The list is searched in order without regard to letter case, so "VARCHAR" gives Text.
    for (auto const& family : k_families)
        if (equals_ignoring_ascii_case(data_type, family.name))
            return family.type_class;
    // bit, json, the spatial types, MariaDB's inet4, inet6 and uuid.
    return TypeClass::Other;
}

std::optional<ColumnInfo> column_from(TextRow const& row, std::size_t at) {
    // The name, full type, nullability and key must be present. A NULL data type reads as "",
    // which gives Other.
    if (row.size() < at + 6 || !row[at] || !row[at + 1] || !row[at + 2] || !row[at + 3])
        return std::nullopt;
    TypeClass const type_class = type_class_of_family(row[at + 5].value_or(""));
    // A column is NOT NULL when is_nullable reads "NO" and is part of the primary key when
    // column_key reads "PRI"; the default is passed on as it is, NULL included.
    return make_column(*row[at], *row[at + 1], type_class,
                       equals_ignoring_ascii_case(*row[at + 2], "NO"), row[at + 4],
                       equals_ignoring_ascii_case(*row[at + 3], "PRI"));
}

std::optional<ForeignKeyInfo> foreign_key_from(TextRow const& row, std::size_t at) {
    if (row.size() < at + 3 || !row[at] || !row[at + 1] || !row[at + 2])
        return std::nullopt;
    return ForeignKeyInfo{*row[at], *row[at + 1], *row[at + 2]};
}

void add_index_from(std::vector<IndexInfo>& indexes, TextRow const& row, std::size_t at) {
    if (row.size() < at + 3 || !row[at] || !row[at + 1] || !row[at + 2])
        return;
    // A row whose non_unique is not a number is dropped; 0 marks a unique index.
    auto const non_unique = parse_int64(*row[at + 1]);
    if (!non_unique)
        return;
    add_index_row(indexes, *row[at], *non_unique == 0, *row[at + 2]);
}

std::optional<std::int64_t> count_rows(Session& connection, std::string_view table,
                                       std::optional<std::chrono::milliseconds> limit) {
    // A failed query, including one stopped by the time limit, gives nothing. A result with no row
    // counts as 0.
    auto rows = query_rows(connection.handle.get(), count_sql(connection.flavor, table, limit));
    if (!rows)
        return std::nullopt;
    if (rows->empty() || rows->front().empty())
        return 0;
    auto const& value = rows->front().front();
    // A NULL count gives nothing, and so does a value that parse_int64 cannot read.
    if (!value)
        return std::nullopt;
    return parse_int64(*value);
}

} // namespace dbc::mysql
