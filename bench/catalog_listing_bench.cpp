// The names-first catalog listing on a generated SQLite database of 10,000 tables × 10 columns
// (3 rows each, every tenth table analysed): how soon the tree has its names, how long the
// details and the exact counts take behind it, against today's one-piece listing and against
// the sqlite3 shell listing the same catalog (`.tables`, and every column through
// pragma_table_info). Not part of the test run. Last, the resident memory the catalog costs a
// fresh process (the worker's connection and every listing step held as the app holds them),
// beside the sqlite3 shell's whole peak for `.tables`.

#include "engines/connection.hpp"
#include "support/process.hpp"
#include "support/ratio_reporter.hpp"
#include "worker/worker_handle.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dbc {
namespace {

// The table count is used both to build the database and to check that each listing returned every
// table.
constexpr std::size_t k_tables = 10'000;
// This is set by build_database in the parent, or from argv[2] in the child mode, and profile()
// reads it whenever it is called.
std::filesystem::path g_path;

ConnectionProfile profile() {
    ConnectionProfile p = ConnectionProfile::create(EngineKind::Sqlite);
    p.name = "bench";
    p.file_path = g_path.string();
    return p;
}

// A failed connect becomes a runtime_error carrying connect's message.
DbConnection open() {
    auto c = connect(profile());
    if (!c)
        throw std::runtime_error(c.error());
    return std::move(*c);
}

void build_database() {
    // Any file left from an earlier run is removed first, so the tables are always created into an
    // empty database.
    g_path = std::filesystem::temp_directory_path() / "dbc-catalog-listing-bench.db";
    std::filesystem::remove(g_path);
    DbConnection c = open();
    auto run = [&](std::string const& sql) {
        if (auto r = execute(c, sql); !r)
            throw std::runtime_error(sql + ": " + r.error());
    };
    // All 10,000 CREATE and INSERT pairs run in one transaction. Table 42 becomes t00042, with id
    // INTEGER PRIMARY KEY, c1…c9 TEXT, and three rows given only c1.
    run("BEGIN");
    for (std::size_t t = 0; t < k_tables; ++t) {
        std::string columns = "id INTEGER PRIMARY KEY";
        for (int k = 1; k < 10; ++k)
            columns += fmt::format(", c{} TEXT", k);
        run(fmt::format("CREATE TABLE t{:05} ({})", t, columns));
        run(fmt::format("INSERT INTO t{:05} (c1) VALUES ('a'), ('b'), ('c')", t));
    }
    run("COMMIT");
    // ANALYZE runs after the commit on every tenth table, t00000, t00010 … t09990, which is 1,000
    // tables, and leaves the other 9,000 unanalysed.
    for (std::size_t t = 0; t < k_tables; t += 10)
        run(fmt::format("ANALYZE t{:05}", t));
}

void BM_NamesFirst(benchmark::State& state) {
    DbConnection c = open();
    for (auto _ : state) {
        auto names = list_relations(c);
        // Each timed call must return all k_tables names in its first schema, or the run is
        // flagged.
        if (!names || names->front().tables.size() != k_tables)
            state.SkipWithError("list_relations failed");
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_NamesFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Details(benchmark::State& state) {
    DbConnection c = open();
    for (auto _ : state) {
        auto details = list_details(c);
        if (!details)
            state.SkipWithError("list_details failed");
        benchmark::DoNotOptimize(details);
    }
}
BENCHMARK(BM_Details)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every exact count, 32 at a time as the worker takes them between requests.
void BM_CountsInSteps(benchmark::State& state) {
    DbConnection c = open();
    std::vector<RelationRef> all;
    for (std::size_t t = 0; t < k_tables; ++t)
        all.push_back({"main", fmt::format("t{:05}", t)});
    for (auto _ : state) {
        // The 10,000 relations are taken in steps of 32: 312 full batches cover 9,984 of them and
        // a last batch of 16 takes the rest, because min caps n at what remains.
        for (std::size_t at = 0; at < all.size(); at += 32) {
            std::size_t const n = std::min<std::size_t>(32, all.size() - at);
            auto counts = count_relations(
                c, std::span(all).subspan(at, n),
                CountBatchLimits{std::chrono::milliseconds{2000}, std::chrono::milliseconds{5000}});
            benchmark::DoNotOptimize(counts);
        }
    }
}
BENCHMARK(BM_CountsInSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The refresh after one CREATE TABLE through the worker: from sending the statement to the
// partial details carrying the new table (dropped again outside the timing).
void BM_RefreshAfterCreate(benchmark::State& state) {
    auto worker = WorkerHandle::start();
    if (!worker) {
        state.SkipWithError("worker did not start");
        return;
    }
    ConnectionProfile const p = profile();
    // The connect and the settle happen before the loop, so the initial listing is finished before
    // any timed CREATE.
    worker->send(ConnectRequest{p});
    worker->settle();
    std::uint64_t generation = 0;
    for (auto _ : state) {
        // generation is pre-incremented, so the first request carries 1 and the CREATE and DROP of
        // each iteration get distinct, increasing values.
        worker->send(QueryRequest{"CREATE TABLE bench_new (id INTEGER PRIMARY KEY, label TEXT)",
                                  p.id, ++generation});
        // The clock starts only after send returns, so the span runs from the statement being
        // queued to the details arriving.
        auto const started = std::chrono::steady_clock::now();
        bool partial = false;
        bool arrived = false;
        while (!arrived) {
            // drain is polled every 200 µs until any CatalogDetails step appears. If one drain
            // returns several, the partial flag of the last one is the one kept.
            for (auto const& step : worker->drain()) {
                if (auto const* details = std::get_if<CatalogDetails>(&step)) {
                    partial = details->partial;
                    arrived = true;
                }
            }
            if (!arrived)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // With UseManualTime, this span alone is the iteration's time and the untimed cleanup
        // below adds nothing to it.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!partial)
            state.SkipWithError("the refresh listed everything");
        // Settling, dropping bench_new and settling again returns the database to its 10,000
        // tables, so the next CREATE succeeds and lists the same catalog.
        state.PauseTiming();
        worker->settle();
        worker->send(QueryRequest{"DROP TABLE bench_new", p.id, ++generation});
        worker->settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RefreshAfterCreate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_OnePieceListing(benchmark::State& state) {
    DbConnection c = open();
    for (auto _ : state) {
        auto catalog = list_catalog(c);
        if (!catalog)
            state.SkipWithError("list_catalog failed");
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_OnePieceListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Each iteration launches a whole sqlite3 process on the database file, with its output discarded
// and its errors passed through. A nonzero exit flags the run.
void sqlite3_shell(benchmark::State& state, std::string const& command) {
    for (auto _ : state) {
        auto outcome = bench::run_process({"/usr/bin/sqlite3", g_path.string(), command}, {},
                                          "/dev/null", bench::ChildErrors::Inherited);
        if (outcome.status != 0)
            state.SkipWithError("sqlite3 failed");
    }
}

void BM_Sqlite3Tables(benchmark::State& state) {
    sqlite3_shell(state, ".tables");
}
BENCHMARK(BM_Sqlite3Tables)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Columns(benchmark::State& state) {
    sqlite3_shell(state, "SELECT m.name, p.name, p.type FROM sqlite_master m, "
                         "pragma_table_info(m.name) p WHERE m.type = 'table'");
}
BENCHMARK(BM_Sqlite3Columns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// This process's resident set in KiB.
long resident_kib() {
    // The second field of statm is the resident page count. With 4096-byte pages the factor is 4,
    // so 1,000 pages give 4,000 KiB.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Run in a fresh process: connects through the worker, takes every step of the listing and
// holds what the app holds (the details with the counts applied), then prints the resident
// set above the one before the worker started, in KiB.
int print_resident_above_idle() {
    // The baseline is taken before the worker starts, so the printed figure holds the worker, its
    // connection and the catalog held here.
    long const idle = resident_kib();
    auto worker = WorkerHandle::start();
    if (!worker)
        return 1;
    worker->send(ConnectRequest{profile()});
    Catalog held;
    bool last = false;
    // Steps are applied in arrival order, with Connected and CatalogDetails replacing the held
    // catalog. The loop ends only after a RowCounts marked last, and each count is matched to its
    // table by schema and table name.
    while (!last) {
        for (auto& step : worker->settle()) {
            if (auto* connected = std::get_if<Connected>(&step))
                held = std::move(connected->catalog);
            else if (auto* details = std::get_if<CatalogDetails>(&step))
                held = std::move(details->catalog);
            else if (auto* counts = std::get_if<RowCounts>(&step)) {
                last = last || counts->last;
                for (auto const& count : counts->counts)
                    for (auto& schema : held)
                        if (schema.name == count.relation.schema)
                            for (auto& table : schema.tables)
                                if (table.name == count.relation.table)
                                    table.row_count = count.rows;
            }
        }
    }
    // A child that holds no catalog, or one without all 10,000 tables, exits with 1, and the
    // parent then reports -1.
    if (held.empty() || held.front().tables.size() != k_tables)
        return 1;
    std::cout << resident_kib() - idle << "\n";
    return 0;
}

// The figure of print_resident_above_idle from a child process, in KiB; -1 when it failed.
long resident_above_idle_kib() {
    auto const out = std::filesystem::temp_directory_path() / "dbc-catalog-resident.txt";
    // The binary re-runs itself in child mode with the database path, writing the child's stdout
    // to the temporary file.
    auto const run =
        bench::run_process({"/proc/self/exe", "--resident-above-idle", g_path.string()}, {},
                           out.c_str(), bench::ChildErrors::Inherited);
    long kib = -1;
    // kib stays -1 when the child fails or the file holds no number.
    if (run.status == 0)
        std::ifstream(out) >> kib;
    std::filesystem::remove(out);
    return kib;
}

} // namespace
} // namespace dbc

int main(int argc, char** argv) {
    // The child mode is checked before build_database, so a child never removes and rebuilds the
    // database the parent is using.
    if (argc == 3 && std::string_view(argv[1]) == "--resident-above-idle") {
        dbc::g_path = argv[2];
        return dbc::print_resident_above_idle();
    }
    try {
        // A failure while building is printed and ends the program with 1 before any benchmark
        // runs.
        dbc::build_database();
    } catch (std::exception const& e) {
        fmt::print(stderr, "catalog_listing_bench: {}\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    dbc::bench::RatioReporter reporter(dbc::bench::RatioDigits::ThreeSignificant);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    reporter.print_ratio("10,000 tables, names: list_relations / sqlite3 .tables (whole process)",
                         "BM_NamesFirst", "BM_Sqlite3Tables");
    reporter.print_ratio("10,000 tables, columns: list_details / sqlite3 pragma_table_info",
                         "BM_Details", "BM_Sqlite3Columns");
    reporter.print_ratio("10,000 tables: names first / one-piece listing with counts",
                         "BM_NamesFirst", "BM_OnePieceListing");
    double const names = reporter.ms("BM_NamesFirst");
    if (names >= 0)
        fmt::print("names of 10,000 tables: {:.1f} ms (goal under 1000 ms: {})\n", names,
                   names < 1000 ? "ok" : "MISSED");
    double const refresh = reporter.ms("BM_RefreshAfterCreate");
    if (refresh >= 0)
        fmt::print("refresh after one CREATE TABLE on 10,000 tables: {:.1f} ms (goal under 200 ms: "
                   "{})\n",
                   refresh, refresh < 200 ? "ok" : "MISSED");
    // The resident measure runs after all benchmarks, in a new process, so nothing the benchmarks
    // allocated is counted.
    long const resident = dbc::resident_above_idle_kib();
    auto const peer = dbc::bench::run_process({"/usr/bin/sqlite3", dbc::g_path.string(), ".tables"},
                                              {}, "/dev/null", dbc::bench::ChildErrors::Inherited);
    // The goal of 60 MB is 61,440 KiB. The sqlite3 figure is the peak of that whole process, not a
    // difference above idle.
    if (resident >= 0)
        fmt::print("resident memory for the 10,000-table catalog: {:.1f} MB above idle (goal "
                   "under 60 MB: {}); sqlite3 .tables peaks at {:.1f} MB in all\n",
                   resident / 1024.0, resident < 60 * 1024 ? "ok" : "MISSED",
                   peer.max_rss_kib / 1024.0);
    benchmark::Shutdown();
    // The database file is removed only on the normal path, after Shutdown.
    std::filesystem::remove(dbc::g_path);
    return 0;
}
