// The code editor on a 2000-line SQL text: one keystroke written through to the bound
// document, pulling a collaborator's edit, and drawing one screen. Each is printed as a ratio
// against bare Qt doing the same on a QTextDocument (the floor our editing core builds on).

#include "platform/doc/document.hpp"
#include "platform/qt/painter_scene.hpp"
#include "platform/qt/qt_text.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/code_editor.hpp"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <string>

namespace {

using namespace dbc::ui;

// One 900x600 view sizes the editor, its wrap width, the draw target and the bare Qt peers alike.
constexpr Rect k_view{0, 0, 900, 600};

std::string const& sample_text() {
    // Built once on first use and shared by every benchmark. Every character is ASCII, so byte
    // offsets, character offsets and Qt's UTF-16 positions coincide.
    static std::string const text = [] {
        std::string out;
        for (int i = 0; i < 2000; ++i)
            out += fmt::format("SELECT c.name, SUM(i.total) AS revenue_{} FROM customers c JOIN "
                               "invoices i ON i.customer_id = c.id WHERE c.country = 'X{}' -- {}\n",
                               i, i, i);
        return out;
    }();
    return text;
}

KeyEvent key_char(char const* c) {
    KeyEvent k;
    k.character = c;
    return k;
}

KeyEvent key_named(NamedKey n) {
    KeyEvent k;
    k.key = n;
    return k;
}

// A bound editor on the sample text with the caret in the middle.
struct BoundEditor {
    // document and text are declared before editor, so they already exist when the constructor
    // body binds the editor to them.
    doc::Document document;
    doc::ObjId text;
    CodeEditor editor = CodeEditor::local().with_language(CodeEditor::k_language_sql);

