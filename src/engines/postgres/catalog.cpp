#include "engines/postgres/catalog_queries.hpp"
#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/errors.hpp"
#include "engines/sql_text.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <cerrno>
#include <poll.h>

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

using Clock = std::chrono::steady_clock;

// Each count may run this long on the server, and all counts of one listing together this long;
// a count stopped by either is a failed count.
constexpr CountBatchLimits k_listing_limits{std::chrono::milliseconds{2000},
                                            std::chrono::milliseconds{5000}};

// The relations a listing reads, as the $1 and $2 text arrays of the catalog statements: every
// relation when null.
struct RelationFilter {
    std::optional<std::string> schemas;
    std::optional<std::string> tables;
};

// A text array literal: every element double-quoted, with its quotes and backslashes escaped.
std::string text_array(std::span<RelationRef const> relations, std::string RelationRef::*field) {
    std::string out = "{";
    for (auto const& relation : relations) {
        if (out.size() > 1)
            out.push_back(',');
        out.push_back('"');
        for (char c : relation.*field) {
            if (c == '"' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('"');
    }
    out.push_back('}');
    return out;
}

RelationFilter filter_of(std::span<RelationRef const> relations) {
    return RelationFilter{text_array(relations, &RelationRef::schema),
                          text_array(relations, &RelationRef::table)};
}

// One catalog statement with the filter as $1 and $2 and, for list_tables alone, whether to
// mark the relations as $3.
std::expected<PgResult, std::string> query(PGconn* conn, char const* sql,
                                           RelationFilter const& filter,
                                           std::optional<bool> marks = std::nullopt) {
    char const* values[] = {filter.schemas ? filter.schemas->c_str() : nullptr,
                            filter.tables ? filter.tables->c_str() : nullptr,
                            marks.value_or(false) ? "true" : "false"};
    int const count = marks ? 3 : 2;
    PgResult result(PQexecParams(conn, sql, count, nullptr, values, nullptr, nullptr, 0));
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

TableKind relation_kind(std::string_view relkind) {
    if (relkind == "v")
        return TableKind::View;
    if (relkind == "m")
        return TableKind::MaterializedView;
    return TableKind::Table;
}

Oid parse_oid(std::string_view text) {
    Oid oid = 0;
    std::from_chars(text.data(), text.data() + text.size(), oid);
    return oid;
}

struct Listed {
    std::string schema;
    TableInfo table;
};

std::optional<std::int64_t> parse_count(PGresult const* result) {
    if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1 ||
        PQnfields(result) < 1)
        return std::nullopt;
    std::string_view const text = value(result, 0, 0);
    std::int64_t parsed = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return parsed;
}

std::string count_statement(Listed const& entry) {
    return fmt::format("SELECT pg_catalog.count(*) FROM {}.{}",
                       quote_identifier(entry.schema, QuoteStyle::DoubleQuote),
                       quote_identifier(entry.table.name, QuoteStyle::DoubleQuote));
}

bool run_command(PGconn* conn, std::string const& sql) {
    PgResult const result(PQexec(conn, sql.c_str()));
    return PQresultStatus(result.get()) == PGRES_COMMAND_OK ||
           PQresultStatus(result.get()) == PGRES_TUPLES_OK;
}

// Sends COUNT(*) statements of up to this many tables in one pipeline: one round trip for all,
// few enough that neither side fills its socket buffer while the other is not reading.
constexpr std::size_t k_count_batch = 100;

// Waits until libpq holds the next result. Once the deadline passes, the statement the server
// runs is cancelled (the rest of its pipeline is then skipped). False when the connection broke.
bool wait_for_result(PGconn* conn, Clock::time_point deadline, bool& cancelled) {
    while (PQisBusy(conn)) {
        int timeout_ms = -1;
        if (!cancelled) {
            auto const left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeout_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd socket{PQsocket(conn), POLLIN, 0};
        int const ready = poll(&socket, 1, timeout_ms);
        if (ready == 0 && !cancelled) {
            send_cancel(conn);
            cancelled = true;
            continue;
        }
        if (ready < 0 && errno != EINTR)
            return false;
        if (!PQconsumeInput(conn))
            return false;
    }
    return true;
}

// Outside a transaction block: pipelines of counts, each an implicit transaction of its own.
// A failed count skips the rest of its pipeline; those tables go into the next one.
void count_pipelined(PGconn* conn, std::vector<Listed*> const& tables, Clock::time_point deadline) {
    std::size_t next = 0;
    std::vector<Listed*> retry;
    bool cancelled = false;
    while ((next < tables.size() || !retry.empty()) && !cancelled && Clock::now() < deadline) {
        std::vector<Listed*> batch = std::move(retry);
        retry.clear();
        while (batch.size() < k_count_batch && next < tables.size())
            batch.push_back(tables[next++]);
        if (!PQenterPipelineMode(conn))
            return;
        bool sent = true;
        for (Listed const* entry : batch)
            sent = sent && PQsendQueryParams(conn, count_statement(*entry).c_str(), 0, nullptr,
                                             nullptr, nullptr, nullptr, 0);
        sent = sent && PQpipelineSync(conn);
        if (!sent) {
            PQexitPipelineMode(conn);
            return;
        }
        // Each statement's results end with a null; the sync point ends the pipeline.
        std::size_t index = 0;
        while (true) {
            if (!wait_for_result(conn, deadline, cancelled))
                return;
            PgResult const result(PQgetResult(conn));
            if (!result) {
                ++index;
                continue;
            }
            ExecStatusType const status = PQresultStatus(result.get());
            if (status == PGRES_PIPELINE_SYNC)
                break;
            if (index >= batch.size())
                continue;
            if (status == PGRES_PIPELINE_ABORTED) {
                if (!cancelled)
                    retry.push_back(batch[index]);
            } else if (auto count = parse_count(result.get())) {
                batch[index]->table.row_count = *count;
            }
        }
        if (!PQexitPipelineMode(conn))
            return;
    }
}

// Inside a transaction block every count runs in a savepoint, one at a time, so that a failed
// count does not abort the user's transaction.
void count_in_transaction(PGconn* conn, std::vector<Listed*> const& tables,
                          Clock::time_point deadline, std::chrono::milliseconds per_count) {
    std::int64_t timeout_set = per_count.count();
    for (Listed* entry : tables) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        std::int64_t const timeout = std::min(left, per_count).count();
        if (timeout != timeout_set) {
            if (!run_command(conn, fmt::format("SET LOCAL statement_timeout = {}", timeout)))
                return;
            timeout_set = timeout;
        }
        std::string const sql = fmt::format("SAVEPOINT dbc_count; {}; RELEASE SAVEPOINT dbc_count",
                                            count_statement(*entry));
        if (!PQsendQuery(conn, sql.c_str()))
            return;
        std::optional<std::int64_t> count;
        bool failed = false;
        while (PGresult* raw = PQgetResult(conn)) {
            PgResult const result(raw);
            ExecStatusType const status = PQresultStatus(raw);
            if (status == PGRES_TUPLES_OK)
                count = parse_count(raw);
            else if (status != PGRES_COMMAND_OK)
                failed = true;
        }
        if (!failed && count) {
            entry->table.row_count = *count;
        } else if (failed) {
            if (!run_command(conn, "ROLLBACK TO SAVEPOINT dbc_count") ||
                !run_command(conn, "RELEASE SAVEPOINT dbc_count"))
                return;
        }
    }
}

// Exact row counts of the tables and materialized views (views are never counted; a
// materialized view that was never refreshed fails its count), each under the server-side
// statement timeout and all within the shared budget; a count stopped by either stays absent.
// The session's statement_timeout is restored afterwards.
void count_rows(PGconn* conn, std::vector<Listed>& listed, CountBatchLimits limits) {
    std::vector<Listed*> tables;
    for (auto& entry : listed)
        if (entry.table.kind != TableKind::View)
            tables.push_back(&entry);
    if (tables.empty())
        return;
    bool const in_transaction = PQtransactionStatus(conn) == PQTRANS_INTRANS;
    // Inside the user's transaction the setting is changed for that transaction only, so that
    // a SET LOCAL of the user's is neither lost nor made permanent.
    std::string const timeout = std::to_string(limits.per_count.count());
    char const* const local = in_transaction ? "true" : "false";
    char const* values[] = {timeout.c_str(), local};
    PgResult const previous(PQexecParams(conn,
                                         "SELECT pg_catalog.current_setting('statement_timeout'), "
                                         "pg_catalog.set_config('statement_timeout', $1, $2::bool)",
                                         2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(previous.get()) != PGRES_TUPLES_OK || PQntuples(previous.get()) != 1)
        return;
    std::string const original(value(previous.get(), 0, 0));

    auto const deadline = Clock::now() + limits.budget;
    if (in_transaction)
        count_in_transaction(conn, tables, deadline, limits.per_count);
    else
        count_pipelined(conn, tables, deadline);

    if (PQstatus(conn) != CONNECTION_OK)
        return;
    char const* restore[] = {original.c_str(), local};
    PgResult const restored(PQexecParams(conn,
                                         "SELECT pg_catalog.set_config('statement_timeout', $1, "
                                         "$2::bool)",
                                         2, nullptr, restore, nullptr, nullptr, 0));
}

// search_path set to pg_catalog alone while the listing's statements run, and put back
// afterwards, whichever way the listing ends. Inside the user's transaction block the setting
// changes for that transaction only, so that a SET LOCAL of the user's is neither lost nor made
// permanent; if the transaction aborts, PostgreSQL itself undoes the change.
class SearchPathPin {
public:
    explicit SearchPathPin(PGconn* conn)
        : m_conn(conn), m_local(PQtransactionStatus(conn) == PQTRANS_INTRANS ? "true" : "false") {
        char const* values[] = {"pg_catalog", m_local};
        PgResult const pinned(PQexecParams(conn, catalog_sql::pin_search_path, 2, nullptr, values,
                                           nullptr, nullptr, 0));
        if (PQresultStatus(pinned.get()) != PGRES_TUPLES_OK || PQntuples(pinned.get()) != 1) {
            m_error = result_error_text(pinned.get(), conn);
            return;
        }
        m_original = std::string(value(pinned.get(), 0, 0));
    }
    ~SearchPathPin() {
        if (!m_original || PQstatus(m_conn) != CONNECTION_OK)
            return;
        char const* values[] = {m_original->c_str(), m_local};
        // A failure leaves only this session's search_path changed, and only while it lasts in
        // an aborted transaction, whose rollback restores it.
        PgResult const restored(PQexecParams(m_conn, catalog_sql::restore_search_path, 2, nullptr,
                                             values, nullptr, nullptr, 0));
    }
    SearchPathPin(SearchPathPin const&) = delete;
    SearchPathPin& operator=(SearchPathPin const&) = delete;

    // Why pinning failed; the listing must not run its statements then.
    std::optional<std::string> const& error() const { return m_error; }

private:
    PGconn* m_conn;
    char const* m_local;
    std::optional<std::string> m_original;
    std::optional<std::string> m_error;
};

} // namespace

namespace {

// The relations alone, in listing order; with their estimates and change marks when
// `estimates`.
std::expected<std::vector<Listed>, std::string> read_relations(PGconn* conn, bool estimates,
                                                               RelationFilter const& filter = {}) {
    auto tables = query(conn, catalog_sql::list_tables, filter, estimates);
    if (!tables)
        return std::unexpected(tables.error());
    std::vector<Listed> listed;
    listed.reserve(static_cast<std::size_t>(PQntuples(tables->get())));
    for (int row = 0; row < PQntuples(tables->get()); ++row) {
        Listed entry;
        entry.schema = value(tables->get(), row, 0);
        entry.table.name = value(tables->get(), row, 1);
        entry.table.kind = relation_kind(value(tables->get(), row, 2));
        if (estimates && entry.table.kind != TableKind::View) {
            // -1, and 0 before PostgreSQL 14, stand for a table never analysed: no estimate.
            std::string_view const text = value(tables->get(), row, 3);
            std::int64_t tuples = 0;
            auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), tuples);
            if (ec == std::errc{} && end == text.data() + text.size() && tuples > 0)
                entry.table.row_estimate = tuples;
        }
        if (estimates && !PQgetisnull(tables->get(), row, 4))
            entry.table.change_mark = value(tables->get(), row, 4);
        listed.push_back(std::move(entry));
    }
    return listed;
}

Catalog group_by_schema(std::vector<Listed>& listed) {
    Catalog catalog;
    for (auto& entry : listed) {
        if (catalog.empty() || catalog.back().name != entry.schema)
            catalog.push_back(SchemaInfo{std::move(entry.schema), {}});
        catalog.back().tables.push_back(std::move(entry.table));
    }
    return catalog;
}

// Columns, keys and indexes of the listed relations.
std::expected<void, std::string> read_details(PGconn* conn, std::vector<Listed>& listed,
                                              RelationFilter const& filter = {}) {
    std::unordered_map<std::string, std::size_t> by_key;
    by_key.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        by_key.emplace(table_key(listed[i].schema, listed[i].table.name), i);
    auto find = [&](PGresult const* result, int row) -> TableInfo* {
        auto found = by_key.find(table_key(value(result, row, 0), value(result, row, 1)));
        return found == by_key.end() ? nullptr : &listed[found->second].table;
    };
    auto primary_keys = query(conn, catalog_sql::primary_keys, filter);
    if (!primary_keys)
        return std::unexpected(primary_keys.error());
    std::unordered_map<std::string, std::unordered_set<std::string>> key_columns;
    for (int row = 0; row < PQntuples(primary_keys->get()); ++row) {
        PGresult const* r = primary_keys->get();
        key_columns[table_key(value(r, row, 0), value(r, row, 1))].emplace(value(r, row, 2));
    }

    auto columns = query(conn, catalog_sql::columns, filter);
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
        std::string_view const category = value(r, row, 6);
        TypeClass const type_class = type_class_of_category(
            category.empty() ? 'X' : category.front(), parse_oid(value(r, row, 7)));
        table->columns.push_back(make_column(std::move(name), std::string(value(r, row, 3)),
                                             type_class, value(r, row, 4) == "t",
                                             std::move(default_value), primary_key));
    }

    auto foreign_keys = query(conn, catalog_sql::foreign_keys, filter);
    if (!foreign_keys)
        return std::unexpected(foreign_keys.error());
    for (int row = 0; row < PQntuples(foreign_keys->get()); ++row) {
        PGresult const* r = foreign_keys->get();
        TableInfo* table = find(r, row);
        if (!table)
            continue;
        // A table of another schema is named with its schema; one of the same schema is not.
        std::string_view const schema = value(r, row, 3);
        std::string referenced(value(r, row, 4));
        if (schema != value(r, row, 0))
            referenced = fmt::format("{}.{}", schema, referenced);
        table->foreign_keys.push_back(ForeignKeyInfo{
            std::string(value(r, row, 2)), std::move(referenced), std::string(value(r, row, 5))});
    }

    auto indexes = query(conn, catalog_sql::indexes, filter);
    if (!indexes)
        return std::unexpected(indexes.error());
    for (int row = 0; row < PQntuples(indexes->get()); ++row) {
        PGresult const* r = indexes->get();
        if (TableInfo* table = find(r, row))
            add_index_row(table->indexes, value(r, row, 2), value(r, row, 3) == "t",
                          std::string(value(r, row, 4)));
    }

    return {};
}

} // namespace

