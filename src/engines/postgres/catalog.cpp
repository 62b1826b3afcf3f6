#include "engines/postgres/catalog_queries.hpp"
#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/errors.hpp"
#include "engines/sql_text.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

using Clock = std::chrono::steady_clock;

// Each count may run this long on the server, and all counts of one listing together this long;
// a count stopped by either is a failed count.
constexpr std::chrono::milliseconds k_count_timeout{2000};
constexpr std::chrono::milliseconds k_count_budget{5000};

std::expected<PgResult, std::string> query(PGconn* conn, char const* sql) {
    PgResult result(PQexecParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return std::unexpected(result_error_text(result.get(), conn));
    return result;
}

std::string_view value(PGresult const* result, int row, int column) {
    return std::string_view(PQgetvalue(result, row, column),
                            static_cast<std::size_t>(PQgetlength(result, row, column)));
}

// Names cannot hold a NUL byte, so it separates schema and table in a map key.
std::string table_key(std::string_view schema, std::string_view table) {
    std::string key;
    key.reserve(schema.size() + table.size() + 1);
    key.append(schema);
    key.push_back('\0');
    key.append(table);
    return key;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

struct Listed {
    std::string schema;
    TableInfo table;
};

// Runs one statement (or a few, as one simple query) and answers the first row's first value
// of the result that has rows, or an error.
std::expected<std::int64_t, std::string> run_count(PGconn* conn, std::string const& sql) {
    if (!PQsendQuery(conn, sql.c_str()))
        return std::unexpected(result_error_text(nullptr, conn));
    std::optional<std::int64_t> count;
    std::optional<std::string> error;
    while (PGresult* raw = PQgetResult(conn)) {
        PgResult const result(raw);
        ExecStatusType const status = PQresultStatus(raw);
        if (status == PGRES_TUPLES_OK && PQntuples(raw) > 0 && PQnfields(raw) > 0) {
            std::string_view const text = value(raw, 0, 0);
            std::int64_t parsed = 0;
            auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
            if (ec == std::errc{} && end == text.data() + text.size())
                count = parsed;
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !error) {
            error = result_error_text(raw, conn);
        }
    }
    if (error)
        return std::unexpected(*error);
    if (!count)
        return std::unexpected(std::string("query returned an unexpected number of rows"));
    return *count;
}

bool run_command(PGconn* conn, char const* sql) {
    PgResult const result(PQexec(conn, sql));
    return PQresultStatus(result.get()) == PGRES_COMMAND_OK ||
           PQresultStatus(result.get()) == PGRES_TUPLES_OK;
}

// Exact row counts of the tables, each under the server-side statement timeout and all within
// the shared budget. Inside a transaction block every count runs in a savepoint, so a failed
// count does not abort the user's transaction. The session's statement_timeout is restored.
void count_rows(PGconn* conn, std::vector<Listed>& listed) {
    bool const in_transaction = PQtransactionStatus(conn) == PQTRANS_INTRANS;
    std::string original_timeout;
    {
        PgResult const shown(
            PQexec(conn, "SELECT pg_catalog.current_setting('statement_timeout')"));
        if (PQresultStatus(shown.get()) != PGRES_TUPLES_OK || PQntuples(shown.get()) != 1)
            return; // counts stay absent
        original_timeout = PQgetvalue(shown.get(), 0, 0);
    }

    auto const deadline = Clock::now() + k_count_budget;
    std::int64_t timeout_set = -1;
    for (auto& entry : listed) {
        if (entry.table.kind != TableKind::Table)
            continue;
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        std::int64_t const timeout = std::min(left, k_count_timeout).count();
        if (timeout != timeout_set) {
            if (!run_command(conn, fmt::format("SET statement_timeout = {}", timeout).c_str()))
                break;
            timeout_set = timeout;
        }
        std::string const count_sql = fmt::format(
            "SELECT COUNT(*) FROM {}.{}", quote_identifier(entry.schema, QuoteStyle::DoubleQuote),
            quote_identifier(entry.table.name, QuoteStyle::DoubleQuote));
        if (in_transaction) {
            auto count = run_count(conn, fmt::format("SAVEPOINT dbc_count; {}; RELEASE SAVEPOINT "
                                                     "dbc_count",
                                                     count_sql));
            if (count) {
                entry.table.row_count = *count;
            } else if (!run_command(conn, "ROLLBACK TO SAVEPOINT dbc_count") ||
                       !run_command(conn, "RELEASE SAVEPOINT dbc_count")) {
                break;
            }
        } else {
            auto count = run_count(conn, count_sql);
            if (count)
                entry.table.row_count = *count;
        }
        if (PQstatus(conn) != CONNECTION_OK)
            return;
    }

    char const* values[] = {original_timeout.c_str()};
    PgResult const restored(PQexecParams(conn,
                                         "SELECT pg_catalog.set_config('statement_timeout', $1, "
                                         "false)",
                                         1, nullptr, values, nullptr, nullptr, 0));
}

} // namespace

std::expected<Catalog, std::string> Connection::list_catalog() {
    PGconn* conn = m_impl->conn.get();

    auto tables = query(conn, catalog_sql::list_tables);
    if (!tables)
        return std::unexpected(tables.error());
    std::vector<Listed> listed;
    std::unordered_map<std::string, std::size_t> by_key;
    for (int row = 0; row < PQntuples(tables->get()); ++row) {
        Listed entry;
        entry.schema = value(tables->get(), row, 0);
        entry.table.name = value(tables->get(), row, 1);
        entry.table.kind = equals_ignoring_ascii_case(value(tables->get(), row, 2), "VIEW")
                               ? TableKind::View
                               : TableKind::Table;
        by_key.emplace(table_key(entry.schema, entry.table.name), listed.size());
        listed.push_back(std::move(entry));
    }
    auto find = [&](PGresult const* result, int row) -> TableInfo* {
        auto found = by_key.find(table_key(value(result, row, 0), value(result, row, 1)));
        return found == by_key.end() ? nullptr : &listed[found->second].table;
    };

    auto primary_keys = query(conn, catalog_sql::primary_keys);
    if (!primary_keys)
        return std::unexpected(primary_keys.error());
    std::unordered_map<std::string, std::unordered_set<std::string>> key_columns;
    for (int row = 0; row < PQntuples(primary_keys->get()); ++row) {
        PGresult const* r = primary_keys->get();
        key_columns[table_key(value(r, row, 0), value(r, row, 1))].emplace(value(r, row, 2));
    }

    auto columns = query(conn, catalog_sql::columns);
    if (!columns)
        return std::unexpected(columns.error());
    for (int row = 0; row < PQntuples(columns->get()); ++row) {
        PGresult const* r = columns->get();
        TableInfo* table = find(r, row);
        if (!table)
            continue;
        std::string name(value(r, row, 2));
        auto const keys = key_columns.find(table_key(value(r, row, 0), value(r, row, 1)));
        bool const primary_key = keys != key_columns.end() && keys->second.contains(name);
        std::optional<std::string> default_value;
        if (!PQgetisnull(r, row, 5))
            default_value = std::string(value(r, row, 5));
        table->columns.push_back(make_column(std::move(name), std::string(value(r, row, 3)),
                                             equals_ignoring_ascii_case(value(r, row, 4), "NO"),
                                             std::move(default_value), primary_key));
    }

    auto foreign_keys = query(conn, catalog_sql::foreign_keys);
    if (!foreign_keys)
        return std::unexpected(foreign_keys.error());
    for (int row = 0; row < PQntuples(foreign_keys->get()); ++row) {
        PGresult const* r = foreign_keys->get();
        if (TableInfo* table = find(r, row))
            table->foreign_keys.push_back(ForeignKeyInfo{std::string(value(r, row, 2)),
                                                         std::string(value(r, row, 3)),
                                                         std::string(value(r, row, 4))});
    }

    auto indexes = query(conn, catalog_sql::indexes);
    if (!indexes)
        return std::unexpected(indexes.error());
    for (int row = 0; row < PQntuples(indexes->get()); ++row) {
        PGresult const* r = indexes->get();
        if (TableInfo* table = find(r, row))
            add_index_row(table->indexes, value(r, row, 2), value(r, row, 3) == "t",
                          std::string(value(r, row, 4)));
    }

    count_rows(conn, listed);

    Catalog catalog;
    for (auto& entry : listed) {
        auto schema = std::find_if(catalog.begin(), catalog.end(),
                                   [&](SchemaInfo const& s) { return s.name == entry.schema; });
        if (schema == catalog.end()) {
            catalog.push_back(SchemaInfo{std::move(entry.schema), {}});
            schema = std::prev(catalog.end());
        }
        schema->tables.push_back(std::move(entry.table));
    }
    return catalog;
}

} // namespace dbc::postgres
