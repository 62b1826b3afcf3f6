// Splitting a 1 MB script into its statements and finding the one under the caret, per
// dialect: Control+Enter does this on the UI thread for the whole editor text. Goal: under
// 10 ms for 1 MB.

#include "engines/statement_range.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <string>

namespace {

constexpr double k_goal_ms = 10.0;

// About 1 MB of statements with what the lexers work hardest at: quoted names, literals with
// doubled quotes and semicolons, comments with semicolons, and (PostgreSQL) dollar quotes.
std::string one_megabyte_script(dbc::EngineKind dialect) {
    std::string sql;
    for (int i = 0; sql.size() < 1024 * 1024; ++i) {
        sql += fmt::format("SELECT \"col_{0}\", 'it''s; {0}' /* a; {0} */ FROM t{0} -- x;\n"
                           "WHERE id > {0};\n",
                           i);
        if (dialect == dbc::EngineKind::Postgres && i % 10 == 0)
            sql += "DO $body$ BEGIN PERFORM 1; PERFORM 2; END $body$;\n";
    }
    return sql;
}

void BM_StatementAt(benchmark::State& state, dbc::EngineKind dialect) {
    std::string const sql = one_megabyte_script(dialect);
    std::size_t const caret = sql.size() / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(dbc::statement_at(sql, caret, dialect));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sql.size()));
}

BENCHMARK_CAPTURE(BM_StatementAt, sqlite, dbc::EngineKind::Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StatementAt, postgres, dbc::EngineKind::Postgres)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StatementAt, mysql, dbc::EngineKind::Mysql)->Unit(benchmark::kMillisecond);

// Prints each benchmark's CPU time per split against the goal.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto const& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_ms[run.benchmark_name()] = run.GetAdjustedCPUTime() /
                                             benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }

    void print_goals() const {
        for (auto const& [name, ms] : m_ms)
            fmt::print("{}: {:.2f} ms per 1 MB split (goal < {:.0f} ms): {}\n", name, ms, k_goal_ms,
                       ms < k_goal_ms ? "ok" : "MISSED");
    }

private:
    std::map<std::string, double> m_ms;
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
