// The names-first catalog listing on the test servers, each with a database of 10,000 tables ×
// 10 columns (3 rows each), created on the first run and kept (dbc_bench_catalog10k):
//  - names (list_relations) and all details (list_details) on a fresh connection;
//  - the refresh after one CREATE TABLE through the worker, from sending the statement to the
//    partial details that carry the new table's columns (the table is dropped again after each
//    run, with its own refresh, outside the timing);
//  - psql and the mariadb client listing the same catalog as whole processes (\dt and every
//    column from information_schema).
// Server coordinates come from the env file of scripts/test-servers: $DBC_SERVER_ENV, else
// <build>/test-servers/env. Not part of the test run; creating the databases takes minutes.

#include "engines/connection.hpp"
#include "support/process.hpp"
#include "support/ratio_reporter.hpp"
#include "support/server_env.hpp"
#include "worker/worker_handle.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dbc {
namespace {

// Ten thousand tables named t00000 to t09999 by the {:05} in ensure_database. Changing this does
// not rebuild a database that already exists, because only the database's presence is checked.
constexpr std::size_t k_tables = 10'000;
// This one name is a database on PostgreSQL and a schema on MariaDB. It is the database of every
// non-admin profile and the table_schema that BM_MariaDbColumns filters on.
constexpr char const* k_database = "dbc_bench_catalog10k";

// Filled by main before ensure_database or any benchmark runs. Every profile call reads its
// coordinates from here.
bench::ServerSettings g_settings;

// Builds the coordinates from the DBC_TEST_PG_ or DBC_TEST_MYSQL_ settings; for example, Postgres
// with key "HOST" reads DBC_TEST_PG_HOST. With admin, PostgreSQL uses the superuser and MariaDB
// keeps the ordinary user, and both connect to the configured DATABASE. Without admin, both
// connect to k_database.
ConnectionProfile profile(EngineKind engine, bool admin = false) {
    std::string const prefix = engine == EngineKind::Postgres ? "DBC_TEST_PG_" : "DBC_TEST_MYSQL_";
    auto at = [&](char const* key) {
        return bench::server_setting(g_settings, (prefix + key).c_str());
    };
    ConnectionProfile p = ConnectionProfile::create(engine);
    p.name = "bench";
    p.host = at("HOST");
    // std::stoi throws when PORT is not a number. In ensure_database that exception reaches main's
    // catch.
    p.port = static_cast<std::uint16_t>(std::stoi(at("PORT")));
    p.user = admin && engine == EngineKind::Postgres ? at("SUPERUSER") : at("USER");
    p.password = admin && engine == EngineKind::Postgres ? at("SUPERPASSWORD") : at("PASSWORD");
    p.database = admin ? at("DATABASE") : k_database;
    return p;
}

// Turns a failed connect into a runtime_error carrying the engine's message, so setup failures end
// in main's catch with exit status 1.
DbConnection open(ConnectionProfile const& p) {
    auto c = connect(p);
    if (!c)
        throw std::runtime_error(c.error());
    return std::move(*c);
}

// The thrown message starts with the failing statement, so a failure midway through the 20,000
// setup statements names the table it reached.
void run(DbConnection& c, std::string const& sql) {
    if (auto r = execute(c, sql); !r)
        throw std::runtime_error(sql + ": " + r.error());
}

// Creates the database with its tables unless it holds them already.
void ensure_database(EngineKind engine) {
    // The admin connection goes to the configured database because k_database may not exist yet.
    DbConnection admin = open(profile(engine, true));
    auto const exists = execute(
        admin, engine == EngineKind::Postgres
                   ? fmt::format("SELECT 1 FROM pg_database WHERE datname = '{}'", k_database)
                   : fmt::format("SELECT 1 FROM information_schema.schemata WHERE "
                                 "schema_name = '{}'",
                                 k_database));
    // Only the presence of the database is checked, not its tables, so a database left by an
    // interrupted creation is used as it stands. A failed lookup falls through to CREATE DATABASE.
    if (exists && !exists->rows.empty())
        return;
    fmt::print(stderr, "catalog_server_bench: creating {} tables on {}…\n", k_tables,
               engine_name(engine));
    // On PostgreSQL the ordinary user becomes the owner, so the non-admin connection below can
    // create the tables in it.
    run(admin, engine == EngineKind::Postgres
                   ? fmt::format("CREATE DATABASE {} OWNER {}", k_database,
                                 bench::server_setting(g_settings, "DBC_TEST_PG_USER"))
                   : fmt::format("CREATE DATABASE {}", k_database));
    DbConnection c = open(profile(engine));
    // One integer key plus c1 to c9 makes the 10 columns per table.
    std::string columns = "id INTEGER PRIMARY KEY";
    for (int k = 1; k < 10; ++k)
        columns += fmt::format(", c{} VARCHAR(40)", k);
    for (std::size_t t = 0; t < k_tables; ++t) {
        run(c, fmt::format("CREATE TABLE t{:05} ({})", t, columns));
        // Three rows per table, with only id and c1 set and c2 to c9 left NULL.
        run(c, fmt::format("INSERT INTO t{:05} (id, c1) VALUES (1, 'a'), (2, 'b'), (3, 'c')", t));
    }
    // ANALYZE refreshes PostgreSQL's statistics after the bulk creation. MariaDB gets a no-op so
    // both engines go through the same run call.
    run(c, engine == EngineKind::Postgres ? "ANALYZE" : "SELECT 1");
}

// A new connection per iteration, so connecting is inside the measured time. An empty list counts
// as a failure because the database holds 10,000 tables.
void names(benchmark::State& state, EngineKind engine) {
    for (auto _ : state) {
        DbConnection c = open(profile(engine));
        auto listed = list_relations(c);
        if (!listed || listed->empty())
            state.SkipWithError("list_relations failed");
        benchmark::DoNotOptimize(listed);
    }
}

// One connection is opened before the loop and reused, so only the listing is timed. An empty
// result is not treated as an error here.
void details(benchmark::State& state, EngineKind engine) {
    DbConnection c = open(profile(engine));
    for (auto _ : state) {
        auto listed = list_details(c);
        if (!listed)
            state.SkipWithError("list_details failed");
        benchmark::DoNotOptimize(listed);
    }
}

// Waits for the answer and the details of the listing it starts.
bool settle_details(WorkerHandle& worker, bool want_partial) {
    for (auto& step : worker.settle())
        if (auto const* details = std::get_if<CatalogDetails>(&step))
            return details->partial == want_partial;
    return false;
}

void refresh_after_create(benchmark::State& state, EngineKind engine) {
    auto worker = WorkerHandle::start();
    if (!worker) {
        state.SkipWithError("worker did not start");
        return;
    }
    ConnectionProfile const p = profile(engine);
    worker->send(ConnectRequest{p});
    // Waits for the connection to finish before any timing, so connecting is never part of an
    // iteration.
    worker->settle();
    // Each QueryRequest gets a new generation, the CREATE and the DROP alike.
    std::uint64_t generation = 0;
    // MariaDB marks a table altered in the last two seconds as changed.
    if (engine == EngineKind::Mysql)
        std::system("sleep 2.1");
    for (auto _ : state) {
        worker->send(QueryRequest{"CREATE TABLE bench_new (id INTEGER PRIMARY KEY, label TEXT)",
                                  p.id, ++generation});
        // Only the statement and the steps up to the details are timed; the counts follow.
        bool partial = false;
        // The clock starts after send has returned.
        auto const started = std::chrono::steady_clock::now();
        bool arrived = false;
        // Polls the worker every 200 µs until a CatalogDetails step arrives, which adds up to one
        // polling interval to a sample. If one drain returns several details, the last one sets
        // partial.
        while (!arrived) {
            for (auto const& step : worker->drain()) {
                if (auto const* details = std::get_if<CatalogDetails>(&step)) {
                    partial = details->partial;
                    arrived = true;
                }
            }
            if (!arrived)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // With UseManualTime this span is the only time reported for the iteration; the paused
        // block below is excluded anyway.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // A complete listing instead of partial details means the refresh did not narrow itself to
        // the new table.
        if (!partial)
            state.SkipWithError("the refresh listed everything");
        state.PauseTiming();
        // Collects the CREATE's remaining steps before sending the DROP, so they are not mistaken
        // for the DROP's answer.
        worker->settle();
        // Dropping bench_new lets the next iteration's CREATE TABLE succeed. The wait for its full
        // refresh puts the worker back in its starting state, and its return value is ignored.
        worker->send(QueryRequest{"DROP TABLE bench_new", p.id, ++generation});
        settle_details(*worker, false);
        state.ResumeTiming();
    }
}

void BM_PostgresNames(benchmark::State& s) {
    names(s, EngineKind::Postgres);
}
void BM_PostgresDetails(benchmark::State& s) {
    details(s, EngineKind::Postgres);
}
void BM_PostgresRefreshAfterCreate(benchmark::State& s) {
    refresh_after_create(s, EngineKind::Postgres);
}
void BM_MariaDbNames(benchmark::State& s) {
    names(s, EngineKind::Mysql);
}
void BM_MariaDbDetails(benchmark::State& s) {
    details(s, EngineKind::Mysql);
}
void BM_MariaDbRefreshAfterCreate(benchmark::State& s) {
    refresh_after_create(s, EngineKind::Mysql);
}
// Fixed, small iteration counts keep the server runs short. Real time is used because the work
// happens in the server, not in this thread's CPU.
BENCHMARK(BM_PostgresNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PostgresDetails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PostgresRefreshAfterCreate)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_MariaDbNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MariaDbDetails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MariaDbRefreshAfterCreate)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Runs the client once per iteration as a whole process, startup included. The password goes in
// through the environment variable, output goes to /dev/null and error output is inherited. A
// nonzero exit status marks the benchmark as failed.
void peer(benchmark::State& state, std::vector<std::string> argv, std::string const& password_var,
          std::string const& password) {
    for (auto _ : state) {
        auto outcome = bench::run_process(argv, {password_var + "=" + password}, "/dev/null",
                                          bench::ChildErrors::Inherited);
        if (outcome.status != 0)
            state.SkipWithError("peer failed");
    }
}

// -X skips psql's startup file and -q quiets it. The non-admin profile points it at k_database.
std::vector<std::string> psql(std::string const& command) {
    ConnectionProfile const p = profile(EngineKind::Postgres);
    return {"/usr/bin/psql", "-X", "-q",       "-h", p.host, "-p", std::to_string(p.port), "-U",
            p.user,          "-d", p.database, "-c", command};
}

// The database is passed as a positional argument. The password comes only from MYSQL_PWD in peer.
std::vector<std::string> mariadb(std::string const& command) {
    ConnectionProfile const p = profile(EngineKind::Mysql);
    return {"/usr/bin/mariadb",
            "--skip-ssl",
            "-h",
            p.host,
            "-P",
            std::to_string(p.port),
            "-u",
            p.user,
            p.database,
            "-e",
            command};
}

// The placeholder is filled at run time through fmt::runtime. It is filled with "public" for psql
// and with dbc_bench_catalog10k for MariaDB, whose schema is the database.
constexpr char const* k_columns_query =
    "SELECT table_name, column_name, data_type FROM information_schema.columns WHERE "
    "table_schema = '{}' ORDER BY table_name, ordinal_position";

void BM_PsqlTables(benchmark::State& s) {
    peer(s, psql("\\dt"), "PGPASSWORD", profile(EngineKind::Postgres).password);
}
void BM_PsqlColumns(benchmark::State& s) {
    peer(s, psql(fmt::format(fmt::runtime(k_columns_query), "public")), "PGPASSWORD",
         profile(EngineKind::Postgres).password);
}
void BM_MariaDbShowTables(benchmark::State& s) {
    peer(s, mariadb("SHOW TABLES"), "MYSQL_PWD", profile(EngineKind::Mysql).password);
}
void BM_MariaDbColumns(benchmark::State& s) {
    peer(s, mariadb(fmt::format(fmt::runtime(k_columns_query), k_database)), "MYSQL_PWD",
         profile(EngineKind::Mysql).password);
}
BENCHMARK(BM_PsqlTables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PsqlColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MariaDbShowTables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MariaDbColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace dbc

int main(int argc, char** argv) {
    // Must come first, because ensure_database and every profile call read g_settings.
    dbc::g_settings = dbc::bench::read_env_file(dbc::bench::env_file_path());
    try {
        // Both servers must be reachable. A failure on either one exits with status 1 before any
        // benchmark runs, including the process-only ones.
        dbc::ensure_database(dbc::EngineKind::Postgres);
        dbc::ensure_database(dbc::EngineKind::Mysql);
    } catch (std::exception const& e) {
        fmt::print(stderr, "catalog_server_bench: {}\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    dbc::bench::RatioReporter reporter(dbc::bench::RatioDigits::ThreeSignificant);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    reporter.print_ratio("PostgreSQL names / psql \\dt", "BM_PostgresNames", "BM_PsqlTables");
    reporter.print_ratio("PostgreSQL details / psql columns", "BM_PostgresDetails",
                         "BM_PsqlColumns");
    reporter.print_ratio("MariaDB names / mariadb SHOW TABLES", "BM_MariaDbNames",
                         "BM_MariaDbShowTables");
    reporter.print_ratio("MariaDB details / mariadb columns", "BM_MariaDbDetails",
                         "BM_MariaDbColumns");
    // A negative value from ms is not printed. The 200 ms goal applies to the manually timed
    // refresh span.
    for (char const* name : {"BM_PostgresRefreshAfterCreate", "BM_MariaDbRefreshAfterCreate"}) {
        double const ms = reporter.ms(name);
        if (ms >= 0)
            fmt::print("{}: {:.1f} ms (goal under 200 ms: {})\n", name, ms,
                       ms < 200 ? "ok" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
