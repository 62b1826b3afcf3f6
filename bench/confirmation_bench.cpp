// The confirmation check on a 10 KB statement, per dialect: every run of SQL goes through it
// on the UI thread, so it must stay far below a frame. Goal: under 50 µs each.

#include "engines/sql_text.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <string>

namespace {

constexpr double k_goal_us = 50.0;

// A reading statement of about 10 KB with what the lexers work hardest at: quoted names,
// literals with doubled quotes, comments, calls and operators.
std::string ten_kilobyte_select() {
    std::string sql = "SELECT t.id";
    for (int i = 0; sql.size() < 10 * 1024 - 64; ++i)
        sql += fmt::format(", lower(\"col_{0}\") AS c{0} /* note {0} */, 'it''s {0}' -- line\n", i);
    sql += " FROM t WHERE t.id > 10";
    return sql;
}

void BM_ConfirmationCheck(benchmark::State& state, dbc::EngineKind dialect) {
    std::string const sql = ten_kilobyte_select();
    for (auto _ : state)
        benchmark::DoNotOptimize(dbc::confirmation_check(sql, dialect));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sql.size()));
}

BENCHMARK_CAPTURE(BM_ConfirmationCheck, sqlite, dbc::EngineKind::Sqlite);
BENCHMARK_CAPTURE(BM_ConfirmationCheck, postgres, dbc::EngineKind::Postgres);
BENCHMARK_CAPTURE(BM_ConfirmationCheck, mysql, dbc::EngineKind::Mysql);

// Prints each benchmark's CPU time per check against the goal.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto const& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_us[run.benchmark_name()] = run.GetAdjustedCPUTime() /
                                             benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
    }

    void print_goals() const {
        for (auto const& [name, us] : m_us)
            fmt::print("{}: {:.1f} µs per 10 KB check (goal < {:.0f} µs): {}\n", name, us,
                       k_goal_us, us < k_goal_us ? "ok" : "MISSED");
    }

private:
    std::map<std::string, double> m_us;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_goals();
    benchmark::Shutdown();
    return 0;
}
