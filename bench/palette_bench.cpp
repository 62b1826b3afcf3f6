// The command palette on a 2,000-table catalog (about 20,000 search entries published by the
// application's resource index): one keystroke to updated results, against the bare catalog
// query the palette builds on (the floor); and reading the whole catalog into the palette's
// action index, which happens when the palette opens after the catalog changed.
//
// Goal: a keystroke to updated results under 5 ms.

#include "app/resources.hpp"
#include "app/startup.hpp"
#include "platform/qt/qt_text.hpp"
#include "platform/ui/palette_layer.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace dbc;
using namespace dbc::ui;

constexpr int k_tables = 2000;
constexpr int k_columns = 9;

class BenchApp final : public App {
public:
    actions::ActionRegistry& action_registry_mut() override { return m_registry; }
    void set_window_title(std::string title) override { m_title = std::move(title); }
    std::string const& window_title() const override { return m_title; }
    persist::StoredDocument* document() override { return nullptr; }
    std::string const& document_error() const override { return m_title; }
    std::filesystem::path const& workspace() const override { return m_workspace; }
    FrameWaker frame_waker() const override { return {}; }

private:
    actions::ActionRegistry m_registry;
    std::string m_title;
    std::filesystem::path m_workspace;
};

struct Fixture {
    std::optional<DbSession> session;
    ResourceIndex index;
    BenchApp app;
    std::unique_ptr<PaletteLayer> layer;
    std::size_t entries = 0;

