// The schema tree and the structure view on a big catalog: 500 tables of 20 columns each, every
// relation expanded (10,501 rows), drawn into the sidebar's schema area of an 800-high window.
//
//   TreeFrame/painter    one draw through the Qt painter scene into a 1280×800 image with the
//                        real fonts: rows rebuilt from the catalog, the visible rows drawn
//                        (goal: under 2 ms)
//   TreeFrame/recording  the same draw into a recording scene (the tree's own work)
//   TreeFrame/scrolled   the painter draw scrolled to the middle of the rows
//   TreeRebuild          rebuilding the 10,501 rows alone
//   StructureFrame       the structure view of one 20-column table with keys and indexes
//                        through the painter scene
//   FilterKeystroke      one key typed into the tree's filter over a catalog of 10,000 tables
//                        of 10 columns (110,001 names): the key, the filtered rows and the draw
//                        through the painter scene, which is all the UI thread does for it
//                        (goal: under 5 ms). Cases: the first letter, matching 90,000 columns;
//                        a letter that narrows to one table; Backspace widening back; a letter
//                        that matches nothing.
// The report ends with each frame's median as a share of the 2 ms budget.

#include "app/ui/schema_tree.hpp"
#include "app/ui/structure_view.hpp"
#include "platform/qt/painter_scene.hpp"
#include "platform/qt/qt_text.hpp"
#include "platform/ui/recording_scene.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace dbc;

