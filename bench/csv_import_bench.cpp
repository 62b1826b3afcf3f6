// Importing a 1,000,000-line CSV file into a 5-column table on each engine, side by side with the
// engines' own bulk loaders on the same file: psql's \copy … FROM, the mariadb client's LOAD DATA
// LOCAL INFILE and sqlite3's .import. Goal: within 2x of each, with the importing process's peak
// resident memory under 100 MB (the "peak_rss_mb" counter: VmHWM after the import, with the
// peak reset just before it through /proc/self/clear_refs).
// Server coordinates come from the env file of scripts/test-servers: $DBC_SERVER_ENV, else
// <build>/test-servers/env, else DBC_TEST_* in the environment. Without them only SQLite runs.

#include "engines/connection.hpp"
#include "worker/import_csv.hpp"

#include "support/process.hpp"
#include "support/ratio_reporter.hpp"
#include "support/server_env.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace bench = dbc::bench;
using namespace dbc;

// One million data lines after the header line. ours treats any other imported count as a failure.
constexpr int k_lines = 1'000'000;

// Written only when missing and then reused across runs, so a change to write_file or k_lines
// takes effect only after the file is deleted.
std::string const g_csv = std::string(DBC_BENCH_BINARY_DIR) + "/dbc_bench_import.csv";
// Both ours and the sqlite3 peer load into this same file, each into its own table.
std::string const g_sqlite_file = std::string(DBC_BENCH_BINARY_DIR) + "/dbc_bench_import.sqlite";
bench::ServerSettings g_settings;

// Line i=1 reads 1,"item 1, of the ""bench""",1,1.25,2024-02-11. The name holds a comma and
// doubled quotes, the month is i%12+1 zero-padded, and the day is "1" followed by i%9, which gives
// 10 to 18.
void write_file() {
    std::ofstream out(g_csv, std::ios::binary);
    out << "id,name,qty,price,day\n";
    for (int i = 1; i <= k_lines; ++i)
        out << i << ",\"item " << i << ", of the \"\"bench\"\"\"," << (i % 1000) << ','
            << (i % 997) * 1.25 << ",2024-" << (i % 12 + 1 < 10 ? "0" : "") << (i % 12 + 1) << "-1"
            << (i % 9) << '\n';
}

// A SQLite profile needs only the file path. The server profiles use the configured DATABASE from
// the env settings.
ConnectionProfile profile(EngineKind kind) {
    ConnectionProfile p = ConnectionProfile::create(kind);
    if (kind == EngineKind::Sqlite) {
        p.file_path = g_sqlite_file;
        return p;
    }
    char const* prefix = kind == EngineKind::Postgres ? "DBC_TEST_PG_" : "DBC_TEST_MYSQL_";
    auto setting = [&](char const* key) {
        return bench::server_setting(g_settings, (std::string(prefix) + key).c_str());
    };
    p.host = setting("HOST");
    // Any exception from the settings or stoi reaches the try in ours and peer, which skip the
    // benchmark with its message.
    p.port = static_cast<std::uint16_t>(std::stoi(setting("PORT")));
    p.user = setting("USER");
    p.password = setting("PASSWORD");
    p.database = setting("DATABASE");
    return p;
}

void run(DbConnection& c, std::string const& sql) {
    if (auto r = execute(c, sql); !r)
        throw std::runtime_error(sql + ": " + r.error());
}

// A fresh, empty table; each side loads into its own, so neither finds the other's rows.
std::unique_ptr<DbConnection> fresh_table(EngineKind kind, std::string const& table) {
    auto opened = connect(profile(kind));
    if (!opened)
        throw std::runtime_error(opened.error());
    auto connection = std::make_unique<DbConnection>(std::move(*opened));
    run(*connection, "DROP TABLE IF EXISTS " + table);
    // The column types differ per engine, while the column names stay the same and match the CSV
    // header.
    std::string const big = kind == EngineKind::Sqlite ? "INTEGER" : "BIGINT";
    std::string const real = kind == EngineKind::Postgres ? "double precision"
                             : kind == EngineKind::Mysql  ? "DOUBLE"
                                                          : "REAL";
    std::string const text = kind == EngineKind::Sqlite ? "TEXT" : "VARCHAR(100)";
    std::string const date = kind == EngineKind::Sqlite ? "TEXT" : "DATE";
    run(*connection, fmt::format("CREATE TABLE {} (id {} PRIMARY KEY, name {}, qty {}, price {}, "
                                 "day {})",
                                 table, big, text, big, real, date));
    return connection;
}

// A line such as "VmHWM:   12345 kB" yields 12345, because stol skips the leading spaces and stops
// at " kB". The function returns 0 when the line is absent.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