std::expected<Catalog, std::string> list_catalog(Session& session) {
    PGconn* conn = session.conn.get();
    SearchPathPin const pin(conn);
    if (pin.error())
        return std::unexpected(*pin.error());
    auto listed = read_relations(conn, false);
    if (!listed)
        return std::unexpected(listed.error());
    if (auto details = read_details(conn, *listed); !details)
        return std::unexpected(details.error());
    count_rows(conn, *listed, k_listing_limits);
    return group_by_schema(*listed);
}

std::expected<Catalog, std::string> list_relations(Session& session) {
    PGconn* conn = session.conn.get();
    SearchPathPin const pin(conn);
    if (pin.error())
        return std::unexpected(*pin.error());
    auto listed = read_relations(conn, true);
    if (!listed)
        return std::unexpected(listed.error());
    return group_by_schema(*listed);
}

std::expected<Catalog, std::string> list_details(Session& session) {
    PGconn* conn = session.conn.get();
    SearchPathPin const pin(conn);
    if (pin.error())
        return std::unexpected(*pin.error());
    auto listed = read_relations(conn, false);
    if (!listed)
        return std::unexpected(listed.error());
    if (auto details = read_details(conn, *listed); !details)
        return std::unexpected(details.error());
    return group_by_schema(*listed);
}

std::expected<Catalog, std::string> list_details(Session& session,
                                                 std::span<RelationRef const> only) {
    PGconn* conn = session.conn.get();
    if (only.empty())
        return Catalog{};
    SearchPathPin const pin(conn);
    if (pin.error())
        return std::unexpected(*pin.error());
    RelationFilter const filter = filter_of(only);
    auto listed = read_relations(conn, false, filter);
    if (!listed)
        return std::unexpected(listed.error());
    if (auto details = read_details(conn, *listed, filter); !details)
        return std::unexpected(details.error());
    return group_by_schema(*listed);
}

BatchCounts count_relations(Session& session, std::span<RelationRef const> relations,
                            CountBatchLimits limits) {
    // Every relation is counted as a table here; the caller leaves views out.
    std::vector<Listed> listed;
    listed.reserve(relations.size());
    for (auto const& relation : relations) {
        Listed entry;
        entry.schema = relation.schema;
        entry.table.name = relation.table;
        listed.push_back(std::move(entry));
    }
    count_rows(session.conn.get(), listed, limits);
    BatchCounts counts;
    counts.reserve(listed.size());
    for (auto const& entry : listed)
        counts.push_back(entry.table.row_count);
    return counts;
}

} // namespace dbc::postgres
