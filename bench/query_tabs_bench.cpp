// Query tabs: the frame that opens a tab (Control+T, then update, layout and a paint at
// 1280 × 800) and the frame that switches between two tabs that each hold a 1000 × 20 result,
// on the sample window with a real workspace folder. The goal is no such frame over 16 ms: the
// counters report the slowest frame seen (max_ms) beside the mean the library reports.

#include "app/startup.hpp"
#include "doc/workspace_actions.hpp"
#include "doc/workspace_seed.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/qt/qt_text.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace dbc {
namespace {

// Every lookup made through this function finds nothing, so build_sample_app gets no environment
// settings and each run builds the same window.
std::optional<std::string> no_env(char const*) {
    return std::nullopt;
}

// The toolkit's application object over a workspace folder of its own.
class BenchApp final : public ui::App {
public:
    // Opens the workspace document in the given folder and registers the action decoder in this
    // object's own registry. Either failure throws with its error text, so a Window is never built
    // over a half-set-up application.
    explicit BenchApp(std::filesystem::path folder) : m_folder(std::move(folder)) {
        auto opened = open_workspace_document(m_folder);
        if (!opened)
            throw std::runtime_error(opened.error());
        m_document = std::move(*opened);
        if (auto r = register_db_action_decoder(m_registry); !r)
            throw std::runtime_error(r.error());
    }
    actions::ActionRegistry& action_registry_mut() override { return m_registry; }
    void set_window_title(std::string title) override { m_title = std::move(title); }
    std::string const& window_title() const override { return m_title; }
    persist::StoredDocument* document() override { return m_document.get(); }
    std::string const& document_error() const override { return m_error; }
    std::filesystem::path const& workspace() const override { return m_folder; }
    // The waker's callback does nothing: frames run only when Window::frame is called, so a wake
    // request never starts a frame of its own.
    ui::FrameWaker frame_waker() const override {
        return ui::FrameWaker([] {});
    }
    // Runs after each paint so that any workspace write a frame causes falls inside the timed
    // frame. With nothing pending it returns at once. A failed commit is only printed, so the
    // benchmark keeps running.
    void commit() {
        if (!m_document->document().has_pending())
            return;
        if (auto r = m_document->document().commit(); !r)
            std::fprintf(stderr, "workspace commit failed: %s\n", r.error().c_str());
    }

private:
    std::filesystem::path m_folder;
    actions::ActionRegistry m_registry;
    std::string m_title;
    std::string m_error;
    // Owned here. document() hands out a raw pointer that stays valid only while this object
    // lives.
    std::unique_ptr<persist::StoredDocument> m_document;
};

// Fills every cell with text. For example, (1000, 20) gives the names column_0 to column_19 and
// 20,000 cells, such as "value 3 of row 7".
QueryResult make_result(std::size_t rows, std::size_t columns) {
    QueryResult r;
    r.returns_rows = true;
    for (std::size_t c = 0; c < columns; ++c)
        r.columns.push_back(fmt::format("column_{}", c));
    for (std::size_t i = 0; i < rows; ++i) {
        Row row;
        for (std::size_t c = 0; c < columns; ++c)
            row.emplace_back(fmt::format("value {} of row {}", c, i));
        r.rows.push_back(std::move(row));
    }
    return r;
}

struct Window {
    std::filesystem::path folder;
    std::unique_ptr<BenchApp> platform;
    std::unique_ptr<ui::qt::FrameHost> host;
    // Not owning: it points into the root that the host owns once it is built, so it is valid only
    // while host lives.
    DbClientApp* app = nullptr;
    QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};

