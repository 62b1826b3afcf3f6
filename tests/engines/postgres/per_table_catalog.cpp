/*
 * Builds a Catalog the slow way, one relation at a time over a raw libpq connection.
 * per_table_catalog lists the visible relations, then for each one runs the key, type-name,
 * column, foreign-key and index queries through run, counts the rows of non-views, and groups
 * tables into schemas in listed order. The session's search_path is shared state: it is read once,
 * switched to the table's schema for the type names, and restored before the columns are read. Any
 * failed query ends the walk with the server's message; with_sorted_foreign_keys puts the foreign
 * keys in order afterwards.
 */
#include "per_table_catalog.hpp"

#include "engines/sql_text.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

namespace dbc::test {

namespace {

// Relations of kinds r, p, f, v and m outside the system schemas and other sessions' temporary
// schemas, kept when the user owns them through a role or holds any privilege on them; sorted by
// schema so each schema's tables arrive together.
constexpr char const* k_tables =
    "SELECT n.nspname, c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = "
    "c.relnamespace WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm') AND n.nspname NOT IN "
    "('pg_catalog', 'information_schema') AND NOT pg_is_other_temp_schema(n.oid) AND "
    "(pg_has_role(c.relowner, 'USAGE') OR has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, "
    "DELETE, TRUNCATE, REFERENCES, TRIGGER') OR has_any_column_privilege(c.oid, 'SELECT, INSERT, "
    "UPDATE, REFERENCES')) ORDER BY n.nspname, c.relname";
// $1 is the schema and $2 the table name, as in every two-parameter query here.
constexpr char const* k_primary_key =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name AND "
    "tc.constraint_schema = kcu.constraint_schema WHERE tc.constraint_type = 'PRIMARY KEY' AND "
    "tc.table_schema = $1 AND tc.table_name = $2";
// Type names, read with search_path set to the relation's schema alone, so that format_type
// names the schema of every type outside it and pg_catalog.
constexpr char const* k_type_names =
    "SELECT format_type(a.atttypid, a.atttypmod) FROM pg_attribute a WHERE a.attrelid = "
    "(quote_ident($1) || '.' || quote_ident($2))::regclass AND a.attnum > 0 AND NOT "
    "a.attisdropped AND (pg_has_role((SELECT relowner FROM pg_class WHERE oid = a.attrelid), "
    "'USAGE') OR has_column_privilege(a.attrelid, a.attnum, 'SELECT, INSERT, UPDATE, "
    "REFERENCES')) ORDER BY a.attnum";
// The rest of each column, with the session's own search_path. The base type's name decides
// the class.
constexpr char const* k_columns =
    "SELECT a.attname, NULL, a.attnotnull OR (t.typtype = 'd' "
    "AND t.typnotnull), CASE WHEN a.attgenerated = '' THEN pg_get_expr(d.adbin, d.adrelid) END, "
    "b.typname FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid JOIN pg_type b ON b.oid "
    "= CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END LEFT JOIN pg_attrdef d ON "
    "d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE a.attrelid = (quote_ident($1) || '.' || "
    "quote_ident($2))::regclass AND a.attnum > 0 AND NOT a.attisdropped AND "
    "(pg_has_role((SELECT relowner FROM pg_class WHERE oid = a.attrelid), 'USAGE') OR "
    "has_column_privilege(a.attrelid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES')) ORDER BY "
    "a.attnum";
// quote_ident makes the schema a single path entry, so a name holding commas or capitals stays one
// entry with its case kept.
constexpr char const* k_search_path = "SELECT set_config('search_path', quote_ident($1), false)";
// The saved path goes back as read, since current_setting already gave it in set_config's list
// form.
constexpr char const* k_restore_path = "SELECT set_config('search_path', $1, false)";
constexpr char const* k_foreign_keys =
    "SELECT kcu.column_name, ccu.table_schema, ccu.table_name, ccu.column_name FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu ON "
    "tc.constraint_name = kcu.constraint_name AND tc.constraint_schema = kcu.constraint_schema "
    "JOIN information_schema.constraint_column_usage ccu ON ccu.constraint_name = "
    "tc.constraint_name AND ccu.constraint_schema = tc.constraint_schema WHERE "
    "tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = $1 AND tc.table_name = $2";
// One row per indexed column, ordered by index name and then by the column's position in the key,
// so a multi-column index keeps its column order.
constexpr char const* k_indexes =
    "SELECT i.relname, ix.indisunique, a.attname FROM pg_class t JOIN pg_namespace n ON n.oid = "
    "t.relnamespace JOIN pg_index ix ON t.oid = ix.indrelid JOIN pg_class i ON i.oid = "
    "ix.indexrelid JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) WHERE "
    "n.nspname = $1 AND t.relname = $2 ORDER BY i.relname, array_position(ix.indkey, a.attnum)";

// Deleter for Result, which frees each PGresult when it leaves scope, early error returns
// included.
struct Free {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, Free>;

std::expected<Result, std::string> run(PGconn* conn, char const* sql, std::string const& schema,
                                       std::string const& table) {
    char const* values[] = {schema.c_str(), table.c_str()};
    // The count is picked by pointer identity, not by text, so only these constants are told apart
    // and any other SQL is sent both values; the set_config queries take the first value alone as
    // the path.
    int const parameters = sql == k_tables                                   ? 0
                           : (sql == k_search_path || sql == k_restore_path) ? 1
                                                                             : 2;
    Result result(PQexecParams(conn, sql, parameters, nullptr, values, nullptr, nullptr, 0));
    // Every query here is a SELECT, so anything other than rows, a successful command included,
    // counts as a failure.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return std::unexpected(std::string(PQresultErrorMessage(result.get())));
    return result;
}

// Case-insensitive equality of whole strings; strings of different length compare unequal.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Maps a base type name to its class; k_columns gives a domain's base type name, so a domain over
// int4 is Integer. Any name not listed is Other.
TypeClass class_of_base_type(std::string_view name) {
    for (std::string_view n : {"int2", "int4", "int8", "oid"})
        if (name == n)
            return TypeClass::Integer;
    for (std::string_view n : {"float4", "float8"})
        if (name == n)
            return TypeClass::Real;
    for (std::string_view n : {"numeric", "money"})
        if (name == n)
            return TypeClass::Decimal;
    for (std::string_view n : {"date", "time", "timetz", "timestamp", "timestamptz", "interval"})
        if (name == n)
            return TypeClass::Temporal;
    for (std::string_view n : {"text", "varchar", "bpchar", "name", "citext"})
        if (name == n)
            return TypeClass::Text;
    if (name == "bool")
        return TypeClass::Boolean;
    if (name == "bytea")
        return TypeClass::Blob;
    return TypeClass::Other;
}

} // namespace

std::expected<Catalog, std::string> per_table_catalog(PGconn* conn) {
    // The session's path is saved first so each per-table switch can be undone; the query is taken
    // to give one row.
    Result const path(PQexec(conn, "SELECT current_setting('search_path')"));
    std::string const original_path = PQgetvalue(path.get(), 0, 0);
    auto tables = run(conn, k_tables, "", "");
    if (!tables)
        return std::unexpected(tables.error());
    Catalog catalog;
    for (int t = 0; t < PQntuples(tables->get()); ++t) {
        std::string const schema = PQgetvalue(tables->get(), t, 0);
        TableInfo table;
        table.name = PQgetvalue(tables->get(), t, 1);
        std::string_view const relkind = PQgetvalue(tables->get(), t, 2);
        // r, p and f all become Table.
        table.kind = relkind == "v"   ? TableKind::View
                     : relkind == "m" ? TableKind::MaterializedView
                                      : TableKind::Table;
        auto keys = run(conn, k_primary_key, schema, table.name);
        if (!keys)
            return std::unexpected(keys.error());
        std::vector<std::string> key_names;
        for (int r = 0; r < PQntuples(keys->get()); ++r)
            key_names.emplace_back(PQgetvalue(keys->get(), r, 0));

        // The switch covers only the type-name query: the restore follows before the column query,
        // which reads with the session's own path.
        if (auto set = run(conn, k_search_path, schema, ""); !set)
            return std::unexpected(set.error());
        auto type_names = run(conn, k_type_names, schema, table.name);
        if (!type_names)
            return std::unexpected(type_names.error());
        if (auto set = run(conn, k_restore_path, original_path, ""); !set)
            return std::unexpected(set.error());
        auto columns = run(conn, k_columns, schema, table.name);
        if (!columns)
            return std::unexpected(columns.error());
        // Columns and type names are paired by row index; both queries filter the same attributes
        // in attnum order, so their counts differ only if the table changed between them.
        if (PQntuples(columns->get()) != PQntuples(type_names->get()))
            return std::unexpected(std::string("the columns changed while they were read"));
        for (int r = 0; r < PQntuples(columns->get()); ++r) {
            PGresult* c = columns->get();
            std::string name = PQgetvalue(c, r, 0);
            // A column is a key column when its name is among the primary key's column names.
            bool const pk = std::find(key_names.begin(), key_names.end(), name) != key_names.end();
            std::optional<std::string> def;
            // The default is kept only when the server gave one; k_columns yields NULL for
            // generated columns, so they get none.
            if (!PQgetisnull(c, r, 3))
                def = PQgetvalue(c, r, 3);
            // Not-null is read from the "t"/"f" text of the third column, the type text comes from
            // type_names, and the class from the base type's name.
            table.columns.push_back(make_column(std::move(name),
                                                PQgetvalue(type_names->get(), r, 0),
                                                class_of_base_type(PQgetvalue(c, r, 4)),
                                                iequals(PQgetvalue(c, r, 2), "t"), def, pk));
        }

        auto fks = run(conn, k_foreign_keys, schema, table.name);
        if (!fks)
            return std::unexpected(fks.error());
        for (int r = 0; r < PQntuples(fks->get()); ++r) {
            std::string const referenced_schema = PQgetvalue(fks->get(), r, 1);
            std::string referenced = PQgetvalue(fks->get(), r, 2);
            // A referenced table in another schema is qualified: users in public, seen from a
            // table in sales, becomes "public.users"; one in the same schema stays bare.
            if (referenced_schema != schema)
                referenced = referenced_schema + "." + referenced;
            table.foreign_keys.push_back(ForeignKeyInfo{PQgetvalue(fks->get(), r, 0), referenced,
                                                        PQgetvalue(fks->get(), r, 3)});
        }

        auto indexes = run(conn, k_indexes, schema, table.name);
        if (!indexes)
            return std::unexpected(indexes.error());
        // Each row adds one column to its named index; an index's rows are adjacent and in key
        // order.
        for (int r = 0; r < PQntuples(indexes->get()); ++r)
            add_index_row(table.indexes, PQgetvalue(indexes->get(), r, 0),
                          std::string_view(PQgetvalue(indexes->get(), r, 1)) == "t",
                          PQgetvalue(indexes->get(), r, 2));

        // Views get no count; a failed count leaves row_count as it was rather than ending the
        // walk.
        if (table.kind != TableKind::View) {
            std::string const sql = "SELECT COUNT(*) FROM " +
                                    quote_identifier(schema, QuoteStyle::DoubleQuote) + "." +
                                    quote_identifier(table.name, QuoteStyle::DoubleQuote);
            Result count(PQexec(conn, sql.c_str()));
            if (PQresultStatus(count.get()) == PGRES_TUPLES_OK && PQntuples(count.get()) == 1)
                table.row_count = std::stoll(PQgetvalue(count.get(), 0, 0));
        }

        // A new SchemaInfo starts whenever the schema name changes; the ORDER BY of k_tables keeps
        // each schema contiguous, so none is split in two.
        if (catalog.empty() || catalog.back().name != schema)
            catalog.push_back(SchemaInfo{schema, {}});
        catalog.back().tables.push_back(std::move(table));
    }
    return catalog;
}

Catalog with_sorted_foreign_keys(Catalog catalog) {
    for (auto& schema : catalog)
        for (auto& table : schema.tables)
            std::sort(table.foreign_keys.begin(), table.foreign_keys.end(),
                      [](ForeignKeyInfo const& a, ForeignKeyInfo const& b) {
                          // Lexicographic order on column, then referenced table, then referenced
                          // column.
                          return std::tie(a.column, a.referenced_table, a.referenced_column) <
                                 std::tie(b.column, b.referenced_table, b.referenced_column);
                      });
    return catalog;
}

} // namespace dbc::test
