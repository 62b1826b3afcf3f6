// Copying a 1000 × 100 selection of the results grid as tabs (Control+C), CSV and JSON: the
// block read through the grid's order and turned into clipboard text, on the UI thread. Goal:
// under 50 ms per copy. The goal is checked on CPU time: the machines these run on are shared,
// and wall time there measures the neighbours.

#include "app/ui/grid_copy.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdio>

namespace {

constexpr double k_goal_ms = 50.0;
constexpr std::size_t k_rows = 1000;
constexpr std::size_t k_columns = 100;

// Integers, reals, short texts (some with a tab or a line break to quote) and NULLs.
dbc::QueryResult wide_result() {
    dbc::QueryResult result;
    result.returns_rows = true;
    for (std::size_t c = 0; c < k_columns; ++c)
        result.columns.push_back(fmt::format("column_{}", c));
    result.rows.reserve(k_rows);
    for (std::size_t r = 0; r < k_rows; ++r) {
        dbc::Row row;
        row.reserve(k_columns);
        for (std::size_t c = 0; c < k_columns; ++c) {
            switch ((r + c) % 5) {
            case 0:
                row.emplace_back(static_cast<std::int64_t>(r * 1000 + c));
                break;
            case 1:
                row.emplace_back(static_cast<double>(r) / 7.0);
                break;
            case 2:
                row.emplace_back(fmt::format("text {} of row {}", c, r));
                break;
            case 3:
                row.emplace_back(r % 50 == 0 ? std::string("a\tb\nc") : std::string("plain"));
                break;
            default:
                row.emplace_back(dbc::CellNull{});
            }
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

void BM_CopySelection(benchmark::State& state, dbc::ClipFormat format) {
    dbc::QueryResult const result = wide_result();
    dbc::view::GridState grid;
    grid.order.resize(k_rows);
    for (std::size_t i = 0; i < k_rows; ++i)
        grid.order[i] = k_rows - 1 - i; // sorted descending: the copy reads through the order
    dbc::view::select_all(grid.selection, {k_rows, k_columns, 1});
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto const range = dbc::view::copy_range(grid, result);
        auto const block = dbc::view::grid_block(grid, result, *range);
        std::string const text = dbc::clip_text(block, format, dbc::ClipHeader::With);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(BM_CopySelection, tabs, dbc::ClipFormat::Tabs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopySelection, csv, dbc::ClipFormat::Csv)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopySelection, json, dbc::ClipFormat::Json)->Unit(benchmark::kMillisecond);

class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto const& run : runs)
            if (run.run_type == Run::RT_Iteration)
                std::printf("%s: %.2f ms per copy of 1000 x 100 (goal < %.0f ms: %s)\n",
                            run.benchmark_name().c_str(),
                            run.GetAdjustedCPUTime() /
                                benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3,
                            k_goal_ms,
                            run.GetAdjustedCPUTime() /
                                        benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3 <
                                    k_goal_ms
                                ? "met"
                                : "missed");
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