    Fixture() {
        auto s = new_session();
        if (!s) {
            std::fprintf(stderr, "%s\n", s.error().c_str());
            std::exit(1);
        }
        session.emplace(std::move(*s));
        auto profile = ConnectionProfile::create(EngineKind::Postgres);
        profile.name = "Warehouse";
        profile.database = "warehouse";
        profile.port = 5432;
        profile.connected = true;
        session->profiles.push_back(profile);
        session->active_index = 0;
        session->connected = true;
        SchemaInfo schema;
        schema.name = "public";
        for (int t = 0; t < k_tables; ++t) {
            TableInfo table;
            table.name = fmt::format("table_{}", t);
            for (int c = 0; c < k_columns; ++c) {
                ColumnInfo column;
                column.name = fmt::format("column_{}_{}", t, c);
                column.data_type = c % 2 ? "integer" : "text";
                table.columns.push_back(std::move(column));
            }
            schema.tables.push_back(std::move(table));
        }
        session->catalog.push_back(std::move(schema));
        ResourceInputs inputs;
        inputs.session = &*session;
        inputs.editor_text = "SELECT 1";
        if (auto r = index.refresh(inputs); !r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            std::exit(1);
        }
        entries = index.search_stats().entries;
        app.set_resource_provider(&index);
        layer = std::make_unique<PaletteLayer>(&app);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

KeyEvent key_char(std::string c) {
    KeyEvent k;
    k.character = std::move(c);
    return k;
}

KeyEvent key_named(NamedKey n) {
    KeyEvent k;
    k.key = n;
    return k;
}

void send(PaletteLayer& layer, KeyEvent const& key) {
    EventContext ctx;
    layer.handle_event(key, ctx);
}

struct QueryCase {
    char const* prefix; // typed before timing
    char const* typed;  // the timed keystroke (then Backspace)
};

// A letter matching nearly everything, a table name, a column's word, an action's label, a
// word that matches nothing (only the trigram pass runs) and the label of the tables' one
// action with a table's name.
constexpr QueryCase k_cases[] = {
    {"", "t"},      {"table_12", "3"}, {"column_77_", "4"},
    {"expor", "t"}, {"xyzz", "y"},     {"browse table_1", "2"},
};
constexpr int k_case_count = static_cast<int>(std::size(k_cases));

void open_with(PaletteLayer& layer, std::string_view prefix) {
    layer.close_palette();
    layer.open_palette();
    for (char c : prefix)
        send(layer, key_char(std::string(1, c)));
}

// Every iteration is one keystroke: the character, then Backspace, alternately.
void BM_PaletteKeystroke(benchmark::State& state) {
    auto& f = fixture();
    QueryCase const& c = k_cases[state.range(0)];
    open_with(*f.layer, c.prefix);
    bool typed = false;
    for (auto _ : state) {
        send(*f.layer, typed ? key_named(NamedKey::Backspace) : key_char(c.typed));
        f.layer->layout({1280.0, 800.0});
        typed = !typed;
        benchmark::DoNotOptimize(f.layer->palette().model().rows().data());
    }
    state.SetLabel(fmt::format("\"{}{}\" over {} entries", c.prefix, c.typed, f.entries));
}
BENCHMARK(BM_PaletteKeystroke)->DenseRange(0, k_case_count - 1)->Unit(benchmark::kMillisecond);

// The same queries on the application's catalog alone: one page of the palette's size.
void BM_CatalogQuery(benchmark::State& state) {
    auto& f = fixture();
    QueryCase const& c = k_cases[state.range(0)];
    std::string const full = std::string(c.prefix) + c.typed;
    std::string const shorter = c.prefix;
    bool typed = false;
    for (auto _ : state) {
        auto page = f.index.search_page(typed ? shorter : full, PaletteModel::k_page, std::nullopt);
        typed = !typed;
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_CatalogQuery)->DenseRange(0, k_case_count - 1)->Unit(benchmark::kMillisecond);

// Reading every entry and looking up every resource, then indexing the action rows.
void BM_ActionIndexRebuild(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        PaletteActionIndex index;
        index.rebuild(f.index);
        benchmark::DoNotOptimize(index.catalog().stats());
    }
}
BENCHMARK(BM_ActionIndexRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each run's real time per iteration under its full name (with its argument), so each
// query case is compared with the same query on the bare catalog.
class CaseReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        for (auto const& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_ms[run.run_name.str()] =
                    run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
                m_cpu_ms[run.run_name.str()] =
                    run.cpu_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Real time per iteration; -1 when it did not run.
    double ms(std::string const& name) const {
        auto const found = m_ms.find(name);
        return found == m_ms.end() ? -1.0 : found->second;
    }
    double cpu_ms(std::string const& name) const {
        auto const found = m_cpu_ms.find(name);
        return found == m_cpu_ms.end() ? -1.0 : found->second;
    }

private:
    std::map<std::string, double> m_ms;
    std::map<std::string, double> m_cpu_ms;
};

} // namespace

int main(int argc, char** argv) {
    dbc::ui::qt::ensure_gui_application();
    benchmark::Initialize(&argc, argv);
    CaseReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double worst = 0.0;
    for (int i = 0; i < k_case_count; ++i) {
        auto const name = fmt::format("BM_PaletteKeystroke/{}", i);
        double const ours = reporter.ms(name);
        double const peer = reporter.ms(fmt::format("BM_CatalogQuery/{}", i));
        if (ours < 0 || peer <= 0)
            continue;
        fmt::print("keystroke \"{}{}\": palette {:.3f} ms (CPU {:.3f} ms) vs bare catalog query "
                   "{:.3f} ms, ratio {:.2f}\n",
                   k_cases[i].prefix, k_cases[i].typed, ours, reporter.cpu_ms(name), peer,
                   ours / peer);
        worst = std::max(worst, ours);
    }
    fmt::print("slowest palette keystroke: {:.3f} ms (goal: under 5 ms)\n", worst);
    if (double const rebuild = reporter.ms("BM_ActionIndexRebuild/iterations:5"); rebuild >= 0)
        fmt::print("action index rebuild (opening after a catalog change): {:.1f} ms (CPU {:.1f} "
                   "ms)\n",
                   rebuild, reporter.cpu_ms("BM_ActionIndexRebuild/iterations:5"));
    benchmark::Shutdown();
    return 0;
}
