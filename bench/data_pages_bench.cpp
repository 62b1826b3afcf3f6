// The Data tab's last page of a 10,000,000-row table with a primary key, on each engine: found
// by key (the last rows in reverse key order, turned back) against by offset (LIMIT 100 OFFSET
// 9,999,900), with the first page beside them. The table is made by the benchmark once per
// server (SQLite: a file in the build folder) and kept for later runs.
// Server coordinates come from the env file of scripts/test-servers: $DBC_SERVER_ENV, else
// <build>/test-servers/env, else DBC_TEST_* in the environment. Without them only SQLite runs.

#include "engines/browse_query.hpp"
#include "engines/connection.hpp"

#include "support/server_env.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace bench = dbc::bench;
using namespace dbc;

// Full row count of the benchmark table; ensure_table compares against it to decide whether a kept
// table can be reused.
constexpr std::uint64_t k_rows = 10'000'000;
// Rows per page, so the offset benchmark reads rows 9,999,901 to 10,000,000 (OFFSET 9,999,900).
constexpr std::uint64_t k_page = 100;

struct Target {
    EngineKind kind;
    std::string schema;
    std::unique_ptr<DbConnection> connection;
};

// Slots filled by main in the order SQLite, PostgreSQL, MariaDB and read by page through
// static_cast<int>(kind), so the slot order must match the EngineKind values. An empty slot means
// that engine could not be opened.
std::optional<Target> g_targets[3];

// Returns 0 when the query fails, returns no rows, or yields a non-integer cell. A missing table
// then reads as empty and gets built.
std::uint64_t count_rows(DbConnection& c) {
    auto counted = execute(c, "SELECT COUNT(*) FROM dbc_bench_pages");
    if (!counted || counted->rows.empty())
        return 0;
    Cell const n = counted->rows[0][0];
    return std::holds_alternative<std::int64_t>(n)
               ? static_cast<std::uint64_t>(std::get<std::int64_t>(n))
               : 0;
}

// Runs a statement with default ResultLimits and throws on failure, with the SQL in the message.
void run(DbConnection& c, std::string const& sql) {
    ResultLimits limits;
    if (auto r = execute(c, sql, limits); !r)
        throw std::runtime_error(sql + ": " + r.error());
}

// Creates the table unless it already holds k_rows rows.
void ensure_table(DbConnection& c, EngineKind kind) {
    // Any other count, for example 4,000,000 rows left by an interrupted build, leads to a drop
    // and a full rebuild.
    if (count_rows(c) == k_rows)
        return;
    std::fprintf(stderr, "making a %llu-row table on %s…\n",
                 static_cast<unsigned long long>(k_rows),
                 kind == EngineKind::Sqlite     ? "SQLite"
                 : kind == EngineKind::Postgres ? "PostgreSQL"
                                                : "MariaDB");
    run(c, "DROP TABLE IF EXISTS dbc_bench_pages");
    run(c, "CREATE TABLE dbc_bench_pages (id BIGINT PRIMARY KEY, v INTEGER, s VARCHAR(20))");
    switch (kind) {
    case EngineKind::Sqlite:
        run(c, fmt::format("INSERT INTO dbc_bench_pages WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                           "ALL SELECT i + 1 FROM n WHERE i < {}) SELECT i, i % 1000, 'row ' || i "
                           "FROM n",
                           k_rows));
        break;
    case EngineKind::Postgres:
        run(c, fmt::format("INSERT INTO dbc_bench_pages SELECT i, i % 1000, 'row ' || i FROM "
                           "generate_series(1, {}) AS i",
                           k_rows));
        // Refreshes PostgreSQL's statistics and visibility data after the bulk insert, before any
        // timed queries run.
        run(c, "VACUUM ANALYZE dbc_bench_pages");
        break;
    case EngineKind::Mysql:
        // MariaDB's sequence engine gives the numbers.
        run(c, fmt::format("INSERT INTO dbc_bench_pages SELECT seq, seq % 1000, CONCAT('row ', "
                           "seq) FROM seq_1_to_{}",
                           k_rows));
        break;
    }
}