    Window() {
        // The process id in the name keeps concurrent runs apart. The remove_all clears anything
        // left by an earlier process with the same id, so the workspace always opens empty.
        folder = std::filesystem::temp_directory_path() /
                 fmt::format("dbc-query-tabs-bench-{}", ::getpid());
        std::filesystem::remove_all(folder);
        platform = std::make_unique<BenchApp>(folder);
        auto session = new_session();
        auto root = build_sample_app(std::move(*session), 1280, no_env);
        // The pointer is taken before root is moved into the host; the object it points to does
        // not move with the unique_ptr.
        app = root.get();
        host = std::make_unique<ui::qt::FrameHost>(std::move(root), platform.get());
        // Two untimed frames come first, so the first layout and paint of the window fall outside
        // both timed loops.
        frame();
        frame();
    }
    ~Window() {
        // The host received platform.get(), so it is reset and destroyed before the BenchApp it
        // points to. The folder is removed only after the document that uses it has been closed.
        host->reset();
        host.reset();
        platform.reset();
        std::filesystem::remove_all(folder);
    }

    // Each frame prepares at a fixed 1280 × 800 with the current clock and paints into the same
    // image. The painter is ended before commit, so painting is finished when the workspace is
    // written.
    void frame() {
        host->prepare({1280, 800}, ui::Clock::now());
        QPainter painter(&image);
        host->paint(painter);
        painter.end();
        platform->commit();
    }
    // A fresh EventContext is made for each key, and whatever the delivery leaves in it is
    // dropped.
    void key(ui::KeyEvent event) {
        ui::EventContext ctx;
        host->deliver(event, ctx);
    }
};

// The shortcut is given as a character with Control held, whereas control_tab uses a named key.
ui::KeyEvent control(std::string character) {
    ui::KeyEvent key;
    key.character = std::move(character);
    key.modifiers.control = true;
    return key;
}

ui::KeyEvent control_tab() {
    ui::KeyEvent key;
    key.key = ui::NamedKey::Tab;
    key.modifiers.control = true;
    return key;
}

// Returns elapsed steady-clock time in fractional milliseconds. For example, 2,500 µs gives 2.5.
double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Control+T and the frame that shows the new tab; the tab is closed again untimed.
void BM_OpenQueryTabFrame(benchmark::State& state) {
    Window w;
    double slowest = 0.0;
    // The slowest frame is measured with steady_clock, apart from the library's timer, so
    // PauseTiming does not hide the close step from it; only the opening frame is compared.
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        w.key(control("t"));
        w.frame();
        slowest = std::max(slowest, ms_since(start));
        // Closing the tab here lets every iteration open from the same single tab, instead of
        // piling up 200 tabs.
        state.PauseTiming();
        w.key(control("w"));
        w.frame();
        state.ResumeTiming();
    }
    state.counters["max_ms"] = slowest;
}
// A fixed count, so each run times exactly 200 openings and max_ms covers the same number of
// frames.
BENCHMARK(BM_OpenQueryTabFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

// Control+Tab between two tabs that each show a 1000 × 20 result.
void BM_SwitchQueryTabFrame(benchmark::State& state) {
    Window w;
    w.app->session.query_result = make_result(1000, 20);
    // Raising results_accepted and copying it into result_generation marks the result as new. For
    // example, a count of 0 becomes 1 here and 2 for the second tab.
    w.app->session.result_generation = ++w.app->session.results_accepted;
    w.frame();
    // Control+T opens the second tab, which then gets its own 1000 × 20 result, so both tabs hold
    // a full result before timing starts.
    w.key(control("t"));
    w.frame();
    w.app->session.query_result = make_result(1000, 20);
    w.app->session.result_generation = ++w.app->session.results_accepted;
    w.frame();
    double slowest = 0.0;
    // Switching leaves the tab count unchanged, so no untimed step is needed between iterations.
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        w.key(control_tab());
        w.frame();
        slowest = std::max(slowest, ms_since(start));
    }
    state.counters["max_ms"] = slowest;
}
BENCHMARK(BM_SwitchQueryTabFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
} // namespace dbc

int main(int argc, char** argv) {
    // Called before any benchmark runs, so the Qt application exists before a Window builds its
    // image, painter and host.
    dbc::ui::qt::ensure_gui_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