    BoundEditor() {
        // The text object is created, filled and committed before bind_text, so the first pull
        // finds the whole sample.
        text = *document.put_object(doc::ObjId::root(), "sql", doc::ObjType::Text);
        (void)document.splice_text(text, 0, 0, sample_text());
        (void)document.commit();
        editor.set_rect(k_view);
        editor.set_wrap_width(k_view.width());
        editor.bind_text(document, text);
        editor.pull();
        editor.set_focused(true);
        // Caret at the byte midpoint; with ASCII text this is the same position the bare Qt peer
        // uses.
        std::size_t const middle = sample_text().size() / 2;
        editor.set_selection(middle, middle);
    }
};

// Each iteration types "x" and then Backspace, so the text is back to the sample after every
// iteration and each timing covers both events.
void BM_EditorKeystroke(benchmark::State& state) {
    BoundEditor bound;
    EventContext ctx;
    Event const typed = key_char("x");
    Event const erased = key_named(NamedKey::Backspace);
    for (auto _ : state) {
        bound.editor.handle_event(typed, ctx);
        bound.editor.handle_event(erased, ctx);
    }
}
BENCHMARK(BM_EditorKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_BareQtKeystroke(benchmark::State& state) {
    QTextDocument document;
    document.setPlainText(QString::fromStdString(sample_text()));
    document.setTextWidth(k_view.width());
    // The cursor is placed at the same midpoint as the editor's caret, and the insert and delete
    // mirror the editor's two key events.
    QTextCursor cursor(&document);
    cursor.setPosition(static_cast<int>(sample_text().size() / 2));
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("x"));
        cursor.deletePreviousChar();
        // Asks the layout for the document size on every iteration, so Qt's relayout after the
        // edit is part of the timing.
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
}
BENCHMARK(BM_BareQtKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Inserts "y" at offset 10 and removes it again, committing and pulling after each step, so the
// editor takes in two document changes per iteration.
void BM_EditorPullRemoteEdit(benchmark::State& state) {
    BoundEditor bound;
    for (auto _ : state) {
        (void)bound.document.splice_text(bound.text, 10, 0, "y");
        (void)bound.document.commit();
        bound.editor.pull();
        (void)bound.document.splice_text(bound.text, 10, 1, "");
        (void)bound.document.commit();
        bound.editor.pull();
    }
}
BENCHMARK(BM_EditorPullRemoteEdit)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// The floor of a pull: the same two edits written and read back from the document.
void BM_DocumentEditAndRead(benchmark::State& state) {
    // The editor is built but never pulled here, leaving only the two commits and full text reads
    // as the cost.
    BoundEditor bound;
    for (auto _ : state) {
        (void)bound.document.splice_text(bound.text, 10, 0, "y");
        (void)bound.document.commit();
        benchmark::DoNotOptimize(bound.document.text(bound.text));
        (void)bound.document.splice_text(bound.text, 10, 1, "");
        (void)bound.document.commit();
        benchmark::DoNotOptimize(bound.document.text(bound.text));
    }
}
BENCHMARK(BM_DocumentEditAndRead)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_EditorDrawScreen(benchmark::State& state) {
    BoundEditor bound;
    QImage image(static_cast<int>(k_view.width()), static_cast<int>(k_view.height()),
                 QImage::Format_ARGB32_Premultiplied);
    qt::QtTextRenderer text;
    Theme const theme = Theme::light();
    for (auto _ : state) {
        // A new painter and scene each iteration; the painter ends when it leaves scope, so every
        // frame is finished inside the timing. The image is not cleared between frames.
        QPainter painter(&image);
        qt::PainterScene scene(painter);
        bound.editor.draw_embedded(scene, text, theme);
    }
}
BENCHMARK(BM_EditorDrawScreen)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_BareQtDrawScreen(benchmark::State& state) {
    QTextDocument document;
    document.setPlainText(QString::fromStdString(sample_text()));
    document.setTextWidth(k_view.width());
    QImage image(static_cast<int>(k_view.width()), static_cast<int>(k_view.height()),
                 QImage::Format_ARGB32_Premultiplied);
    // Translating by half the document height draws a screen-sized slice from the middle of the
    // text instead of its first lines.
    double const top = document.size().height() / 2;
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, -top);
        document.drawContents(&painter, QRectF(0, top, k_view.width(), k_view.height()));
    }
}
BENCHMARK(BM_BareQtDrawScreen)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Keeps the fastest repetition's CPU time per benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        for (Run const& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // Converts to nanoseconds. Here the unit is microseconds and the multiplier is 1e6, so
            // 12.5 us gives 12.5 * 1e9 / 1e6 = 12500 ns.
            double const ns =
                run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The first repetition creates the entry, and each later one keeps the smaller value,
            // so three repetitions leave their minimum.
            auto [slot, fresh] = m_cpu.try_emplace(run.run_name.function_name, ns);
            if (!fresh)
                slot->second = std::min(slot->second, ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratio(char const* label, std::string const& ours, std::string const& peer) const {
        auto o = m_cpu.find(ours);
        auto p = m_cpu.find(peer);
        // A missing benchmark, or a peer time of zero, prints nothing at all.
        if (o == m_cpu.end() || p == m_cpu.end() || p->second <= 0)
            return;
        fmt::print("{}: {:.2f}x the peer in CPU time ({:.1f} us vs {:.1f} us)\n", label,
                   o->second / p->second, o->second / 1e3, p->second / 1e3);
    }

private:
    std::map<std::string, double> m_cpu;
};

} // namespace

int main(int argc, char** argv) {
    // Runs before any benchmark, so it takes effect before the benchmarks create Qt documents,
    // images and painters.
    qt::ensure_gui_application();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark function names exactly, since the reporter keys its times
    // by function name; a benchmark filtered out on the command line drops its line.
    reporter.print_ratio("keystroke written to the document vs bare QTextDocument",
                         "BM_EditorKeystroke", "BM_BareQtKeystroke");
    reporter.print_ratio("pull of a remote edit vs writing and reading the document",
                         "BM_EditorPullRemoteEdit", "BM_DocumentEditAndRead");
    reporter.print_ratio("one screen drawn vs QTextDocument::drawContents", "BM_EditorDrawScreen",
                         "BM_BareQtDrawScreen");
    benchmark::Shutdown();
    return 0;
}
