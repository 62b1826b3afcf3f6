// The catalog read table by table: for each table, its columns, foreign keys and indexes through
// prepared statements with the table name bound, then a plain count.

#include "engines/mysql/catalog_rows.hpp"

namespace dbc::mysql {

namespace {

// The six result columns are in the order column_from reads them from offset 0: name, full type,
// nullability, key, default, and base data type.
constexpr std::string_view columns_sql =
    "SELECT column_name, column_type, is_nullable, column_key, column_default, data_type "
    "FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = ? "
    "ORDER BY ordinal_position";
// The IF leaves the referenced table's name bare when it lies in the same schema and writes
// "schema.table" when it does not.
constexpr std::string_view foreign_keys_sql =
    "SELECT column_name, IF(referenced_table_schema = table_schema, referenced_table_name, "
    "CONCAT(referenced_table_schema, '.', referenced_table_name)), referenced_column_name "
    "FROM information_schema.key_column_usage WHERE table_schema = DATABASE() "
    "AND table_name = ? AND referenced_table_name IS NOT NULL";
// Ordering by index name and then seq_in_index brings each index's columns in one after another,
// in key order, for add_index_from.
constexpr std::string_view indexes_sql =
    "SELECT index_name, non_unique, column_name FROM information_schema.statistics "
    "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY index_name, seq_in_index";

} // namespace

// This costs three prepared queries plus one count for each table. A failed query ends the whole
// listing with its error, while a failed count only leaves that table without a count.
std::expected<Catalog, std::string> list_catalog_per_table(Session& session) {
    MYSQL* const handle = session.handle.get();
    auto schema = current_schema_name(handle);
    if (!schema)
        return std::unexpected(schema.error());
    auto tables = list_tables(handle);
    if (!tables)
        return std::unexpected(tables.error());

    for (TableInfo& table : *tables) {
        auto columns = prepared_rows(handle, columns_sql, table.name);
        if (!columns)
            return std::unexpected(columns.error());
        // column_from returns nothing for a row that lacks a required value, so that row adds no
        // column.
        for (TextRow const& row : *columns)
            if (auto column = column_from(row, 0))
                table.columns.push_back(std::move(*column));

        auto keys = prepared_rows(handle, foreign_keys_sql, table.name);
        if (!keys)
            return std::unexpected(keys.error());
        for (TextRow const& row : *keys)
            if (auto key = foreign_key_from(row, 0))
                table.foreign_keys.push_back(std::move(*key));

        auto indexes = prepared_rows(handle, indexes_sql, table.name);
        if (!indexes)
            return std::unexpected(indexes.error());
        for (TextRow const& row : *indexes)
            add_index_from(table.indexes, row, 0);

        // Views are not counted, and each count runs with no time limit.
        if (table.kind == TableKind::Table)
            table.row_count = count_rows(session, table.name, std::nullopt);
    }
    return Catalog{SchemaInfo{std::move(*schema), std::move(*tables)}};
}

} // namespace dbc::mysql
