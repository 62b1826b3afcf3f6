#pragma once

// Turning catalog query rows into catalog records, shared by the bulk listing and the
// table-by-table listing so that both read the same values the same way.

#include "engines/catalog.hpp"
#include "engines/mysql/connection_impl.hpp"
#include "engines/mysql/query.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace dbc::mysql {

inline constexpr std::string_view current_database_sql = "SELECT DATABASE()";
// Names equal under the collation ("Mixed" and "mixed" where names are case-insensitive) come
// in no fixed order from ORDER BY table_name alone, so their bytes break the tie: every listing
// of the same database gives the same order.
inline constexpr std::string_view tables_sql =
    "SELECT table_name, table_type FROM information_schema.tables "
    "WHERE table_schema = DATABASE() ORDER BY table_name, CAST(table_name AS BINARY)";

// The names alone, read from the folder's listing: no table's definition file is opened
// (EXPLAIN says Skip_open_table). 20 ms on 10,000 tables where reading the types took 850.
inline constexpr std::string_view relation_names_sql =
    "SELECT table_name FROM information_schema.tables "
    "WHERE table_schema = DATABASE() ORDER BY table_name, CAST(table_name AS BINARY)";

// The current database's name, "mysql" when none is selected.
std::expected<std::string, std::string> current_schema_name(MYSQL* handle);

// One table or view per (table_name, table_type) row, with no other records yet. A row with a
// NULL name is skipped.
std::expected<std::vector<TableInfo>, std::string> list_tables(MYSQL* handle);
// The same with each relation's change mark, limited by `condition` on table_name (" AND …",
// empty for every relation): the table's type alone. The types are read from each table's
// definition file without opening the table (EXPLAIN says Open_frm_only); TABLE_ROWS or
// CREATE_TIME would open every table, which took 27 s on 10,000 tables against 0.9 s. So a
// change another session makes to a table's columns, keys or indexes is seen at the next
// connect; the refresh after the user's own statement lists again the tables it names.
std::expected<std::vector<TableInfo>, std::string>
list_tables_with_marks(MYSQL* handle, std::string_view condition = "");

// (column_name, column_type, is_nullable, column_key, column_default, data_type) from `at` on;
// nothing when one of the first four is NULL. The badge class follows data_type's family.
std::optional<ColumnInfo> column_from(TextRow const& row, std::size_t at);
// The badge class of a type family as information_schema's data_type names it ("int",
// "varchar", "point"…); the family, not its spelling, decides: a point is no integer.
TypeClass type_class_of_family(std::string_view data_type);
// (column_name, referenced table, referenced_column_name) from `at` on; the referenced table is
// named with its database when that is not the table's own ("other.t").
std::optional<ForeignKeyInfo> foreign_key_from(TextRow const& row, std::size_t at);
// Adds (index_name, non_unique, column_name) from `at` on to the grouped indexes. A row whose
// column name is NULL (an expression part of a functional index) is skipped.
void add_index_from(std::vector<IndexInfo>& indexes, TextRow const& row, std::size_t at);

// SELECT COUNT(*) of the table in the current database, without a schema qualifier. With a
// limit, the server stops the count once it ran that long.
std::string count_sql(ServerFlavor flavor, std::string_view table,
                      std::optional<std::chrono::milliseconds> limit);

// The count of one table; nothing when it fails.
std::optional<std::int64_t> count_rows(Session& connection, std::string_view table,
                                       std::optional<std::chrono::milliseconds> limit);

// Fills row_count of every table (not view) within the limits; a count that failed or was
// stopped, and every count after the listing's budget is spent, stays absent.
void count_tables(Session& connection, std::vector<TableInfo>& tables, CountLimits limits);

} // namespace dbc::mysql
