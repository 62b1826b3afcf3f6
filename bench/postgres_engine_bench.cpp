// The PostgreSQL engine against a real PostgreSQL 15 server, side by side with its peers in one
// run:
//  (a) a 1000-row, 10-column mixed result: db-client-query against psql -At as whole processes,
//      output to /dev/null; in process, execute against a bare libpq binary fetch, and the same
//      with a column that has no binary decoder (the text format) against a bare text fetch;
//  (b) list_catalog of a 500-table schema (primary key, foreign key, index and about 100 rows
//      each, plus 20 views), counts included, against the per-table information_schema queries
//      through the same connection;
//  (c) the peak memory of db-client-query running SELECT * FROM generate_series(1, 10000000).
// Server coordinates come from the env file of scripts/test-servers: $DBC_SERVER_ENV, else
// <build>/test-servers/env, else DBC_TEST_PG_* in the environment.

#include "engines/postgres/postgres_connection.hpp"
#include "per_table_catalog.hpp"

#include "support/process.hpp"
#include "support/ratio_reporter.hpp"
#include "support/server_env.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace bench = dbc::bench;

// Holds the server settings as text, as read from the env file; the port stays a string because
// libpq and the child processes' argv take it as text, and only open_engine turns it into a
// number. The superuser pair is used only by build_databases to drop and create databases.
struct Server {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    std::string database;
    std::string superuser;
    std::string superpassword;
};
// main fills this before build_databases and before any benchmark runs; every connection helper
// and argument builder below reads it.
Server g_server;

// Dropped and recreated on every run, while the catalog database is kept once it exists.
constexpr char const* k_mixed_database = "dbc_bench_pg_mixed";
constexpr char const* k_catalog_database = "dbc_bench_pg_catalog";
// BM_ListCatalogBulk and BM_ListCatalogPerTable expect table_count to be 500 + 20 = 520, so the
// views are counted among the catalog's tables.
constexpr int k_catalog_tables = 500;
constexpr int k_catalog_views = 20;
std::string const k_mixed_sql = "SELECT * FROM mixed";
// The same kinds of values with an interval in place of the last text column: no binary decoder
// for it, so the whole result comes in the text format.
std::string const k_fallback_sql = "SELECT * FROM mixed_fallback";

// The braced list fills Server by field order, so the keys must stay in the same order as the
// struct's members.
Server load_server() {
    auto values = bench::read_env_file(bench::env_file_path());
    auto get = [&](char const* key) { return bench::server_setting(values, key); };
    return Server{get("DBC_TEST_PG_HOST"),         get("DBC_TEST_PG_PORT"),
                  get("DBC_TEST_PG_USER"),         get("DBC_TEST_PG_PASSWORD"),
                  get("DBC_TEST_PG_DATABASE"),     get("DBC_TEST_PG_SUPERUSER"),
                  get("DBC_TEST_PG_SUPERPASSWORD")};
}

// std::stoi throws on a non-numeric port, and the result is narrowed to 16 bits, e.g. "5432"
// becomes 5432. An open failure becomes a std::runtime_error carrying the engine's message.
dbc::postgres::Connection open_engine(std::string const& database) {
    dbc::ConnectionProfile profile = dbc::ConnectionProfile::create(dbc::EngineKind::Postgres);
    profile.host = g_server.host;
    profile.port = static_cast<std::uint16_t>(std::stoi(g_server.port));
    profile.user = g_server.user;
    profile.password = g_server.password;
    profile.database = database;
    auto connection = dbc::postgres::Connection::open(profile);
    if (!connection)
        throw std::runtime_error(connection.error());
    return std::move(*connection);
}

// The keys and values arrays are parallel and end with nullptr. Passing 0 as expand_dbname means
// dbname is taken literally. The options entry raises client_min_messages to warning, so notices
// such as the one from DROP DATABASE IF EXISTS on a missing database are not printed.
PGconn* open_libpq(std::string const& user, std::string const& password,
                   std::string const& database) {
    char const* keys[] = {"host", "port", "user", "password", "dbname", "options", nullptr};
    char const* values[] = {g_server.host.c_str(),
                            g_server.port.c_str(),
                            user.c_str(),
                            password.c_str(),
                            database.c_str(),
                            "-c client_min_messages=warning",
                            nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    // PQconnectdbParams returns a connection object even when it fails, so the message is copied
    // and the object freed before throwing.
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string const error = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error(error);
    }
    return conn;
}

