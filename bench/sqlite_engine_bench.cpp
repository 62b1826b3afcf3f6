// The SQLite engine's overhead over the bare library:
//  (a) execute of a 1000-row, 10-column mixed result against a sqlite3_step loop reading the
//      same columns;
//  (b) list_catalog of a 500-table file against the bare loop of the same PRAGMAs and counts.
// Both print as ratios at the end of the run.

#include "engines/sql_text.hpp"
#include "engines/sqlite/sqlite_connection.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// Set by main before the files are built and before any benchmark runs; every path below is built
// from it.
std::filesystem::path g_dir;
// Each benchmark repeats five times; RatioReporter keeps the fastest repetition of each.
constexpr int k_repetitions = 5;

// mkdtemp replaces the trailing XXXXXX in the buffer with unique characters and creates the
// directory. The edited string is then returned as the path.
std::filesystem::path make_dir() {
    std::string pattern = std::filesystem::temp_directory_path() / "dbc-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The flags create a missing file and open the connection without SQLite's per-connection mutex;
// each connection here is used by one thread. On failure the handle's message is thrown.
sqlite3* open_raw(std::string const& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    return db;
}

void exec(sqlite3* db, std::string const& sql) {
    char* error = nullptr;
    // The message SQLite allocated is copied into a std::string before sqlite3_free releases it,
    // so the exception does not hold freed memory.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Opens the file through the engine's own connection type, with a default SQLite profile that
// names only the file.
dbc::sqlite::Connection open_engine(std::string const& path) {
    dbc::ConnectionProfile profile = dbc::ConnectionProfile::create(dbc::EngineKind::Sqlite);
    profile.file_path = path;
    auto connection = dbc::sqlite::Connection::open(profile);
    if (!connection)
        throw std::runtime_error(connection.error());
    return std::move(*connection);
}

std::string mixed_path() {
    return (g_dir / "mixed.db").string();
}
std::string catalog_path() {
    return (g_dir / "catalog.db").string();
}

// g_dir is fresh on every run, so these CREATE statements never meet existing tables.
void build_files() {
    sqlite3* db = open_raw(mixed_path());
    exec(db, "CREATE TABLE mixed (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name TEXT, "
             "note TEXT, code TEXT, ratio REAL, flag INTEGER, data BLOB, maybe TEXT)");
    // The 1000 rows mix integers, reals, text, blobs and NULLs. note is 40 to 99 'n' characters
    // long: 40 + i % 60 gives 41 for i = 1, 99 for i = 59 and 40 for i = 60. code is 8 hex
    // characters, data is 32 random bytes, and maybe is NULL on every third row.
    exec(db, "INSERT INTO mixed WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
             "LIMIT 1000) SELECT i, i * 7, i * 0.25, 'name ' || i, "
             "printf('%.*c', 40 + i % 60, 'n'), hex(randomblob(4)), i / 3.0, i % 2, "
             "randomblob(32), CASE WHEN i % 3 = 0 THEN NULL ELSE 'm' || i END FROM s");
    sqlite3_close(db);

    db = open_raw(catalog_path());
    // All 500 tables are created inside one transaction, so the file is committed once rather than
    // after each statement.
    exec(db, "BEGIN");
    for (int i = 0; i < 500; ++i) {
        // Tables t000 to t499 each reference the table before them, and t000 references itself.
        // Each also gets one index and two rows, so the catalog has a foreign key, an index and a
        // nonzero count per table.
        std::string const parent = i == 0 ? "t000" : fmt::format("t{:03}", i - 1);
        exec(db, fmt::format("CREATE TABLE t{0:03} (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                             "amount NUMERIC(10,2) DEFAULT 0, created DATETIME, parent_id INTEGER "
                             "REFERENCES {1}(id))",
                             i, parent));
        exec(db, fmt::format("CREATE INDEX t{0:03}_parent ON t{0:03}(parent_id)", i));
        exec(db, fmt::format("INSERT INTO t{0:03} (name, amount) VALUES ('a', 1), ('b', 2)", i));
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
}

void BM_EngineExecute(benchmark::State& state) {
    auto db = open_engine(mixed_path());
    for (auto _ : state) {
        // The row count is checked on every iteration, so a run where the engine silently returns
        // fewer rows is marked as an error and not reported as fast.
        auto result = db.execute("SELECT * FROM mixed");
        if (!result || result->rows.size() != 1000)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_EngineExecute)->Unit(benchmark::kMicrosecond)->Repetitions(k_repetitions);

void BM_BareStep(benchmark::State& state) {
    sqlite3* db = open_raw(mixed_path());
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // Prepare and finalize sit inside the loop, matching an execute call that starts from SQL
        // text every time.
        sqlite3_prepare_v2(db, "SELECT * FROM mixed", -1, &stmt, nullptr);
        int const columns = sqlite3_column_count(stmt);
        std::uint64_t sum = 0;
        std::size_t rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < columns; ++i) {
                // Each column is read with the accessor for its stored type, and the value is
                // folded into sum so the reads are not optimized away. For text, the pointer and
                // length are added, so the text is fetched without being copied.
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    sum += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, i));
                    break;
                case SQLITE_FLOAT:
                    sum += static_cast<std::uint64_t>(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT:
                    sum += reinterpret_cast<std::uintptr_t>(sqlite3_column_text(stmt, i)) +
                           static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, i));
                    break;
                case SQLITE_BLOB:
                    sum += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, i));
                    break;
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(stmt);
        if (rows != 1000)
            state.SkipWithError("unexpected row count");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_BareStep)->Unit(benchmark::kMicrosecond)->Repetitions(k_repetitions);

