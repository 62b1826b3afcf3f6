// The database worker's cost per query on the in-memory sample database: a round trip through
// send, the answer callback and drain against calling execute directly, for
// "SELECT 1" and for a 1000-row result. Printed at the end as the overhead per query and as a
// ratio. Wall time is the measure: the work happens on the worker thread.

#include "doc/sample.hpp"
#include "engines/connection.hpp"
#include "worker/worker_handle.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {

// Each benchmark runs this many times, and OverheadReporter keeps only the fastest repetition of
// each.
constexpr int k_repetitions = 5;
constexpr char const* k_select_one = "SELECT 1";
// The recursive CTE counts x from 1 to 1000, so the result has 1000 rows of four columns: an
// integer, its double, a text and a real.
constexpr char const* k_thousand_rows =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) "
    "SELECT x, x * 2, 'row ' || x, x / 3.0 FROM c";

// CLOCK_PROCESS_CPUTIME_ID sums the CPU time of every thread in the process, so work done on the
// worker thread counts too. For example, 2 s and 500 ns give 2000000500.0.
double process_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// CPU time of the whole process (both threads) per iteration, in nanoseconds.
void report_process_cpu(benchmark::State& state, double start_ns) {
    // kAvgIterations divides the difference by the iteration count, so the counter reads as CPU
    // nanoseconds per query.
    state.counters["process_cpu_ns"] =
        benchmark::Counter(process_cpu_ns() - start_ns, benchmark::Counter::kAvgIterations);
}

// Connects on the calling thread, so the direct benchmarks involve no worker. A failed connect
// throws with the error text instead of timing failures.
dbc::DbConnection open_direct() {
    auto connection = dbc::connect(dbc::sample_sqlite_profile());
    if (!connection)
        throw std::runtime_error(connection.error());
    return std::move(*connection);
}

// Starts a worker, asks it to connect and settles on its answers. Anything but exactly one
// Connected answer throws, so the timed loop only ever runs against a connected worker.
dbc::WorkerHandle open_worker(dbc::ConnectionProfile const& profile) {
    auto worker = dbc::WorkerHandle::start();
    if (!worker)
        throw std::runtime_error(worker.error());
    worker->send(dbc::ConnectRequest{profile});
    auto answers = worker->settle();
    if (answers.size() != 1 || !std::holds_alternative<dbc::Connected>(answers[0]))
        throw std::runtime_error("sample connect failed");
    return std::move(*worker);
}

void direct(benchmark::State& state, char const* sql) {
    dbc::DbConnection connection = open_direct();
    // Taken after connecting, so connection setup is not part of the per-query CPU figure.
    double const cpu_start = process_cpu_ns();
    for (auto _ : state) {
        auto result = dbc::execute(connection, sql);
        if (!result)
            state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result);
    }
    report_process_cpu(state, cpu_start);
}

// The UI thread's way: send, sleep until the answer callback wakes the frame loop, then drain.
void through_worker(benchmark::State& state, char const* sql) {
    // The profile's id names the connection in every QueryRequest, the same one that open_worker
    // connected.
    dbc::ConnectionProfile const profile = dbc::sample_sqlite_profile();
    dbc::WorkerHandle worker = open_worker(profile);
    std::mutex mutex;
    std::condition_variable woken;
    bool answered = false;
    // The flag is set under the mutex and tested by the wait's predicate, so an answer that
    // arrives before the loop starts waiting is not lost.
    worker.set_answer_callback([&] {
        std::lock_guard lock(mutex);
        answered = true;
        woken.notify_one();
    });
    // Incremented before each send, so the first query carries 1 and every query carries a
    // distinct generation.
    std::uint64_t generation = 0;
    double const cpu_start = process_cpu_ns();
    for (auto _ : state) {
        worker.send(dbc::QueryRequest{sql, profile.id, ++generation});
        std::vector<dbc::WorkerResponse> answers;
        // A wake-up can find nothing to drain yet. The loop then waits for the next callback
        // instead of reading an empty answer list.
        while (answers.empty()) {
            {
                std::unique_lock lock(mutex);
                woken.wait(lock, [&] { return answered; });
                // Cleared while the lock is still held, so the next wait needs a fresh callback.
                answered = false;
            }
            answers = worker.drain();
        }
        // std::get throws std::bad_variant_access if the first answer is not a QueryFinished.
        auto const& finished = std::get<dbc::QueryFinished>(answers.front());
        if (!finished.outcome)
            state.SkipWithError(finished.outcome.error().c_str());
        benchmark::DoNotOptimize(answers);
    }
    report_process_cpu(state, cpu_start);
    // The callback captures mutex, woken and answered by reference, and they are destroyed when
    // this function returns, so the callback is cleared first.
    worker.set_answer_callback({});
}

