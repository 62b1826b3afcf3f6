// The catalog of the current database with one query per kind of record, grouped here by table
// name. The worker lists the catalog after every statement without result columns, and a round
// of queries per table costs round trips and server work for each table: for 500 tables on
// MariaDB 10.11 about 450 ms of client and server CPU table by table against 55 ms in bulk,
// counts included. The records equal those of the table-by-table listing.

#include "engines/mysql/catalog_rows.hpp"

#include <unordered_map>

namespace dbc::mysql {

namespace {

constexpr std::string_view columns_sql =
    "SELECT table_name, column_name, column_type, is_nullable, column_key, column_default, "
    "data_type "
    "FROM information_schema.columns WHERE table_schema = DATABASE() "
    "ORDER BY table_name, ordinal_position";
// Without an order, like the table-by-table query: the server lists each table's keys in the
// same order either way.
constexpr std::string_view foreign_keys_sql =
    "SELECT table_name, column_name, IF(referenced_table_schema = table_schema, "
    "referenced_table_name, "
    "CONCAT(referenced_table_schema, '.', referenced_table_name)), referenced_column_name "
    "FROM information_schema.key_column_usage WHERE table_schema = DATABASE() "
    "AND referenced_table_name IS NOT NULL";
constexpr std::string_view indexes_sql =
    "SELECT table_name, index_name, non_unique, column_name FROM information_schema.statistics "
    "WHERE table_schema = DATABASE() ORDER BY table_name, index_name, seq_in_index";

// Tables by their exact name, byte for byte: "T" and "t" are two tables where the server keeps
// both, although the information_schema's collation would call the names equal.
class TableIndex {
public:
    explicit TableIndex(std::vector<TableInfo>& tables) : m_tables(tables) {
        for (std::size_t i = 0; i < tables.size(); ++i)
            m_positions.emplace(tables[i].name, i);
    }

    // The table the row's first value names; nothing for a table listed after step two ran.
    TableInfo* find(TextRow const& row) {
        if (row.empty() || !row[0])
            return nullptr;
        auto found = m_positions.find(*row[0]);
        return found == m_positions.end() ? nullptr : &m_tables[found->second];
    }

private:
    std::vector<TableInfo>& m_tables;
    std::unordered_map<std::string, std::size_t> m_positions;
};

} // namespace

std::expected<Catalog, std::string> list_catalog(Session& session, CountLimits limits) {
    MYSQL* const handle = session.handle.get();
    auto schema = current_schema_name(handle);
    if (!schema)
        return std::unexpected(schema.error());
    auto tables = list_tables(handle);
    if (!tables)
        return std::unexpected(tables.error());
    TableIndex index(*tables);

    auto columns = query_rows(handle, columns_sql);
    if (!columns)
        return std::unexpected(columns.error());
    for (TextRow const& row : *columns)
        if (TableInfo* table = index.find(row))
            if (auto column = column_from(row, 1))
                table->columns.push_back(std::move(*column));

    auto keys = query_rows(handle, foreign_keys_sql);
    if (!keys)
        return std::unexpected(keys.error());
    for (TextRow const& row : *keys)
        if (TableInfo* table = index.find(row))
            if (auto key = foreign_key_from(row, 1))
                table->foreign_keys.push_back(std::move(*key));

    auto indexes = query_rows(handle, indexes_sql);
    if (!indexes)
        return std::unexpected(indexes.error());
    for (TextRow const& row : *indexes)
        if (TableInfo* table = index.find(row))
            add_index_from(table->indexes, row, 1);

    count_tables(session, *tables, limits);
    return Catalog{SchemaInfo{std::move(*schema), std::move(*tables)}};
}

std::expected<Catalog, std::string> list_relations(Session& session) {
    MYSQL* const handle = session.handle.get();
    auto schema = current_schema_name(handle);
    if (!schema)
        return std::unexpected(schema.error());
    auto tables = list_tables_with_estimates(handle);
    if (!tables)
        return std::unexpected(tables.error());
    return Catalog{SchemaInfo{std::move(*schema), std::move(*tables)}};
}

BatchCounts count_relations(Session& session, std::span<RelationRef const> relations,
                            CountBatchLimits limits) {
    std::vector<TableInfo> tables(relations.size());
    for (std::size_t i = 0; i < relations.size(); ++i)
        tables[i].name = relations[i].table;
    count_tables(session, tables, CountLimits{limits.per_count, limits.budget});
    BatchCounts counts;
    counts.reserve(tables.size());
    for (auto const& table : tables)
        counts.push_back(table.row_count);
    return counts;
}

} // namespace dbc::mysql