std::optional<Target> open_target(EngineKind kind, bench::ServerSettings const& settings) {
    ConnectionProfile profile = ConnectionProfile::create(kind);
    Target target{kind, {}, nullptr};
    // Any exception thrown while reading settings skips this engine instead of ending the run, for
    // example std::stoi given a non-numeric port.
    try {
        if (kind == EngineKind::Sqlite) {
            profile.file_path = std::string(DBC_BENCH_BINARY_DIR) + "/dbc_bench_pages.sqlite";
            target.schema = "main";
        } else {
            char const* prefix = kind == EngineKind::Postgres ? "DBC_TEST_PG_" : "DBC_TEST_MYSQL_";
            auto setting = [&](char const* key) {
                return bench::server_setting(settings, (std::string(prefix) + key).c_str());
            };
            profile.host = setting("HOST");
            profile.port = static_cast<std::uint16_t>(std::stoi(setting("PORT")));
            profile.user = setting("USER");
            profile.password = setting("PASSWORD");
            profile.database = setting("DATABASE");
            // MariaDB browses in the configured database as its schema; PostgreSQL uses public.
            target.schema = kind == EngineKind::Postgres ? "public" : profile.database;
        }
    } catch (std::exception const& e) {
        std::fprintf(stderr, "skipping: %s\n", e.what());
        return std::nullopt;
    }
    auto opened = connect(profile);
    if (!opened) {
        std::fprintf(stderr, "skipping: %s\n", opened.error().c_str());
        return std::nullopt;
    }
    target.connection = std::make_unique<DbConnection>(std::move(*opened));
    // Runs outside the try block, so a failure while building the table throws out of open_target
    // rather than skipping the engine.
    ensure_table(*target.connection, kind);
    return target;
}

// Runs one benchmark case. offset is used only with PageFrom::Offset. The by-key case passes 0 and
// relies on browse to find the last rows through the key "id".
void page(benchmark::State& state, EngineKind kind, PageFrom from, std::uint64_t offset) {
    auto& target = g_targets[static_cast<int>(kind)];
    if (!target) {
        state.SkipWithError("no server");
        return;
    }
    BrowseSpec spec;
    spec.schema = target->schema;
    spec.table = "dbc_bench_pages";
    spec.key = {"id"};
    spec.limit = k_page;
    spec.from = from;
    spec.offset = offset;
    for (auto _ : state) {
        auto p = browse(*target->connection, spec);
        // Every iteration must return exactly k_page rows. An error or a short page stops the case
        // with a message instead of timing a wrong query.
        if (!p || p->rows.rows.size() != k_page) {
            state.SkipWithError(p ? "short page" : p.error().c_str());
            return;
        }
        // Keeps the read of the last row from being optimised away.
        benchmark::DoNotOptimize(p->rows.rows.back());
    }
}

void register_engine(EngineKind kind, char const* name) {
    benchmark::RegisterBenchmark(fmt::format("{}/first_page", name).c_str(), page, kind,
                                 PageFrom::Offset, 0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("{}/last_page_by_key", name).c_str(), page, kind,
                                 PageFrom::End, 0)
        ->Unit(benchmark::kMillisecond);
    // Capped at three iterations because each one scans past 9,999,900 rows.
    benchmark::RegisterBenchmark(fmt::format("{}/last_page_by_offset", name).c_str(), page, kind,
                                 PageFrom::Offset, k_rows - k_page)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

} // namespace

int main(int argc, char** argv) {
    // Initialize runs first so benchmark flags are removed from argv before anything else.
    benchmark::Initialize(&argc, argv);
    auto const settings = bench::read_env_file(bench::env_file_path());
    // Every engine is opened, and its table is built if needed, before registration. Building is
    // therefore never part of a timed iteration.
    g_targets[0] = open_target(EngineKind::Sqlite, settings);
    g_targets[1] = open_target(EngineKind::Postgres, settings);
    g_targets[2] = open_target(EngineKind::Mysql, settings);
    register_engine(EngineKind::Sqlite, "sqlite");
    register_engine(EngineKind::Postgres, "postgres");
    register_engine(EngineKind::Mysql, "mariadb");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
