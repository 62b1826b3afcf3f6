#include "per_table_catalog.hpp"

#include "engines/sql_text.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

namespace dbc::test {

namespace {

constexpr char const* k_tables =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
    "table_schema NOT IN ('pg_catalog', 'information_schema') ORDER BY table_schema, table_name";
constexpr char const* k_primary_key =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name AND "
    "tc.constraint_schema = kcu.constraint_schema WHERE tc.constraint_type = 'PRIMARY KEY' AND "
    "tc.table_schema = $1 AND tc.table_name = $2";
constexpr char const* k_columns =
    "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
    "WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position";
constexpr char const* k_foreign_keys =
    "SELECT kcu.column_name, ccu.table_name, ccu.column_name FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu ON "
    "tc.constraint_name = kcu.constraint_name AND tc.constraint_schema = kcu.constraint_schema "
    "JOIN information_schema.constraint_column_usage ccu ON ccu.constraint_name = "
    "tc.constraint_name AND ccu.constraint_schema = tc.constraint_schema WHERE "
    "tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = $1 AND tc.table_name = $2";
constexpr char const* k_indexes =
    "SELECT i.relname, ix.indisunique, a.attname FROM pg_class t JOIN pg_namespace n ON n.oid = "
    "t.relnamespace JOIN pg_index ix ON t.oid = ix.indrelid JOIN pg_class i ON i.oid = "
    "ix.indexrelid JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) WHERE "
    "n.nspname = $1 AND t.relname = $2 ORDER BY i.relname, array_position(ix.indkey, a.attnum)";

struct Free {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, Free>;

std::expected<Result, std::string> run(PGconn* conn, char const* sql, std::string const& schema,
                                       std::string const& table) {
    char const* values[] = {schema.c_str(), table.c_str()};
    Result result(
        PQexecParams(conn, sql, sql == k_tables ? 0 : 2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return std::unexpected(std::string(PQresultErrorMessage(result.get())));
    return result;
}

bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

std::expected<Catalog, std::string> per_table_catalog(PGconn* conn) {
    auto tables = run(conn, k_tables, "", "");
    if (!tables)
        return std::unexpected(tables.error());
    Catalog catalog;
    for (int t = 0; t < PQntuples(tables->get()); ++t) {
        std::string const schema = PQgetvalue(tables->get(), t, 0);
        TableInfo table;
        table.name = PQgetvalue(tables->get(), t, 1);
        table.kind =
            iequals(PQgetvalue(tables->get(), t, 2), "VIEW") ? TableKind::View : TableKind::Table;
        auto keys = run(conn, k_primary_key, schema, table.name);
        if (!keys)
            return std::unexpected(keys.error());
        std::vector<std::string> key_names;
        for (int r = 0; r < PQntuples(keys->get()); ++r)
            key_names.emplace_back(PQgetvalue(keys->get(), r, 0));

        auto columns = run(conn, k_columns, schema, table.name);
        if (!columns)
            return std::unexpected(columns.error());
        for (int r = 0; r < PQntuples(columns->get()); ++r) {
            PGresult* c = columns->get();
            std::string name = PQgetvalue(c, r, 0);
            bool const pk = std::find(key_names.begin(), key_names.end(), name) != key_names.end();
            std::optional<std::string> def;
            if (!PQgetisnull(c, r, 3))
                def = PQgetvalue(c, r, 3);
            table.columns.push_back(make_column(std::move(name), PQgetvalue(c, r, 1),
                                                iequals(PQgetvalue(c, r, 2), "NO"), def, pk));
        }

        auto fks = run(conn, k_foreign_keys, schema, table.name);
        if (!fks)
            return std::unexpected(fks.error());
        for (int r = 0; r < PQntuples(fks->get()); ++r)
            table.foreign_keys.push_back(ForeignKeyInfo{PQgetvalue(fks->get(), r, 0),
                                                        PQgetvalue(fks->get(), r, 1),
                                                        PQgetvalue(fks->get(), r, 2)});

        auto indexes = run(conn, k_indexes, schema, table.name);
        if (!indexes)
            return std::unexpected(indexes.error());
        for (int r = 0; r < PQntuples(indexes->get()); ++r)
            add_index_row(table.indexes, PQgetvalue(indexes->get(), r, 0),
                          std::string_view(PQgetvalue(indexes->get(), r, 1)) == "t",
                          PQgetvalue(indexes->get(), r, 2));

        if (table.kind == TableKind::Table) {
            std::string const sql = "SELECT COUNT(*) FROM " +
                                    quote_identifier(schema, QuoteStyle::DoubleQuote) + "." +
                                    quote_identifier(table.name, QuoteStyle::DoubleQuote);
            Result count(PQexec(conn, sql.c_str()));
            if (PQresultStatus(count.get()) == PGRES_TUPLES_OK && PQntuples(count.get()) == 1)
                table.row_count = std::stoll(PQgetvalue(count.get(), 0, 0));
        }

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
                          return std::tie(a.column, a.referenced_table, a.referenced_column) <
                                 std::tie(b.column, b.referenced_table, b.referenced_column);
                      });
    return catalog;
}

} // namespace dbc::test