// These function names are the keys that OverheadReporter::print looks up in main.
void BM_DirectSelectOne(benchmark::State& state) {
    direct(state, k_select_one);
}
void BM_WorkerSelectOne(benchmark::State& state) {
    through_worker(state, k_select_one);
}
void BM_DirectThousandRows(benchmark::State& state) {
    direct(state, k_thousand_rows);
}
void BM_WorkerThousandRows(benchmark::State& state) {
    through_worker(state, k_thousand_rows);
}
// UseRealTime makes wall time the reported time, and wall time includes the worker thread's work.
BENCHMARK(BM_DirectSelectOne)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(k_repetitions);
BENCHMARK(BM_WorkerSelectOne)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(k_repetitions);
BENCHMARK(BM_DirectThousandRows)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(k_repetitions);
BENCHMARK(BM_WorkerThousandRows)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(k_repetitions);

// Keeps the fastest repetition of each benchmark, per iteration: wall time, and CPU time of the
// whole process (both threads). Noise from other processes only ever adds time.
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    // Skips failed runs and aggregate rows. It converts each repetition's time to nanoseconds per
    // iteration and keeps the smallest wall and CPU time per function name. For example, with
    // microseconds the multiplier is 1e6, so to_ns is 1000 and 12.5 us becomes 12500 ns.
    void ReportRuns(std::vector<Run> const& runs) override {
        for (Run const& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            double const to_ns = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto const cpu = run.counters.find("process_cpu_ns");
            Times const times{run.GetAdjustedRealTime() * to_ns,
                              cpu == run.counters.end() ? 0.0 : cpu->second.value};
            // All repetitions share the function name, so the first one inserts and later ones
            // lower each minimum separately. The wall and CPU minima may therefore come from
            // different repetitions.
            auto [slot, fresh] = m_times.try_emplace(run.run_name.function_name, times);
            if (!fresh) {
                slot->second.real = std::min(slot->second.real, times.real);
                slot->second.cpu = std::min(slot->second.cpu, times.cpu);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A goal of 0 means none.
    void print(char const* label, std::string const& worker, std::string const& direct,
               double goal_us, double goal_ratio) const {
        // Prints nothing when either benchmark has no kept run (filtered out, or every repetition
        // failed). It also prints nothing when a direct time is not positive, since that time is
        // the divisor.
        auto w = m_times.find(worker);
        auto d = m_times.find(direct);
        if (w == m_times.end() || d == m_times.end() || d->second.real <= 0 || d->second.cpu <= 0)
            return;
        for (auto [kind, wt, dt] : {std::tuple{"wall", w->second.real, d->second.real},
                                    std::tuple{"process CPU", w->second.cpu, d->second.cpu}}) {
            // For example, 62000 ns through the worker and 12000 ns direct give an overhead of
            // 50.0 us and a ratio of 5.17x.
            double const overhead_us = (wt - dt) / 1e3;
            double const ratio = wt / dt;
            std::string overhead_goal;
            // A goal passes only when the value is strictly below it, so an overhead of exactly 50
            // us prints MISSED.
            if (goal_us > 0)
                overhead_goal = fmt::format(" (goal under {:.0f} us: {})", goal_us,
                                            overhead_us < goal_us ? "ok" : "MISSED");
            std::string ratio_goal;
            if (goal_ratio > 0)
                ratio_goal = fmt::format(" (goal under {:.1f}x: {})", goal_ratio,
                                         ratio < goal_ratio ? "ok" : "MISSED");
            fmt::print("{}, {} time: {:.1f} us through the worker vs {:.1f} us direct: overhead "
                       "{:.1f} us per query{}, {:.2f}x{}\n",
                       label, kind, wt / 1e3, dt / 1e3, overhead_us, overhead_goal, ratio,
                       ratio_goal);
        }
    }

private:
    struct Times {
        double real = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The reporter collects the kept times while the benchmarks run, so print is called only after
    // RunSpecifiedBenchmarks has returned.
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // SELECT 1 is judged on absolute overhead and 1000 rows on the ratio. The other goal of each
    // is 0, so it is not shown.
    reporter.print("SELECT 1", "BM_WorkerSelectOne", "BM_DirectSelectOne", 50, 0);
    reporter.print("1000 rows", "BM_WorkerThousandRows", "BM_DirectThousandRows", 0, 1.2);
    benchmark::Shutdown();
    return 0;
}
