// Completion on a catalog of 10,000 tables × 10 columns: the UI thread's work for one
// keystroke with the list open (reading the caret's context from the statement, looking the
// typed part up in the catalog's index, ranking, placing and drawing the list with the real
// Qt text renderer, and building its accessible list), over typing that takes every path:
// a long prefix run, a name found only by word starts or letters in order (which reads the
// whole relation list), an alias's columns, a subquery. Also building the index, which happens
// once per catalog change.
//
// Goals: a keystroke under 2 ms median and under 8 ms at the 99th percentile, measured as the
// thread's CPU time (the wall clock is printed beside it; on a loaded machine it also counts
// time the thread waited for a core).

#include "app/complete/completion.hpp"
#include "app/ui/completion_popup.hpp"
#include "platform/qt/painter_scene.hpp"
#include "platform/qt/qt_text.hpp"
#include "platform/ui/theme.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace dbc;

constexpr int k_tables = 10000;
constexpr int k_columns = 10;
constexpr double k_median_goal_ms = 2.0;
constexpr double k_p99_goal_ms = 8.0;

// Names like a warehouse's: a few hundred stems in 30 schemas-worth of prefixes, so prefix runs
// are long, word starts are many and a few names need quotes.
Catalog generated_catalog() {
    char const* const stems[] = {"order",   "customer", "invoice", "product", "shipment",
                                 "payment", "account",  "event",   "session", "audit"};
    char const* const tails[] = {"items", "history", "archive", "lines", "notes",
                                 "log",   "stats",   "daily",   "map",   "Details"};
    SchemaInfo main{"public", {}};
    SchemaInfo other{"sales", {}};
    for (int t = 0; t < k_tables; ++t) {
        TableInfo table;
        table.name = fmt::format("{}_{}_{:04}", stems[t % 10], tails[(t / 10) % 10], t);
        for (int c = 0; c < k_columns; ++c)
            table.columns.push_back(make_column(fmt::format("{}_col_{}", stems[c], c), "integer",
                                                false, std::nullopt, false));
        (t % 7 == 0 ? other : main).tables.push_back(std::move(table));
    }
    return {std::move(main), std::move(other)};
}

// Each text is typed one byte at a time; every prefix that ends after its first keyword is one
// keystroke with the list open.
std::vector<std::pair<std::string, std::size_t>> keystrokes() {
    std::string const typed[] = {
        "SELECT * FROM order_items_0",
        "SELECT * FROM oid",
        "SELECT * FROM sales.customer_",
        "SELECT o.account_col_6 FROM order_items_0001 o WHERE o.paym",
        "SELECT * FROM customer_lines_0330 c JOIN invoice_notes_0442 i ON i.customer_col_1 = "
        "c.custo",
        "SELECT s.even FROM (SELECT event_col_7, audit_col_9 AS au FROM event_map_0097) s",
        "SELECT * FROM prdDet",
    };
    std::vector<std::pair<std::string, std::size_t>> out;
    for (auto const& text : typed)
        for (std::size_t caret = 8; caret <= text.size(); ++caret)
            out.emplace_back(text, caret);
    return out;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Fixture {
    Catalog catalog = generated_catalog();
    complete::CatalogIndex index{catalog, EngineKind::Postgres, "public"};
    std::vector<std::pair<std::string, std::size_t>> strokes = keystrokes();
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_KeystrokeWithListOpen(benchmark::State& state) {
    Fixture& f = fixture();
    ui::qt::QtTextRenderer text;
    ui::Theme const theme = ui::Theme::light();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    view::CompletionPopup popup;
    std::vector<double> samples; // the thread's CPU time: the machine may be shared
    std::vector<double> wall;
    std::size_t next = 0;
    std::size_t offered = 0;
    for (auto _ : state) {
        auto const& [sql, caret] = f.strokes[next++ % f.strokes.size()];
        auto const start = std::chrono::steady_clock::now();
        double const cpu_start = thread_cpu_ms();
        complete::Completion found = complete::complete_at(std::string_view(sql).substr(0, caret),
                                                           caret, f.index, EngineKind::Postgres);
        offered += found.items.size();
        if (found.items.empty()) {
            popup.close();
        } else {
            popup.show(std::move(found), {300.0, 200.0, 301.0, 218.0}, {0, 0, 1280, 800});
            QPainter painter(&image);
            ui::qt::PainterScene scene(painter);
            popup.draw(scene, text, theme);
            benchmark::DoNotOptimize(popup.accessibility());
        }
        samples.push_back(thread_cpu_ms() - cpu_start);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::ranges::sort(samples);
    std::ranges::sort(wall);
    auto const quantile = [](std::vector<double> const& sorted, double q) {
        return sorted[std::min(sorted.size() - 1,
                               static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
    };
    auto const at = [&](double q) { return quantile(samples, q); };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = samples.back();
    state.counters["wall_median_ms"] = quantile(wall, 0.5);
    state.counters["wall_p99_ms"] = quantile(wall, 0.99);
    state.counters["items"] = static_cast<double>(offered) /
                              static_cast<double>(std::max<std::size_t>(1, samples.size()));
    std::printf("keystroke with the list open, %zu keystrokes, UI-thread CPU time: median %.3f ms "
                "(goal < %.0f), p99 %.3f ms (goal < %.0f), max %.3f ms; wall clock: median %.3f "
                "ms, p99 %.3f ms\n",
                samples.size(), at(0.5), k_median_goal_ms, at(0.99), k_p99_goal_ms, samples.back(),
                quantile(wall, 0.5), quantile(wall, 0.99));
}
BENCHMARK(BM_KeystrokeWithListOpen)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The context and the lookup alone, without drawing.
void BM_CompleteAt(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t next = 0;
    for (auto _ : state) {
        auto const& [sql, caret] = f.strokes[next++ % f.strokes.size()];
        benchmark::DoNotOptimize(complete::complete_at(std::string_view(sql).substr(0, caret),
                                                       caret, f.index, EngineKind::Postgres));
    }
}
BENCHMARK(BM_CompleteAt)->Unit(benchmark::kMicrosecond);

// Once per catalog change: 10,000 relations and 100,000 columns into the index.
void BM_BuildIndex(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(complete::CatalogIndex(f.catalog, EngineKind::Postgres, "public"));
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ui::qt::ensure_gui_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
