// The application shell: start to the first settled frame of the sample mode (in process, and
// the whole db-client --screenshot process) beside sqlite3 running the same database script
// and query; and the per-frame cost of the resource index with a 500-table catalog.

#include "app/resources.hpp"
#include "app/startup.hpp"
#include "doc/sample.hpp"
#include "engines/sqlite/sample_database.hpp"
#include "platform/qt/frame_host.hpp"
#include "support/process.hpp"
#include "support/ratio_reporter.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace dbc {
namespace {

std::filesystem::path g_tmp;

std::optional<std::string> no_env(char const*) {
    return std::nullopt;
}

// build → update → layout → draw into an image, as the window's first frame.
void BM_SampleStartToFirstFrame(benchmark::State& state) {
    // The image is allocated once, outside the timed loop, so each sample covers build, prepare
    // and paint over the same 1280 × 800 pixels rather than an allocation.
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A fresh root is built in every iteration, so each sample is a whole start and not a
        // redraw of a warm tree.
        auto root = build_root(ui::LaunchArgs({}, std::nullopt), no_env);
        ui::qt::FrameHost host(std::move(root), nullptr);
        host.prepare({1280, 800}, ui::Clock::now());
        QPainter painter(&image);
        host.paint(painter);
        // Ending the painter finishes the drawing into the image before its bits are handed to
        // DoNotOptimize.
        painter.end();
        benchmark::DoNotOptimize(image.bits());
        // The teardown is paused out, so only the start is measured, and the next iteration begins
        // with the previous host gone.
        state.PauseTiming();
        host.reset(); // joins the worker
        state.ResumeTiming();
    }
}

void BM_Sqlite3SampleQuery(benchmark::State& state) {
    // The script is written once per benchmark run. It holds the schema, the sample data and
    // default_sql in that order, each on its own line, so sqlite3 loads the sample and then runs
    // the query.
    auto const script = g_tmp / "sample.sql";
    {
        std::ofstream out(script);
        out << sqlite::sample_schema_script() << "\n"
            << sqlite::sample_data_script() << "\n"
            << default_sql << "\n";
    }
    // The path is kept as a string outside the loop, so the c_str handed to run_process stays
    // valid for every iteration.
    auto const output = (g_tmp / "sqlite3.out").string();
    for (auto _ : state) {
        // The shell performs the redirect of the script into sqlite3. With :memory: every run
        // starts from an empty database, so each iteration repeats the whole schema and data load
        // as well as the query.
        auto run =
            bench::run_process({"/bin/sh", "-c", "sqlite3 :memory: < '" + script.string() + "'"},
                               {}, output.c_str(), bench::ChildErrors::Discarded);
        // A nonzero exit status flags the benchmark with an error instead of leaving a timing that
        // measured a failed run.
        if (run.status != 0)
            state.SkipWithError("sqlite3 failed (is it installed?)");
    }
}

void BM_DbClientScreenshotProcess(benchmark::State& state) {
    auto const shot = (g_tmp / "shot.png").string();
    auto const ws = (g_tmp / "ws").string();
    for (auto _ : state) {
        // The child alone gets the offscreen platform through its environment, and every run is
        // given the same workspace path under g_tmp.
        auto run = bench::run_process({DBC_APP_BINARY, "--workspace", ws, "--screenshot", shot},
                                      {"QT_QPA_PLATFORM=offscreen"}, "/dev/null",
                                      bench::ChildErrors::Discarded);
        if (run.status != 0)
            state.SkipWithError("db-client failed");
    }
}

// A session record with a connected profile and a catalog of `tables` × `columns`.
struct IndexFixture {
    DbSession session;
    // inputs.session points at this object's own session, so a copied or moved fixture would still
    // point at the original.
    ResourceInputs inputs;

    explicit IndexFixture(std::size_t tables, std::size_t columns)
        : session(std::move(*new_session())) {
        // One Postgres profile is marked connected, and active_index 0 selects it because it is
        // the only profile pushed.
        auto profile = ConnectionProfile::create(EngineKind::Postgres);
        profile.name = "Bench";
        profile.connected = true;
        session.profiles.push_back(profile);
        session.active_index = 0;
        session.connected = true;
        SchemaInfo schema{"public", {}};
        for (std::size_t t = 0; t < tables; ++t) {
            TableInfo table;
            // With {:04} and {:02}, table 7 is named "table_0007" and column 3 "column_03", so the
            // names stay fixed-width up to 9999 tables and 99 columns.
            table.name = fmt::format("table_{:04}", t);
            for (std::size_t c = 0; c < columns; ++c)
                table.columns.push_back(
                    make_column(fmt::format("column_{:02}", c), "integer", false, {}, c == 0));
            schema.tables.push_back(std::move(table));
        }
        session.catalog.push_back(std::move(schema));
        inputs.session = &session;
        // These inputs never change in BM_ResourceIndexUnchanged, so each timed refresh there sees
        // exactly what the first one built from.
        inputs.heads_text = "a";
        inputs.document_mode = true;
    }
};

void BM_ResourceIndexUnchanged(benchmark::State& state) {
    IndexFixture f(500, 10);
    ResourceIndex index;
    // The untimed first refresh does the one build. The check after the loop requires builds() to
    // still be 1, so a timed refresh that rebuilt flags the result.
    if (!index.refresh(f.inputs))
        state.SkipWithError("refresh failed");
    for (auto _ : state) {
        auto r = index.refresh(f.inputs);
        benchmark::DoNotOptimize(r);
    }
    if (index.builds() != 1)
        state.SkipWithError("an unchanged refresh rebuilt the index");
}

