// The local query history's cost per run on a history already holding 10,000 runs: what the UI
// thread pays (encoding the line and queueing it), the whole append until the line is on disk
// (the writer thread's open, write and fdatasync), the search a palette keystroke makes, and
// loading the 10,000 runs at start.

#include "doc/local_history.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

using dbc::HistoryEntry;
using dbc::LocalHistory;

namespace {

HistoryEntry run(std::size_t i) {
    HistoryEntry e;
    e.sql = fmt::format("SELECT o.id, o.total, c.name FROM orders o JOIN customers c ON c.id = "
                        "o.customer_id WHERE o.id > {} ORDER BY o.id LIMIT 100",
                        i);
    e.connection_id = "7f0c1a52-6a38-4d1a-9a65-2f4a8e3c9b10";
    e.connection_name = "Shop (production)";
    e.started_ms = 1'700'000'000'000 + static_cast<std::int64_t>(i);
    e.duration_ms = 2.5;
    e.summary = "100 rows · 2.5 ms";
    return e;
}

// A state folder holding `count` runs.
fs::path filled_folder(std::size_t count) {
    fs::path const folder =
        fs::temp_directory_path() / fmt::format("dbc-history-bench-{}", ::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream out(folder / dbc::k_history_file_name, std::ios::binary);
    for (std::size_t i = 0; i < count; ++i)
        out << dbc::encode_history_line(run(i));
    return folder;
}

constexpr std::size_t k_runs = 10'000;

// The UI thread's share: the run is kept in memory and its line queued for the writer.
void BM_RecordOnTheUiThread(benchmark::State& state) {
    auto const folder = filled_folder(k_runs);
    {
        LocalHistory history(folder);
        std::size_t i = k_runs;
        for (auto _ : state)
            history.record(run(i++));
        history.flush(); // after the timed loop: the writer's share is measured below
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_RecordOnTheUiThread);

// The whole append, until the line is on disk (compactions included as they fall).
void BM_RecordUntilDurable(benchmark::State& state) {
    auto const folder = filled_folder(k_runs);
    {
        LocalHistory history(folder);
        std::size_t i = k_runs;
        for (auto _ : state) {
            history.record(run(i++));
            history.flush();
        }
        state.counters["compactions"] = static_cast<double>(history.compactions());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_RecordUntilDurable)->Unit(benchmark::kMicrosecond);

// One keystroke of "history: orders 99" in the palette: a page of 50 over 10,000 runs.
void BM_SearchAPage(benchmark::State& state) {
    auto const folder = filled_folder(k_runs);
    {
        LocalHistory history(folder);
        for (auto _ : state)
            benchmark::DoNotOptimize(history.search("orders 99", 0, 50));
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_SearchAPage)->Unit(benchmark::kMicrosecond);

void BM_LoadAtStart(benchmark::State& state) {
    auto const folder = filled_folder(k_runs);
    for (auto _ : state) {
        LocalHistory history(folder);
        benchmark::DoNotOptimize(history.size());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_LoadAtStart)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
