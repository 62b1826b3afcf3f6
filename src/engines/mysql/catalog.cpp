// The catalog of the current database with one query per kind of record, grouped here by table
// name. The worker lists the catalog after every statement without result columns, and a round
// of queries per table costs round trips and server work for each table: for 500 tables on
// MariaDB 10.11 about 450 ms of client and server CPU table by table against 55 ms in bulk,
// counts included. The records equal those of the table-by-table listing.

#include "engines/mysql/catalog_rows.hpp"

#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace dbc::mysql {

namespace {

// Each statement's {} takes a further condition on table_name (empty for every table).
constexpr std::string_view columns_sql =
    "SELECT table_name, column_name, column_type, is_nullable, column_key, column_default, "
    "data_type "
    "FROM information_schema.columns WHERE table_schema = DATABASE(){} "
    "ORDER BY table_name, ordinal_position";
// Without an order, like the table-by-table query: the server lists each table's keys in the
// same order either way.
constexpr std::string_view foreign_keys_sql =
    "SELECT table_name, column_name, IF(referenced_table_schema = table_schema, "
    "referenced_table_name, "
    "CONCAT(referenced_table_schema, '.', referenced_table_name)), referenced_column_name "
    "FROM information_schema.key_column_usage WHERE table_schema = DATABASE(){} "
    "AND referenced_table_name IS NOT NULL";
constexpr std::string_view indexes_sql =
    "SELECT table_name, index_name, non_unique, column_name FROM information_schema.statistics "
    "WHERE table_schema = DATABASE(){} ORDER BY table_name, index_name, seq_in_index";

// " AND table_name IN (…)" naming the relations byte for byte as hexadecimal literals, which
// need no escaping.
std::string only_condition(std::span<RelationRef const> only) {
    std::string condition = " AND table_name IN (";
    for (std::size_t i = 0; i < only.size(); ++i) {
        condition += i ? ", X'" : "X'";
        for (unsigned char c : only[i].table)
            condition += fmt::format("{:02X}", c);
        condition += "'";
    }
    condition += ")";
    return condition;
}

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

// Columns, keys and indexes of `tables` from the statements with `condition`.
std::expected<void, std::string> read_details(MYSQL* handle, std::vector<TableInfo>& tables,
                                              std::string_view condition) {
    TableIndex index(tables);

    auto columns = query_rows(handle, fmt::format(fmt::runtime(columns_sql), condition));
    if (!columns)
        return std::unexpected(columns.error());
    for (TextRow const& row : *columns)
        if (TableInfo* table = index.find(row))
            if (auto column = column_from(row, 1))
                table->columns.push_back(std::move(*column));

    auto keys = query_rows(handle, fmt::format(fmt::runtime(foreign_keys_sql), condition));
    if (!keys)
        return std::unexpected(keys.error());
    for (TextRow const& row : *keys)
        if (TableInfo* table = index.find(row))
            if (auto key = foreign_key_from(row, 1))
                table->foreign_keys.push_back(std::move(*key));

    auto indexes = query_rows(handle, fmt::format(fmt::runtime(indexes_sql), condition));
    if (!indexes)
        return std::unexpected(indexes.error());
    for (TextRow const& row : *indexes)
        if (TableInfo* table = index.find(row))
            add_index_from(table->indexes, row, 1);

    return {};
}

} // namespace

std::expected<Catalog, std::string> list_catalog(Session& session, CountLimits limits) {
    MYSQL* const handle = session.handle.get();
    auto schema = current_schema_name(handle);
    if (!schema)
        return std::unexpected(schema.error());
    auto tables = list_tables(handle);
    if (!tables)
        return std::unexpected(tables.error());
    if (auto details = read_details(handle, *tables, ""); !details)
        return std::unexpected(details.error());
    count_tables(session, *tables, limits);
    return Catalog{SchemaInfo{std::move(*schema), std::move(*tables)}};
}

std::expected<Catalog, std::string> list_details(Session& session,
                                                 std::span<RelationRef const> only) {
    MYSQL* const handle = session.handle.get();
    auto schema = current_schema_name(handle);
    if (!schema)
        return std::unexpected(schema.error());
    if (only.empty())
        return Catalog{SchemaInfo{std::move(*schema), {}}};
    // The types of these relations alone: reading every type opens every definition file.
    auto tables = list_tables_with_marks(handle, only_condition(only));
    if (!tables)
        return std::unexpected(tables.error());
    for (TableInfo& table : *tables)
        table.change_mark.clear();
    std::unordered_set<std::string_view> wanted;
    for (auto const& relation : only)
        if (relation.schema == *schema)
            wanted.insert(relation.table);
    std::erase_if(*tables, [&](TableInfo const& table) { return !wanted.contains(table.name); });
    if (auto details = read_details(handle, *tables, only_condition(only)); !details)
        return std::unexpected(details.error());
    return Catalog{SchemaInfo{std::move(*schema), std::move(*tables)}};
}

namespace {

// The relations by their names alone, each with the kind and mark the last listing found; the
// types of names it did not find are read for those names only. A name that vanished between
// the two statements is left out.
std::expected<std::vector<TableInfo>, std::string> list_known_tables(MYSQL* handle,
                                                                     ListedKinds const& known) {
    auto names = query_rows(handle, relation_names_sql);
    if (!names)
        return std::unexpected(names.error());
    std::vector<TableInfo> tables;
    tables.reserve(names->size());
    std::vector<RelationRef> unknown;
    for (TextRow& row : *names) {
        if (row.empty() || !row[0])
            continue;
        TableInfo table;
        table.name = std::move(*row[0]);
        if (auto found = known.by_name.find(table.name); found != known.by_name.end()) {
            table.kind = found->second.kind;
            table.change_mark = found->second.change_mark;
        } else {
            unknown.push_back(RelationRef{{}, table.name});
        }
        tables.push_back(std::move(table));
    }
    if (unknown.empty())
        return tables;
    auto typed = list_tables_with_marks(handle, only_condition(unknown));
    if (!typed)
        return std::unexpected(typed.error());
    std::unordered_map<std::string_view, TableInfo const*> by_name;
    for (TableInfo const& table : *typed)
        by_name.emplace(table.name, &table);
    std::unordered_set<std::string_view> wanted;
    for (RelationRef const& relation : unknown)
        wanted.insert(relation.table);
    std::erase_if(tables, [&](TableInfo& table) {
        if (!wanted.contains(table.name))
            return false;
        auto found = by_name.find(table.name);
        if (found == by_name.end())
            return true;
        table.kind = found->second->kind;
        table.change_mark = found->second->change_mark;
        return false;
    });
    return tables;
}

} // namespace

std::expected<Catalog, std::string> list_relations(Session& session) {
    MYSQL* const handle = session.handle.get();
    auto schema = current_schema_name(handle);
    if (!schema)
        return std::unexpected(schema.error());
    ListedKinds& known = session.listed_kinds;
    if (known.database != *schema)
        known = ListedKinds{*schema, {}};
    // The first listing reads every type in one pass, which costs less than naming them all.
    auto tables =
        known.by_name.empty() ? list_tables_with_marks(handle) : list_known_tables(handle, known);
    if (!tables) {
        known = {};
        return std::unexpected(tables.error());
    }
    known.by_name.clear();
    for (TableInfo const& table : *tables)
        known.by_name.emplace(table.name, ListedKinds::Kind{table.kind, table.change_mark});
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