// The whole rebuild, wherever it runs (off the UI thread past k_background_entries).
void BM_ResourceIndexRebuild(benchmark::State& state) {
    IndexFixture f(static_cast<std::size_t>(state.range(0)), 10);
    ResourceIndex index;
    std::uint64_t n = 0;
    std::string heads;
    for (auto _ : state) {
        // heads counts "1", "2", "3"…, so every iteration hands refresh a heads_text it has not
        // seen before. The string lives outside the loop and outlasts each refresh and
        // finish_building.
        heads = fmt::format("{}", ++n);
        f.inputs.heads_text = heads;
        auto r = index.refresh(f.inputs);
        auto finished = index.finish_building();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(finished);
    }
}

// What the UI thread spends in the frame where a new catalog arrives: the refresh that hands
// the rebuild to its thread (the copy of its inputs included), and in the frame that installs
// it, the swap.
void BM_ResourceIndexCatalogArrivalFrame(benchmark::State& state) {
    IndexFixture f(static_cast<std::size_t>(state.range(0)), 10);
    ResourceIndex index;
    double ui_ms = 0;
    double install_ms = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        // Raising catalog_version makes each iteration a new catalog arrival for the refresh that
        // follows.
        ++f.session.catalog_version;
        // The steady_clock stamps bracket only the first refresh, which is the work the UI thread
        // does before the build is handed off.
        auto const start = std::chrono::steady_clock::now();
        auto r = index.refresh(f.inputs);
        auto const handed = std::chrono::steady_clock::now();
        state.PauseTiming();
        // The wait is paused out of the benchmark timer. Every 1 ms a refresh is issued as a later
        // frame would issue one, and the slowest of these is kept as install_ms, which covers the
        // frame that swaps the finished build in.
        while (index.building()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto const before = std::chrono::steady_clock::now();
            auto installed = index.refresh(f.inputs);
            install_ms = std::max(install_ms, std::chrono::duration<double, std::milli>(
                                                  std::chrono::steady_clock::now() - before)
                                                  .count());
            benchmark::DoNotOptimize(installed);
        }
        state.ResumeTiming();
        ui_ms = std::max(ui_ms, std::chrono::duration<double, std::milli>(handed - start).count());
        ++runs;
        benchmark::DoNotOptimize(r);
    }
    // Both counters are maxima over the five iterations, not means.
    state.counters["worst_ui_ms"] = ui_ms;
    state.counters["worst_install_ms"] = install_ms;
}

BENCHMARK(BM_SampleStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Sqlite3SampleQuery)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DbClientScreenshotProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ResourceIndexUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResourceIndexRebuild)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);
// Iterations(5) becomes part of the run name, which is why the goal at the end of main looks this
// benchmark up as "/10000/iterations:5".
BENCHMARK(BM_ResourceIndexCatalogArrivalFrame)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// reporter.ms returns a negative value when there is no figure for the name, and then nothing is
// printed. Otherwise the result is "ok" only when it is strictly under the goal: 0.42 ms against
// 0.5 prints ok, and 0.5 prints MISSED.
void goal(bench::RatioReporter const& reporter, char const* name, char const* what,
          double goal_ms) {
    double const ms = reporter.ms(name);
    if (ms >= 0)
        fmt::print("{}: {:.3f} ms (goal under {} ms: {})\n", what, ms, goal_ms,
                   ms < goal_ms ? "ok" : "MISSED");
}

} // namespace
} // namespace dbc

int main(int argc, char** argv) {
    using namespace dbc;
    // Overwrite flag 0 keeps a QT_QPA_PLATFORM the caller already set. It is set before
    // QGuiApplication is constructed, which is when Qt reads the platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt gets its own argument list holding only the program name, so the benchmark flags in argv
    // never reach it. qt_argc lives to the end of main because QGuiApplication keeps a reference
    // to it.
    int qt_argc = 1;
    char name[] = "app_shell_bench";
    char* qt_argv[] = {name, nullptr};
    QGuiApplication qapp(qt_argc, qt_argv);
    // The process id makes the directory distinct for each process, so concurrent runs do not
    // share the script, output or workspace.
    g_tmp = std::filesystem::temp_directory_path() / fmt::format("dbc-app-bench-{}", getpid());
    std::filesystem::create_directories(g_tmp);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(bench::RatioDigits::ThreeSignificant);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    goal(reporter, "BM_SampleStartToFirstFrame",
         "Sample start to the first settled frame, in process", 300);
    reporter.print_ratio("Sample start: first frame in process / sqlite3 process on the same query",
                         "BM_SampleStartToFirstFrame", "BM_Sqlite3SampleQuery");
    reporter.print_ratio("Whole db-client --screenshot process / sqlite3 process",
                         "BM_DbClientScreenshotProcess", "BM_Sqlite3SampleQuery");
    goal(reporter, "BM_ResourceIndexUnchanged", "Resource index, unchanged frame, 500 x 10", 0.5);
    goal(reporter, "BM_ResourceIndexRebuild/500", "Resource index, full rebuild, 500 x 10", 20);
    goal(reporter, "BM_ResourceIndexCatalogArrivalFrame/10000/iterations:5",
         "Resource index, UI thread in the frame a 10,000 x 10 catalog arrives", 16);
    benchmark::Shutdown();
    // Removing the whole tree also deletes the workspace and screenshot that the db-client runs
    // left behind.
    std::filesystem::remove_all(g_tmp);
    return 0;
}
