// The window's layout and drawing: a full frame of the Query tab at 1280 × 800 with a
// 1000 × 100 result beside the same frame with a 30 × 5 result; resetting a grid (widths over
// 60 rows × 100 columns) with a cold text cache; sorting 1000 rows by a text column; a pointer
// move over the grid, with and without a change of the hovered row; and the per-frame check
// that lets a waiting window skip frames that would paint the same picture.

#include "app/startup.hpp"
#include "app/ui/input.hpp"
#include "app/ui/results_grid.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/qt/qt_text.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>

namespace dbc {
namespace {

QueryResult make_result(std::size_t rows, std::size_t columns) {
    QueryResult r;
    r.returns_rows = true;
    for (std::size_t c = 0; c < columns; ++c)
        r.columns.push_back(fmt::format("column_{}", c));
    for (std::size_t i = 0; i < rows; ++i) {
        Row row;
        for (std::size_t c = 0; c < columns; ++c) {
            switch (c % 4) {
            case 0:
                row.emplace_back(static_cast<std::int64_t>(i * 7919 % 100000));
                break;
            case 1:
                row.emplace_back(
                    fmt::format("Name {} of row {} in a longer text", c, i * 31 % 997));
                break;
            case 2:
                row.emplace_back(static_cast<double>(i) / 7.0);
                break;
            default:
                if (i % 5 == 0)
                    row.emplace_back(CellNull{});
                else
                    row.emplace_back(fmt::format("v{}", i));
            }
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

std::optional<std::string> no_env(char const*) {
    return std::nullopt;
}

// The sample application in a frame host, showing `result` on the Query tab.
struct Window {
    std::unique_ptr<ui::qt::FrameHost> host;
    DbClientApp* app = nullptr;
    QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};

    explicit Window(QueryResult result) {
        auto session = new_session();
        auto root = build_sample_app(std::move(*session), 1280, no_env);
        app = root.get();
        app->session.query_result = std::move(result);
        ++app->session.result_generation;
        host = std::make_unique<ui::qt::FrameHost>(std::move(root), nullptr);
        frame();
        frame();
    }

    void frame() {
        host->prepare({1280, 800}, ui::Clock::now());
        QPainter painter(&image);
        host->paint(painter);
    }
};

void BM_QueryFrame(benchmark::State& state) {
    Window w(make_result(static_cast<std::size_t>(state.range(0)),
                         static_cast<std::size_t>(state.range(1))));
    for (auto _ : state) {
        w.frame();
        benchmark::DoNotOptimize(w.image.bits());
    }
}
BENCHMARK(BM_QueryFrame)->Args({30, 5})->Args({1000, 100})->Unit(benchmark::kMicrosecond);

// The check a window runs before it repaints: prepare and a hashing draw.
void BM_UnchangedFrameCheck(benchmark::State& state) {
    Window w(make_result(1000, 100));
    for (auto _ : state)
        benchmark::DoNotOptimize(w.host->frame_changed({1280, 800}, ui::Clock::now()));
}
BENCHMARK(BM_UnchangedFrameCheck)->Unit(benchmark::kMicrosecond);

// A pointer move over the grid as the window handles it: the event, then the check, then a
// repaint only when the picture changed (range 1: each move crosses to another row).
void BM_PointerMoveOverGrid(benchmark::State& state) {
    Window w(make_result(1000, 100));
    bool const cross_rows = state.range(0) != 0;
    auto const grid = w.app->query_grid.rect;
    double const y0 = grid.y0 + w.app->query_grid.header_height + 3;
    int i = 0;
    for (auto _ : state) {
        double const y = cross_rows ? y0 + (i % 2) * w.app->query_grid.row_height : y0 + (i % 2);
        ++i;
        ui::EventContext ctx;
        ui::PointerMoved move;
        move.physical = {grid.x0 + 100 + (i % 3), y};
        w.app->handle_event(move, ctx);
        if (w.host->frame_changed({1280, 800}, ui::Clock::now())) {
            QPainter painter(&w.image);
            w.host->paint(painter);
        }
    }
}
BENCHMARK(BM_PointerMoveOverGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Widths over 60 rows × 100 columns; a new text renderer each time, so nothing is cached.
void BM_GridResetColdCache(benchmark::State& state) {
    auto const result = make_result(60, 100);
    for (auto _ : state) {
        state.PauseTiming();
        auto text = std::make_unique<ui::qt::QtTextRenderer>();
        view::GridState grid;
        state.ResumeTiming();
        view::reset_grid(grid, result, *text, 1);
        benchmark::DoNotOptimize(grid.widths.data());
        state.PauseTiming();
        text.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridResetColdCache)->Unit(benchmark::kMicrosecond);

void BM_SortTextColumn(benchmark::State& state) {
    auto const result = make_result(1000, 4);
    view::GridState grid;
    grid.sort_column = 1;
    for (auto _ : state) {
        grid.ascending = !grid.ascending;
        view::rebuild_order(grid, result);
        benchmark::DoNotOptimize(grid.order.data());
    }
}
BENCHMARK(BM_SortTextColumn)->Unit(benchmark::kMicrosecond);

// Prints the frame ratio the goal names (1000 × 100 against 30 × 5) and what a 10 s wait
// costs the window: after "Running…" the pill holds 2.5 s and fades 0.6 s at about 60 frames a
// second, the hold frames stopping at the unchanged-frame check and the fade frames painting;
// nothing else asks for frames while the worker runs (its answer wakes the window).
class Reporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        for (auto const& run : runs)
            m_ns[run.benchmark_name()] = run.GetAdjustedCPUTime() * 1000.0; // µs → ns
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto get = [&](char const* name) {
            auto it = m_ns.find(name);
            return it == m_ns.end() ? 0.0 : it->second;
        };
        double const small = get("BM_QueryFrame/30/5");
        double const large = get("BM_QueryFrame/1000/100");
        if (small > 0)
            std::printf("Query frame, 1000 x 100 against 30 x 5: %.2fx\n", large / small);
        double const check = get("BM_UnchangedFrameCheck");
        if (check > 0 && large > 0) {
            double const hold = 2.5 * 60 * (check);
            double const fade = 0.6 * 60 * (check + large);
            std::printf("A 10 s query costs the window about %.3f s of CPU (hold %.3f s, fade "
                        "%.3f s)\n",
                        (hold + fade) / 1e9, hold / 1e9, fade / 1e9);
        }
    }

private:
    std::map<std::string, double> m_ns;
};

} // namespace
} // namespace dbc

int main(int argc, char** argv) {
    dbc::ui::qt::ensure_gui_application();
    benchmark::Initialize(&argc, argv);
    dbc::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