// The error text is copied before PQclear because it lives inside the result. Both COMMAND_OK and
// TUPLES_OK count as success, so DDL and SELECT go through the same call. For a multi-statement
// string PQexec reports the last result. The SQL is cut to 200 characters in the message so the
// long catalog script is not printed whole.
void exec(PGconn* conn, std::string const& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    ExecStatusType const status = PQresultStatus(result);
    std::string const error = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql.substr(0, 200) + ": " + error);
}

// The name is sent as a parameter rather than spliced into the SQL. A failed query yields zero
// tuples and so reads as "does not exist".
bool database_exists(PGconn* super, char const* name) {
    char const* values[] = {name};
    PGresult* result = PQexecParams(super, "SELECT 1 FROM pg_database WHERE datname = $1", 1,
                                    nullptr, values, nullptr, nullptr, 0);
    bool const exists = PQntuples(result) == 1;
    PQclear(result);
    return exists;
}

void build_databases() {
    PGconn* super = open_libpq(g_server.superuser, g_server.superpassword, "postgres");
    // WITH (FORCE) ends other sessions on the database, so a leftover connection cannot block the
    // drop.
    exec(super, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", k_mixed_database));
    exec(super, fmt::format("CREATE DATABASE {} OWNER {}", k_mixed_database, g_server.user));
    // The 500 tables take a while to create; an existing database is kept.
    bool const catalog_ready = database_exists(super, k_catalog_database);
    if (!catalog_ready)
        exec(super, fmt::format("CREATE DATABASE {} OWNER {}", k_catalog_database, g_server.user));
    PQfinish(super);

    // Each of the 1000 rows is derived from g: note is 40 + g % 60 characters (40 to 99), and
    // maybe is NULL when g % 3 == 0, e.g. g = 3 gives NULL and g = 4 gives 'm4'.
    PGconn* mixed = open_libpq(g_server.user, g_server.password, k_mixed_database);
    exec(mixed, "CREATE TABLE mixed (id int4 PRIMARY KEY, qty int8, price float8, name "
                "varchar(40), note text, amount numeric(10, 2), flag bool, day date, at "
                "timestamptz, maybe text)");
    exec(mixed, "INSERT INTO mixed SELECT g, g * 7, g * 0.25, 'name ' || g, repeat('n', 40 + g % "
                "60), g / 3.0, g % 2 = 0, date '2024-01-01' + g, timestamptz '2024-01-01 "
                "00:00:00+00' + g * interval '1 minute', CASE WHEN g % 3 = 0 THEN NULL ELSE 'm' "
                "|| g END FROM generate_series(1, 1000) g");
    // Keeps the first nine columns and swaps maybe for an interval, e.g. id 5 gives 5 minutes,
    // which gives the text-format case its column without a binary decoder.
    exec(mixed, "CREATE TABLE mixed_fallback AS SELECT id, qty, price, name, note, amount, flag, "
                "day, at, id * interval '1 minute' AS span FROM mixed");
    PQfinish(mixed);

    // An existing catalog database is reused as it stands and is not checked against the expected
    // table count.
    if (catalog_ready)
        return;
    PGconn* catalog = open_libpq(g_server.user, g_server.password, k_catalog_database);
    // The whole catalog goes in one transaction and one PQexec round trip. ANALYZE comes after
    // COMMIT and covers the whole database.
    std::string script = "BEGIN;";
    for (int i = 0; i < k_catalog_tables; ++i) {
        // Each table after the first references the one before it, forming a foreign-key chain:
        // t001 references t000, and t000 has no parent.
        std::string const parent = i == 0 ? "" : fmt::format(" REFERENCES t{:03} (id)", i - 1);
        // The row count is 90 + i % 20, so it runs from 90 to 109, e.g. t025 gets 95 rows.
        script += fmt::format(
            "CREATE TABLE t{0:03} (id int PRIMARY KEY, name text NOT NULL, amount numeric(10, 2) "
            "DEFAULT 0, created timestamp, parent_id int{1});"
            "CREATE INDEX t{0:03}_name ON t{0:03} (name);"
            "INSERT INTO t{0:03} (id, name) SELECT g, 'n' || g FROM generate_series(1, {2}) g;",
            i, parent, 90 + i % 20);
    }
    // v00 to v19 each select from the table with the same number, t000 to t019.
    for (int v = 0; v < k_catalog_views; ++v)
        script += fmt::format("CREATE VIEW v{:02} AS SELECT * FROM t{:03};", v, v);
    script += "COMMIT; ANALYZE;";
    exec(catalog, script);
    PQfinish(catalog);
}

// The password is not put on the command line; callers pass it in the DB_CLIENT_PASSWORD
// environment variable.
std::vector<std::string> query_tool_args(std::string const& database, std::string const& sql,
                                         std::string const& format) {
    return {
        DBC_QUERY_TOOL, "--postgres", "--host", g_server.host, "--port", g_server.port, "--user",
        g_server.user,  "--database", database, "--format",    format,   "-c",          sql};
}

// Real time is used because the work happens in a child process, whose CPU time the benchmark's
// own clock does not count. A non-zero exit marks the run as an error.
void BM_QueryToolProcess(benchmark::State& state) {
    auto const args = query_tool_args(k_mixed_database, k_mixed_sql, "csv");
    for (auto _ : state) {
        auto outcome = bench::run_process(args, {"DB_CLIENT_PASSWORD=" + g_server.password},
                                          "/dev/null", bench::ChildErrors::Inherited);
        if (outcome.status != 0)
            state.SkipWithError("db-client-query failed");
    }
}
BENCHMARK(BM_QueryToolProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// -X skips psqlrc, and -At prints unaligned rows with no header or footer, which keeps the output
// close to the query tool's CSV.
void BM_PsqlProcess(benchmark::State& state) {
    std::vector<std::string> const args = {
        "/usr/bin/psql", "-X", "-At",         "-h", g_server.host,    "-p",
        g_server.port,   "-U", g_server.user, "-d", k_mixed_database, "-c",
        k_mixed_sql};
    for (auto _ : state) {
        auto outcome = bench::run_process(args, {"PGPASSWORD=" + g_server.password}, "/dev/null",
                                          bench::ChildErrors::Inherited);
        if (outcome.status != 0)
            state.SkipWithError("psql failed");
    }
}
BENCHMARK(BM_PsqlProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineExecute(benchmark::State& state) {
    // The connection is opened outside the timed loop, so only execute is measured. Checking for
    // exactly 1000 rows catches a short or empty result.
    dbc::postgres::Connection connection = open_engine(k_mixed_database);
    for (auto _ : state) {
        auto result = connection.execute(k_mixed_sql);
        if (!result || result->rows.size() != 1000)
            state.SkipWithError("execute failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_EngineExecute)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EngineExecuteTextFallback(benchmark::State& state) {
    // Same as BM_EngineExecute, but the interval column forces the whole result into the text
    // format.
    dbc::postgres::Connection connection = open_engine(k_mixed_database);
    for (auto _ : state) {
        auto result = connection.execute(k_fallback_sql);
        if (!result || result->rows.size() != 1000)
            state.SkipWithError("execute failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_EngineExecuteTextFallback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same rows with libpq alone: one result of the whole query in `format` (1 binary, 0 text),
// every value touched.
void bare_libpq_fetch(benchmark::State& state, std::string const& sql, int format) {
    // As in the engine benchmarks, the connection is made once and only the query and the walk
    // over its values are timed.
    PGconn* conn = open_libpq(g_server.user, g_server.password, k_mixed_database);
    for (auto _ : state) {
        // No parameters are sent; the last argument selects the result format for every column.
        PGresult* result =
            PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, format);
        std::size_t bytes = 0;
        int const rows = PQntuples(result);
        int const columns = PQnfields(result);
        // For each non-null value the loop adds its length and its first byte. libpq terminates
        // every value with a zero byte, so [0] is readable even for empty values. The sum exists
        // only to make each value be read.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (!PQgetisnull(result, r, c))
                    bytes += static_cast<std::size_t>(PQgetlength(result, r, c)) +
                             static_cast<unsigned char>(PQgetvalue(result, r, c)[0]);
        // A failed query yields 0 rows, so this check also catches errors.
        if (rows != 1000)
            state.SkipWithError("bare fetch failed");
        PQclear(result);
        benchmark::DoNotOptimize(bytes);
    }
    PQfinish(conn);
}

void BM_BareLibpqBinary(benchmark::State& state) {
    // Uses the mixed table, paired with BM_EngineExecute.
    bare_libpq_fetch(state, k_mixed_sql, 1);
}
BENCHMARK(BM_BareLibpqBinary)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareLibpqText(benchmark::State& state) {
    // Uses the interval table in text, paired with BM_EngineExecuteTextFallback.
    bare_libpq_fetch(state, k_fallback_sql, 0);
}
BENCHMARK(BM_BareLibpqText)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Sums tables across every schema in the catalog.
std::size_t table_count(dbc::Catalog const& catalog) {
    std::size_t tables = 0;
    for (auto const& schema : catalog)
        tables += schema.tables.size();
    return tables;
}

void BM_ListCatalogBulk(benchmark::State& state) {
    dbc::postgres::Connection connection = open_engine(k_catalog_database);
    for (auto _ : state) {
        auto catalog = connection.list_catalog();
        if (!catalog || table_count(*catalog) != k_catalog_tables + k_catalog_views)
            state.SkipWithError("list_catalog failed");
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_ListCatalogBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListCatalogPerTable(benchmark::State& state) {
    // native_handle gives the per-table queries the engine's own connection, so both catalog
    // benchmarks use the same kind of session.
    dbc::postgres::Connection connection = open_engine(k_catalog_database);
    for (auto _ : state) {
        auto catalog = dbc::test::per_table_catalog(connection.native_handle());
        if (!catalog || table_count(*catalog) != k_catalog_tables + k_catalog_views)
            state.SkipWithError("per-table catalog failed");
        benchmark::DoNotOptimize(catalog);
    }
}
// The number of iterations is fixed at two.
BENCHMARK(BM_ListCatalogPerTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Runs once, outside the benchmark framework. The CSV goes to a file so its lines can be counted;
// one line is subtracted as the header. max_rss_kib / 1024 gives MiB, and the goal is 64 * 1024
// KiB, i.e. 64 MiB. The file is removed afterwards.
void report_large_select() {
    std::string const output = "/tmp/dbc-bench-pg-large.csv";
    auto const args =
        query_tool_args(k_mixed_database, "SELECT * FROM generate_series(1, 10000000)", "csv");
    auto outcome = bench::run_process(args, {"DB_CLIENT_PASSWORD=" + g_server.password},
                                      output.c_str(), bench::ChildErrors::Inherited);
    std::ifstream in(output);
    std::size_t lines = 0;
    std::string line;
    while (std::getline(in, line))
        ++lines;
    fmt::print("SELECT * FROM generate_series(1, 10000000) via db-client-query: exit {}, {} rows, "
               "peak memory {:.1f} MiB (goal under 64 MiB: {})\n",
               WEXITSTATUS(outcome.status), lines > 0 ? lines - 1 : 0, outcome.max_rss_kib / 1024.0,
               outcome.max_rss_kib < 64 * 1024 ? "ok" : "MISSED");
    std::remove(output.c_str());
}

} // namespace

// Server lookup and database setup run before the framework starts; any exception there ends the
// run with exit code 1 before any benchmark starts.
int main(int argc, char** argv) {
    try {
        g_server = load_server();
        build_databases();
    } catch (std::exception const& e) {
        fmt::print(stderr, "postgres_engine_bench: {}\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(bench::RatioDigits::ThreeSignificant);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    // Each ratio names two benchmarks by their registered names; renaming a benchmark means
    // changing its name here as well.
    reporter.print_ratio("1000 x 10 fetch, whole processes: db-client-query / psql -At",
                         "BM_QueryToolProcess", "BM_PsqlProcess");
    reporter.print_ratio("1000 x 10 fetch in process: execute / bare libpq binary fetch",
                         "BM_EngineExecute", "BM_BareLibpqBinary");
    reporter.print_ratio("1000 x 10 fetch in the text format (an interval column): execute / bare "
                         "libpq text fetch",
                         "BM_EngineExecuteTextFallback", "BM_BareLibpqText");
    reporter.print_ratio("list_catalog, 500 tables + 20 views: bulk / table by table",
                         "BM_ListCatalogBulk", "BM_ListCatalogPerTable");
    double const bulk = reporter.ms("BM_ListCatalogBulk");
    // The line is printed only for a non-negative value.
    if (bulk >= 0)
        fmt::print(
            "list_catalog, 500 tables with exact counts: {:.1f} ms (goal under 300 ms: {})\n", bulk,
            bulk < 300 ? "ok" : "MISSED");
    // Runs after the benchmarks and whatever benchmark filter was given.
    report_large_select();
    benchmark::Shutdown();
    return 0;
}