// Writing 5 to clear_refs resets VmHWM to the current resident size. The peak read afterwards
// therefore covers the import plus whatever the process already held.
void reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void ours(benchmark::State& state, EngineKind kind) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DbConnection> connection;
        try {
            connection = fresh_table(kind, "dbc_bench_import_ours");
        } catch (std::exception const& e) {
            state.SkipWithError(e.what());
            return;
        }
        CsvImportPlan plan;
        plan.path = g_csv;
        plan.table = "dbc_bench_import_ours";
        plan.file_columns = {"id", "name", "qty", "price", "day"};
        // The file's own header names serve as the target columns, so each CSV column loads into
        // the table column of the same name.
        plan.columns = csv_columns_by_name(plan.file_columns, plan.file_columns);
        CsvImportProgress progress;
        // The reset sits inside the paused section just before timing resumes, so table setup does
        // not raise the measured peak.
        reset_peak_rss();
        state.ResumeTiming();
        auto imported = import_csv(*connection, plan, progress);
        state.PauseTiming();
        // Both a failed import and a short count stop the benchmark. An unexpected count is
        // reported without its numbers.
        if (!imported || *imported != static_cast<std::uint64_t>(k_lines)) {
            state.SkipWithError(imported ? "not every line was imported"
                                         : imported.error().error.c_str());
            return;
        }
        // KiB divided by 1024 gives the MiB that the counter's name refers to.
        state.counters["peak_rss_mb"] = static_cast<double>(peak_rss_kib()) / 1024.0;
        state.ResumeTiming();
    }
}

void peer(benchmark::State& state, EngineKind kind) {
    for (auto _ : state) {
        state.PauseTiming();
        ConnectionProfile p;
        try {
            fresh_table(kind, "dbc_bench_import_peer");
            p = profile(kind);
        } catch (std::exception const& e) {
            state.SkipWithError(e.what());
            return;
        }
        std::vector<std::string> argv;
        std::vector<std::string> env;
        switch (kind) {
        case EngineKind::Sqlite:
            // --skip 1 leaves out the header line.
            argv = {"/usr/bin/sqlite3", g_sqlite_file,
                    fmt::format(".import --csv --skip 1 {} dbc_bench_import_peer", g_csv)};
            break;
        case EngineKind::Postgres:
            argv = {"/usr/bin/psql",
                    "-X",
                    "-q",
                    "-h",
                    p.host,
                    "-p",
                    std::to_string(p.port),
                    "-U",
                    p.user,
                    "-d",
                    p.database,
                    "-c",
                    fmt::format("\\copy dbc_bench_import_peer FROM '{}' WITH (FORMAT csv, "
                                "HEADER true)",
                                g_csv)};
            // Each client takes its password from the environment rather than from its arguments.
            env = {"PGPASSWORD=" + p.password};
            break;
        case EngineKind::Mysql:
            // --local-infile=1 allows LOAD DATA LOCAL. ESCAPED BY '' keeps backslashes literal,
            // and OPTIONALLY ENCLOSED BY handles the quoted names.
            argv = {"/usr/bin/mariadb",
                    "--skip-ssl",
                    "--local-infile=1",
                    "-h",
                    p.host,
                    "-P",
                    std::to_string(p.port),
                    "-u",
                    p.user,
                    p.database,
                    "-e",
                    fmt::format("LOAD DATA LOCAL INFILE '{}' INTO TABLE dbc_bench_import_peer "
                                "CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY "
                                "ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED BY '\\n' IGNORE "
                                "1 LINES",
                                g_csv)};
            env = {"MYSQL_PWD=" + p.password};
            break;
        }
        state.ResumeTiming();
        auto outcome = bench::run_process(argv, env, "/dev/null", bench::ChildErrors::Inherited);
        state.PauseTiming();
        if (outcome.status != 0) {
            state.SkipWithError("peer failed");
            return;
        }
        // This is the child's peak resident size as reported by run_process, not this process's
        // VmHWM.
        state.counters["peak_rss_mb"] = static_cast<double>(outcome.max_rss_kib) / 1024.0;
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The settings are read before registration, and the server benchmarks are registered even
    // without them; their fresh_table call then skips them.
    g_settings = bench::read_env_file(bench::env_file_path());
    if (!std::filesystem::exists(g_csv))
        write_file();
    for (auto [kind, name] :
         {std::pair{EngineKind::Sqlite, "sqlite"}, std::pair{EngineKind::Postgres, "postgres"},
          std::pair{EngineKind::Mysql, "mariadb"}}) {
        // One iteration each, since every run loads a million lines. Real time is used because the
        // peer's work happens in another process.
        benchmark::RegisterBenchmark(fmt::format("{}/import_1m_lines", name).c_str(), ours, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(fmt::format("{}/peer_1m_lines", name).c_str(), peer, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    // The ratios are printed with two decimals, to compare against the 2x goal.
    bench::RatioReporter reporter(bench::RatioDigits::TwoDecimals);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    reporter.print_ratio("SQLite import / sqlite3 .import", "sqlite/import_1m_lines",
                         "sqlite/peer_1m_lines");
    reporter.print_ratio("PostgreSQL import / psql \\copy", "postgres/import_1m_lines",
                         "postgres/peer_1m_lines");
    reporter.print_ratio("MariaDB import / LOAD DATA LOCAL INFILE", "mariadb/import_1m_lines",
                         "mariadb/peer_1m_lines");
    benchmark::Shutdown();
    return 0;
}