void BM_EngineListCatalog(benchmark::State& state) {
    auto db = open_engine(catalog_path());
    for (auto _ : state) {
        auto catalog = db.list_catalog();
        // at(0) takes the first schema the engine returns; anything other than 500 tables there
        // marks the run as an error.
        if (!catalog || catalog->at(0).tables.size() != 500)
            state.SkipWithError("unexpected catalog");
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_EngineListCatalog)->Unit(benchmark::kMillisecond)->Repetitions(k_repetitions);

// Steps sql and reads every column as the catalog reader would, without building records.
template <class OnRow> void pragma_rows(sqlite3* db, std::string const& sql, OnRow&& on_row) {
    sqlite3_stmt* stmt = nullptr;
    // The SQL's length is passed, so SQLite does not have to scan for the terminator. on_row is
    // called once per row that is returned.
    sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        on_row(stmt);
    sqlite3_finalize(stmt);
}

// This mirrors a catalog read by hand. The table list comes in the same order; then, for each
// table, table_info, foreign_key_list, index_list, index_info for each index, and a row count.
// With one index per table that makes 6 statements per table, or 3001 per iteration.
void BM_BarePragmaLoop(benchmark::State& state) {
    sqlite3* db = open_raw(catalog_path());
    for (auto _ : state) {
        std::vector<std::string> names;
        pragma_rows(db,
                    "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name "
                    "NOT LIKE 'sqlite_%' ORDER BY type DESC, name",
                    [&](sqlite3_stmt* s) {
                        names.emplace_back(
                            reinterpret_cast<char const*>(sqlite3_column_text(s, 0)));
                    });
        std::uint64_t sum = 0;
        for (auto const& name : names) {
            std::string const q = dbc::quote_identifier(name, dbc::QuoteStyle::DoubleQuote);
            pragma_rows(db, "PRAGMA table_info(" + q + ")", [&](sqlite3_stmt* s) {
                // The numbers are result columns: table_info's name, type, default value, not-null
                // flag and pk; foreign_key_list's table, from and to; index_list's name and unique
                // flag; and index_info's column name.
                sum += sqlite3_column_bytes(s, 1) + sqlite3_column_bytes(s, 2) +
                       sqlite3_column_bytes(s, 4) + sqlite3_column_int64(s, 3) +
                       sqlite3_column_int64(s, 5);
            });
            pragma_rows(db, "PRAGMA foreign_key_list(" + q + ")", [&](sqlite3_stmt* s) {
                sum += sqlite3_column_bytes(s, 2) + sqlite3_column_bytes(s, 3) +
                       sqlite3_column_bytes(s, 4);
            });
            std::vector<std::string> indexes;
            pragma_rows(db, "PRAGMA index_list(" + q + ")", [&](sqlite3_stmt* s) {
                indexes.emplace_back(reinterpret_cast<char const*>(sqlite3_column_text(s, 1)));
                sum += sqlite3_column_int64(s, 2);
            });
            for (auto const& index : indexes) {
                pragma_rows(db,
                            "PRAGMA index_info(" +
                                dbc::quote_identifier(index, dbc::QuoteStyle::DoubleQuote) + ")",
                            [&](sqlite3_stmt* s) { sum += sqlite3_column_bytes(s, 2); });
            }
            pragma_rows(db, "SELECT COUNT(*) FROM " + q,
                        [&](sqlite3_stmt* s) { sum += sqlite3_column_int64(s, 0); });
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_BarePragmaLoop)->Unit(benchmark::kMillisecond)->Repetitions(k_repetitions);

// Keeps each benchmark's CPU and wall time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Times are stored per iteration. Runs that hit an error are skipped, so a failed benchmark
    // gives no ratio.
    void ReportRuns(std::vector<Run> const& runs) override {
        for (Run const& run : runs) {
            if (run.error_occurred)
                continue;
            // Scales the run's time unit to nanoseconds. For microseconds the multiplier is 1e6,
            // so to_ns is 1000 and 250 µs becomes 250,000 ns.
            double const to_ns = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Times const times{run.GetAdjustedCPUTime() * to_ns, run.GetAdjustedRealTime() * to_ns};
            // The key is the function name, which is shared by all five repetitions, so they fold
            // into one entry.
            std::string const name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                // The fastest repetition: noise from other processes only ever adds time.
                auto [slot, fresh] = m_times.try_emplace(name, times);
                if (!fresh) {
                    slot->second.cpu = std::min(slot->second.cpu, times.cpu);
                    slot->second.real = std::min(slot->second.real, times.real);
                }
            } else if (run.aggregate_name == "median") {
                // Only aggregates are reported (--benchmark_report_aggregates_only).
                m_times.try_emplace(name, times);
            }
        }
        // After recording, the runs go to the normal console output unchanged.
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints nothing if either benchmark has no entry or the bare times are not positive. For
    // example, 300 µs against 250 µs gives 1.20x, which is within a goal of 1.5, so it prints
    // "ok".
    void print_ratio(char const* label, std::string const& engine, std::string const& bare,
                     double goal) const {
        auto e = m_times.find(engine);
        auto b = m_times.find(bare);
        if (e == m_times.end() || b == m_times.end() || b->second.cpu <= 0 || b->second.real <= 0)
            return;
        // CPU time is the measure: on a shared machine wall time mostly counts waiting for a core.
        double const ratio = e->second.cpu / b->second.cpu;
        fmt::print("{}: {:.2f}x the bare loop in CPU time ({:.1f} us vs {:.1f} us), {:.2f}x in "
                   "wall time; goal at most {:.1f}x: {}\n",
                   label, ratio, e->second.cpu / 1e3, b->second.cpu / 1e3,
                   e->second.real / b->second.real, goal, ratio <= goal ? "ok" : "MISSED");
    }

private:
    struct Times {
        double cpu = 0;
        double real = 0;
    };
    std::map<std::string, Times> m_times;
};

} // namespace

// The files are built before Initialize, so every benchmark reads finished data. The reporter is
// passed in so it sees every run before the ratios are printed.
int main(int argc, char** argv) {
    g_dir = make_dir();
    build_files();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("execute, 1000 rows x 10 columns", "BM_EngineExecute", "BM_BareStep", 1.5);
    reporter.print_ratio("list_catalog, 500 tables", "BM_EngineListCatalog", "BM_BarePragmaLoop",
                         1.2);
    benchmark::Shutdown();
    // The error_code form keeps a cleanup failure from throwing after the results have already
    // been printed.
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
    return 0;
}