namespace {

constexpr double k_budget_ms = 2.0;
constexpr double k_filter_budget_ms = 5.0;
// The schema area under three connection rows in a 1280 × 800 window.
constexpr ui::Rect k_area{0, 210, 268, 800};
constexpr ui::Rect k_structure_area{276, 46, 1272, 792};

Catalog const& big_catalog() {
    static Catalog const catalog = [] {
        char const* types[] = {"INTEGER",   "TEXT",    "REAL", "NUMERIC(10,2)",
                               "TIMESTAMP", "BOOLEAN", "BLOB", "VARCHAR(80)"};
        SchemaInfo schema{.name = "main", .tables = {}};
        for (int t = 0; t < 500; ++t) {
            TableInfo table{.name = "table_" + std::to_string(t),
                            .kind = t % 10 == 9 ? TableKind::View : TableKind::Table,
                            .columns = {},
                            .foreign_keys = {},
                            .indexes = {},
                            .row_count =
                                t % 10 == 9 ? std::nullopt : std::optional<std::int64_t>(t * 37),
                            .row_estimate = std::nullopt,
                            .change_mark = {}};
            for (int c = 0; c < 20; ++c)
                table.columns.push_back(make_column("column_" + std::to_string(c), types[c % 8],
                                                    c % 3 == 0, std::nullopt, c == 0));
            table.foreign_keys.push_back({"column_1", "table_0", "column_0"});
            table.indexes.push_back({"table_" + std::to_string(t) + "_idx", true, {"column_2"}});
            schema.tables.push_back(std::move(table));
        }
        return Catalog{schema};
    }();
    return catalog;
}

// 10,000 tables t00000…t09999 of the columns id, c1…c9 in one schema "public".
Catalog const& wide_catalog() {
    static Catalog const catalog = [] {
        SchemaInfo schema{.name = "public", .tables = {}};
        char name[16];
        for (int t = 0; t < 10000; ++t) {
            std::snprintf(name, sizeof name, "t%05d", t);
            TableInfo table{.name = name,
                            .kind = TableKind::Table,
                            .columns = {},
                            .foreign_keys = {},
                            .indexes = {},
                            .row_count = std::nullopt,
                            .row_estimate = 3,
                            .change_mark = {}};
            table.columns.push_back(make_column("id", "integer", false, std::nullopt, true));
            for (int c = 1; c < 10; ++c)
                table.columns.push_back(make_column("c" + std::to_string(c), "character varying",
                                                    true, std::nullopt, false));
            schema.tables.push_back(std::move(table));
        }
        return Catalog{schema};
    }();
    return catalog;
}

view::SchemaTreeState expanded_tree() {
    view::SchemaTreeState tree;
    for (auto const& t : big_catalog()[0].tables)
        tree.expanded_relations.insert({"main", t.name});
    tree.pointer = ui::Point{120, 400};
    tree.highlighted = view::RelationKey{"main", "table_3"};
    return tree;
}

struct Painter {
    Painter() : image(1280, 800, QImage::Format_RGB32), painter(&image) {
        painter.setRenderHint(QPainter::Antialiasing);
    }
    QImage image;
    QPainter painter;
};

std::map<std::string, double>& medians() {
    static std::map<std::string, double> m;
    return m;
}

void TreeFrame(benchmark::State& state) {
    ui::qt::ensure_gui_application();
    ui::qt::QtTextRenderer text;
    auto const theme = ui::Theme::light();
    auto tree = expanded_tree();
    bool const painter_scene = state.range(0) != 1;
    Painter p;
    ui::qt::PainterScene painted(p.painter);
    ui::RecordingScene recorded;
    // The first draw learns the row metrics; the scrolled variant then moves to the middle.
    view::draw_schema_tree(tree, big_catalog(), recorded, text, theme, k_area);
    if (state.range(0) == 2)
        view::scroll_schema_tree(tree, 5000);
    for (auto _ : state) {
        if (painter_scene) {
            view::draw_schema_tree(tree, big_catalog(), painted, text, theme, k_area);
        } else {
            recorded.clear();
            view::draw_schema_tree(tree, big_catalog(), recorded, text, theme, k_area);
        }
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = static_cast<double>(tree.rows.size());
    state.counters["visible"] = static_cast<double>(tree.visible_rows());
}
BENCHMARK(TreeFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void TreeRebuild(benchmark::State& state) {
    auto tree = expanded_tree();
    for (auto _ : state) {
        view::rebuild_tree_rows(tree, big_catalog());
        benchmark::DoNotOptimize(tree.rows.data());
    }
}
BENCHMARK(TreeRebuild)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void StructureFrame(benchmark::State& state) {
    ui::qt::ensure_gui_application();
    ui::qt::QtTextRenderer text;
    auto const theme = ui::Theme::light();
    Painter p;
    ui::qt::PainterScene painted(p.painter);
    auto const& table = big_catalog()[0].tables[7];
    for (auto _ : state) {
        view::draw_structure(table, painted, text, theme, k_structure_area);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(StructureFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

struct FilterCase {
    char const* before; // the filter already typed
    char const* key;    // a character, or "" for Backspace
};
constexpr FilterCase k_filter_cases[] = {
    {"", "c"},      // the first letter: every column c1…c9 matches
    {"t0999", "9"}, // narrows to one table
    {"t09999", ""}, // Backspace: back to ten tables
    {"t0999", "x"}, // nothing matches
};

void FilterKeystroke(benchmark::State& state) {
    ui::qt::ensure_gui_application();
    ui::qt::QtTextRenderer text;
    auto const theme = ui::Theme::light();
    auto const& catalog = wide_catalog();
    auto const& c = k_filter_cases[state.range(0)];
    Painter p;
    ui::qt::PainterScene painted(p.painter);
    view::SchemaTreeState tree;
    tree.catalog_version = 1;
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view::set_tree_filter(tree, c.before);
        tree.filter_editing = true;
        view::draw_schema_tree(tree, catalog, painted, text, theme, k_area);
        state.ResumeTiming();
        if (*c.key == '\0')
            view::filter_key(tree, ui::NamedKey::Backspace, {});
        else
            view::filter_key(tree, std::nullopt, c.key);
        view::draw_schema_tree(tree, catalog, painted, text, theme, k_area);
        rows = tree.rows.size();
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(FilterKeystroke)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the medians to print them against the budget at the end.
class BudgetReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto const& run : runs)
            if (run.aggregate_name == "median")
                medians()[run.run_name.str()] =
                    run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedian frame against the %.1f ms budget (a filter keystroke: %.1f ms):\n",
                k_budget_ms, k_filter_budget_ms);
    for (auto const& [name, ms] : medians()) {
        double const budget =
            name.starts_with("FilterKeystroke") ? k_filter_budget_ms : k_budget_ms;
        std::printf("  %-24s %8.3f ms  %5.1f %% of budget\n", name.c_str(), ms,
                    100.0 * ms / budget);
    }
    benchmark::Shutdown();
    return 0;
}
