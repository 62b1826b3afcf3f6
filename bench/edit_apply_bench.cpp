// Applying 1,000 staged row updates from the Data grid in one transaction, on each engine: the
// stage plans 1,000 UPDATEs (each finding its row by key and by the value seen) and the worker's
// apply runs them between BEGIN and COMMIT. Goal: under 1 s on each local server. Every
// iteration flips the values back and forth, so each UPDATE really finds its row.
// Server coordinates come from the env file of scripts/test-servers: $DBC_SERVER_ENV, else
// <build>/test-servers/env, else DBC_TEST_* in the environment. Without them only SQLite runs.

#include "app/edit/edit_plan.hpp"
#include "app/edit/edit_stage.hpp"
#include "engines/connection.hpp"
#include "worker/apply_edits.hpp"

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

constexpr std::int64_t k_rows = 1000;

struct Target {
    EngineKind kind;
    std::string schema;
    std::unique_ptr<DbConnection> connection;
    // The rows hold "a{i}" (else "b{i}"). Kept with the table, not per call: the library calls
    // the benchmark again with more iterations, and the table keeps what the last call left.
    bool holds_a = true;
};

std::optional<Target> g_targets[3];

void run(DbConnection& c, std::string const& sql) {
    if (auto r = execute(c, sql); !r)
        throw std::runtime_error(sql + ": " + r.error());
}

std::optional<Target> open_target(EngineKind kind, bench::ServerSettings const& settings) {
    ConnectionProfile profile = ConnectionProfile::create(kind);
    Target target{kind, {}, nullptr, true};
    try {
        if (kind == EngineKind::Sqlite) {
            profile.file_path = std::string(DBC_BENCH_BINARY_DIR) + "/dbc_bench_edits.sqlite";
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
            target.schema = kind == EngineKind::Postgres ? "public" : profile.database;
        }
        auto opened = connect(profile);
        if (!opened)
            throw std::runtime_error(opened.error());
        target.connection = std::make_unique<DbConnection>(std::move(*opened));
        run(*target.connection, "DROP TABLE IF EXISTS dbc_bench_edits");
        run(*target.connection, "CREATE TABLE dbc_bench_edits (id INTEGER PRIMARY KEY, "
                                "name VARCHAR(40) NOT NULL, qty INTEGER)");
        std::string values;
        for (std::int64_t i = 1; i <= k_rows; ++i)
            values += fmt::format("{}({}, 'a{}', {})", i == 1 ? "" : ", ", i, i, i);
        run(*target.connection, "INSERT INTO dbc_bench_edits (id, name, qty) VALUES " + values);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "skipping: %s\n", e.what());
        return std::nullopt;
    }
    return target;
}

void apply_updates(benchmark::State& state, EngineKind kind) {
    auto& target = g_targets[static_cast<int>(kind)];
    if (!target) {
        state.SkipWithError("no server");
        return;
    }
    EditTarget edit;
    edit.dialect = kind;
    edit.schema = target->schema;
    edit.table = "dbc_bench_edits";
    edit.columns = {"id", "name", "qty"};
    edit.key = {"id"};
    edit.comparison = {CompareAs::Equal, CompareAs::Equal, CompareAs::Equal};
    bool& holds_a = target->holds_a;
    for (auto _ : state) {
        state.PauseTiming();
        EditStage stage;
        stage.reset(edit);
        for (std::int64_t i = 1; i <= k_rows; ++i)
            stage.set_cell({i}, 1, std::string(fmt::format("{}{}", holds_a ? 'a' : 'b', i)),
                           fmt::format("{}{}", holds_a ? 'b' : 'a', i));
        EditPlan const plan = plan_edits(stage);
        state.ResumeTiming();
        auto applied = apply_edits(*target->connection, plan.statements);
        if (!applied || *applied != static_cast<std::uint64_t>(k_rows)) {
            state.SkipWithError(applied ? "not every row was updated"
                                        : applied.error().error.c_str());
            return;
        }
        holds_a = !holds_a;
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto const settings = bench::read_env_file(bench::env_file_path());
    g_targets[0] = open_target(EngineKind::Sqlite, settings);
    g_targets[1] = open_target(EngineKind::Postgres, settings);
    g_targets[2] = open_target(EngineKind::Mysql, settings);
    for (auto [kind, name] :
         {std::pair{EngineKind::Sqlite, "sqlite"}, std::pair{EngineKind::Postgres, "postgres"},
          std::pair{EngineKind::Mysql, "mariadb"}})
        benchmark::RegisterBenchmark(fmt::format("{}/apply_1000_updates", name).c_str(),
                                     apply_updates, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
