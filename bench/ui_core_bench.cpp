// The UI toolkit's drawing and text costs, and the CPU an idle window uses.
//
//   DrawFrame/cached   one 1280×800 frame (RGB32, the format of an opaque window's backing
//                      store) of 5,000 text runs and 5,000 rectangles through the
//                      Qt painter scene, the same labels every frame (goal: under 8 ms median)
//   DrawFrame/fresh    the same with labels never seen before (no laid-out text to reuse)
//   DrawFrame/2, /3    rectangles only, texts only (same labels)
//   BarePainter        the peer: the same frame with QPainter::drawText and fillRect directly
//   Measure10k/cached  measuring 10,000 short texts with the toolkit's renderer (goal: < 5 ms)
//   Measure10k/fresh   the same with a new renderer each time (every text measured by Qt)
//   IdleWindow         CPU seconds the gallery window uses over 10 idle seconds (goal < 0.05)

#include "platform/qt/painter_scene.hpp"
#include "platform/qt/qt_text.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace dbc::ui;

namespace {

void ensure_app() {
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char arg0[] = "ui_core_bench";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
    }
}

constexpr int k_runs = 5000;
constexpr int k_columns = 10;

std::vector<std::string> labels(int generation) {
    std::vector<std::string> out;
    out.reserve(k_runs);
    for (int i = 0; i < k_runs; ++i) {
        out.push_back("cell " + std::to_string(generation * k_runs + i));
    }
    return out;
}

Rect cell(int i) {
    int const row = i / k_columns, col = i % k_columns;
    double const x = 4.0 + col * 127.0, y = 2.0 + (row % 49) * 16.0;
    return {x, y, x + 120.0, y + 15.0};
}

enum Parts { Both = 0, RectsOnly = 2, TextsOnly = 3 };

void draw_frame(Scene& scene, TextRenderer& text, std::vector<std::string> const& texts,
                int parts) {
    Color const fill = Color::rgb8(0xF3, 0xF4, 0xF6);
    Color const ink = Color::rgb8(0x1F, 0x23, 0x28);
    for (int i = 0; i < k_runs && parts != TextsOnly; ++i) {
        scene.fill_rect(cell(i), fill);
    }
    for (int i = 0; i < k_runs && parts != RectsOnly; ++i) {
        Rect const r = cell(i);
        text.draw_text(scene, texts[std::size_t(i)], 12.0f, {r.x0 + 4, r.y0}, ink);
    }
}

void BM_DrawFrame(benchmark::State& state) {
    ensure_app();
    bool const fresh = state.range(0) == 1;
    qt::QtTextRenderer text;
    QImage image(1280, 800, QImage::Format_RGB32);
    int generation = 0;
    std::vector<std::string> texts = labels(generation);
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            texts = labels(++generation);
            state.ResumeTiming();
        }
        image.fill(Qt::white);
        QPainter painter(&image);
        qt::PainterScene scene(painter);
        draw_frame(scene, text, texts, int(state.range(0)));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    char const* names[] = {"same labels", "fresh labels", "rectangles only", "texts only"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_DrawFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BarePainter(benchmark::State& state) {
    ensure_app();
    QImage image(1280, 800, QImage::Format_RGB32);
    std::vector<QString> texts;
    for (auto const& t : labels(0)) {
        texts.push_back(QString::fromStdString(t));
    }
    QFont font = qt::qfont(Font{12.0f});
    QFontMetricsF const fm(font, &image);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        painter.setPen(QColor(0x1F, 0x23, 0x28));
        for (int i = 0; i < k_runs; ++i) {
            Rect const r = cell(i);
            painter.fillRect(QRectF(r.x0, r.y0, r.width(), r.height()), QColor(0xF3, 0xF4, 0xF6));
        }
        for (int i = 0; i < k_runs; ++i) {
            Rect const r = cell(i);
            painter.drawText(QPointF(r.x0 + 4, r.y0 + fm.ascent()), texts[std::size_t(i)]);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BarePainter)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Measure10k(benchmark::State& state) {
    ensure_app();
    bool const fresh = state.range(0) == 1;
    std::vector<std::string> texts;
    for (int i = 0; i < 10000; ++i) {
        texts.push_back("label " + std::to_string(i));
    }
    auto text = std::make_unique<qt::QtTextRenderer>();
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            text = std::make_unique<qt::QtTextRenderer>();
            state.ResumeTiming();
        }
        double total = 0.0;
        for (auto const& t : texts) {
            total += text->measure(t, 12.0f).width;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel(fresh ? "fresh renderer" : "warm cache");
}
BENCHMARK(BM_Measure10k)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

#ifdef DBC_GALLERY
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the command name (which may contain spaces) start after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field); // utime, stime
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

void BM_IdleWindow(benchmark::State& state) {
    for (auto _ : state) {
        std::string const workspace = "/tmp/dbc-idle-bench-" + std::to_string(getpid());
        pid_t const pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(DBC_GALLERY, DBC_GALLERY, "--workspace", workspace.c_str(), nullptr);
            _exit(127);
        }
        // Let the first screen settle (the sidebar slides in within half a second).
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double const before = cpu_seconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double const after = cpu_seconds(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::system(("rm -rf " + workspace).c_str());
        state.counters["idle_cpu_s"] = after - before;
    }
}
BENCHMARK(BM_IdleWindow)->Iterations(1)->Unit(benchmark::kSecond);
#endif

} // namespace

BENCHMARK_MAIN();
