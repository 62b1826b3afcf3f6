#pragma once

// Catalog records: schemas, tables and views with columns, keys, indexes and row counts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

enum class TypeClass : std::uint8_t {
    Integer = 0,
    Real = 1,
    Text = 2,
    Blob = 3,
    Boolean = 4,
    Temporal = 5,
    Decimal = 6,
    Other = 7,
};

// Derived from a declared type by substring tests on its ASCII upper-case form: SQLite's own
// rules of column affinity, which is all a declared type means to SQLite. The server engines
// classify by their type families instead (make_column with a class).
TypeClass type_class_of(std::string_view data_type);
// "#", "~", "T", "B", "?", "@", "$", "•".
std::string_view type_class_badge(TypeClass type_class);

enum class TableKind : std::uint8_t { Table, View, MaterializedView };

// "Table", "View", "Materialized view".
std::string_view table_kind_label(TableKind kind);

struct ColumnInfo {
    std::string name;
    std::string data_type;
    bool not_null = false;
    std::optional<std::string> default_value;
    bool primary_key = false;
    TypeClass type_class = TypeClass::Blob;

    friend bool operator==(ColumnInfo const&, ColumnInfo const&) = default;
};

struct ForeignKeyInfo {
    std::string column;
    std::string referenced_table;
    std::string referenced_column;

    friend bool operator==(ForeignKeyInfo const&, ForeignKeyInfo const&) = default;
};

struct IndexInfo {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;

    friend bool operator==(IndexInfo const&, IndexInfo const&) = default;
};

struct TableInfo {
    std::string name;
    TableKind kind = TableKind::Table;
    std::vector<ColumnInfo> columns;
    std::vector<ForeignKeyInfo> foreign_keys;
    std::vector<IndexInfo> indexes;
    std::optional<std::int64_t> row_count;
    // The engine's own idea of the row count (PostgreSQL reltuples, MariaDB TABLE_ROWS, SQLite
    // sqlite_stat1), shown until the exact count arrives. Only the names-first listing fills it.
    std::optional<std::int64_t> row_estimate;
    // Text the engine changes whenever the relation's columns, keys or indexes may have changed
    // (PostgreSQL: its pg_class row and its indexes' rows; SQLite: the SQL of the table and of
    // its indexes). MariaDB's is the table's type alone, as reading more opens every table: a
    // change made there by another session is seen at the next connect. Empty where the engine
    // cannot tell: such a relation counts as changed. Only the names-first listing fills it;
    // two listings of one connection compare it.
    std::string change_mark;

    friend bool operator==(TableInfo const&, TableInfo const&) = default;
};

struct SchemaInfo {
    std::string name;
    std::vector<TableInfo> tables;

    friend bool operator==(SchemaInfo const&, SchemaInfo const&) = default;
};

using Catalog = std::vector<SchemaInfo>;

// One relation to count, by schema and name.
struct RelationRef {
    std::string schema;
    std::string table;

    friend bool operator==(RelationRef const&, RelationRef const&) = default;
};

// The limits of one batch of counts: each count may run per_count, the whole batch budget.
// A count stopped by either, or that failed, stays absent.
struct CountBatchLimits {
    std::chrono::milliseconds per_count{2000};
    std::chrono::milliseconds budget{5000};
};

// The exact counts of a batch, one per relation in its order; absent where a count failed, was
// stopped or was not reached, and for views, which are never counted.
using BatchCounts = std::vector<std::optional<std::int64_t>>;

// Builds a column record with its type class derived from data_type.
ColumnInfo make_column(std::string name, std::string data_type, bool not_null,
                       std::optional<std::string> default_value, bool primary_key);
// The same with the class the engine gave the column's type.
ColumnInfo make_column(std::string name, std::string data_type, TypeClass type_class, bool not_null,
                       std::optional<std::string> default_value, bool primary_key);

// Groups (index name, unique, column) rows, ordered by index name and column position: a row
// whose name matches an index already collected adds its column there, else starts an index.
void add_index_row(std::vector<IndexInfo>& indexes, std::string_view name, bool unique,
                   std::string column);

} // namespace dbc
