/*
 * Exercises the Qt backend against real Qt objects under the offscreen platform. It covers font
 * resolution and glyph coverage, text measuring and eliding, and the painter scene's clipping,
 * transforms and drawing order on images it reads back. It also covers key, pointer and wheel
 * conversion, the accessibility bridge over a widget's virtual tree, and when the frame loop runs.
 * Tests that touch fonts, windows or painting call ensure_app first, while the event conversion
 * tests build plain event objects and skip it. Pixels are read only after the QPainter scope
 * closes, because the painter ends painting when it is destroyed.
 */
#include "platform/qt/access_bridge.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/qt/painter_scene.hpp"
#include "platform/qt/qt_events.hpp"
#include "platform/qt/qt_text.hpp"
#include "platform/qt/window.hpp"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include <thread>

using namespace dbc::ui;

namespace {

// Creates one QApplication lazily, so the tests can run alone or in any order; the instance is
// never deleted and lives until the process exits. setenv with overwrite 0 selects the offscreen
// platform only when the environment has not already chosen one, so no display is needed. argc and
// argv are static because QApplication requires them to stay valid for its whole lifetime.
void ensure_app() {
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char arg0[] = "qt_backend_test";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
    }
}

// Every symbol the application draws.
constexpr char32_t k_symbols[] = {U'▶', U'⌘', U'↵', U'▦', U'◫', U'▾', U'▸', U'•',
                                  U'✕', U'«', U'»', U'·', U'—', U'…', U'–', U'␀'};

} // namespace

// For each family, the first name in its chain must be the family Qt actually resolves at 13, not
// a substitute. That font's own glyph table must hold every symbol in k_symbols except U+2400, so
// no drawn symbol depends on another family.
TEST(Fonts, FirstFamilyOfEachChainIsInstalledAndCoversEverySymbol) {
    ensure_app();
    for (FontFamily family : {FontFamily::Sans, FontFamily::Mono}) {
        auto const& chain = qt::family_chain(family);
        SCOPED_TRACE(chain.front());
        QFont const& font = qt::qfont(Font{13.0f, family});
        EXPECT_EQ(QFontInfo(font).family().toStdString(), chain.front())
            << "the family resolves to itself, not a substitute";
        // QRawFont reads the single resolved font, so supportsCharacter answers for this family
        // alone, with no font fallback stepping in.
        QRawFont const raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid());
        for (char32_t c : k_symbols) {
            if (c == U'␀') {
                continue; // never drawn: ids carry a NUL, labels do not
            }
            EXPECT_TRUE(raw.supportsCharacter(c)) << "U+" << std::hex << unsigned(c);
        }
    }
}

// measure must give heights that grow with point size and stay between the size and 20, and widths
// that grow with the text. Empty text must be zero wide. The last check measures "Ag" again after
// other calls, so the cached value must equal the first width exactly.
TEST(QtTextRenderer, MeasuresElidesAndCaches) {
    ensure_app();
    qt::QtTextRenderer text;
    TextSize const ag = text.measure("Ag", 13.0f);
    EXPECT_GT(ag.height, 13.0) << "one point is one pixel; the line box is taller";
    EXPECT_LT(ag.height, 20.0);
    EXPECT_LT(text.measure("Ag", 12.0f).height, ag.height);
    EXPECT_GT(text.measure("Run query", 13.0f).width, text.measure("Run", 13.0f).width);
    EXPECT_EQ(text.measure("", 13.0f).width, 0.0);
    std::string const long_text = "A sentence far too long for the narrow box it has to sit in";
    // Even the narrowest width, 40, must produce a string that ends in the ellipsis and measures
    // at most 40.5, leaving half a pixel of slack for rounding.
    for (double width : {40.0, 120.0, 300.0}) {
        SCOPED_TRACE(width);
        std::string const elided = text.elide_to_width(long_text, 12.0f, width);
        EXPECT_TRUE(elided.ends_with("…"));
        EXPECT_LE(text.measure(elided, 12.0f).width, width + 0.5);
    }
    EXPECT_EQ(text.elide_to_width("short", 12.0f, 300), "short");
    EXPECT_EQ(text.measure("Ag", 13.0f).width, ag.width) << "cached value is stable";
}

// The image is 80 by 80 device pixels at ratio 2, which is 40 by 40 logical. The scene takes
// logical corner rectangles, and pixelColor reads device pixels. Example: the red rect
// {10,10,20,20} spans logical 10..20, which is device 20..40, so device (30,30) is red and (19,19)
// is just outside it.
TEST(PainterScene, DrawsInLogicalPixelsOnHighDensityImages) {
    ensure_app();
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        qt::PainterScene scene(painter);
        scene.fill_rect({10, 10, 20, 20}, Color::rgb8(255, 0, 0));
        scene.push_layer({0, 0, 25, 40}, 0.0, 1.0f);
        scene.fill_rect({20, 30, 40, 40}, Color::rgb8(0, 0, 255)); // half clipped
        scene.pop_layer();
        scene.push_transform(Transform::translate(0, 20));
        scene.fill_circle({5, 5}, 3, Color::rgb8(0, 128, 0));
        scene.pop_transform();
    }
    EXPECT_EQ(image.pixelColor(30, 30), QColor(255, 0, 0)) << "logical (15,15)";
    EXPECT_EQ(image.pixelColor(19, 19), QColor(Qt::white));
    // The blue rect spans logical x 20..40, but the layer ends at x 25. So device (44,70), which
    // is logical (22,35), is blue, and device (60,70), which is logical (30,35), stays white.
    EXPECT_EQ(image.pixelColor(44, 70), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(60, 70), QColor(Qt::white)) << "clipped by the layer";
    // The circle's centre (5,5), pushed down 20 by the transform, lands at logical (5,25), which
    // is device (10,50).
    EXPECT_EQ(image.pixelColor(10, 50), QColor(0, 128, 0)) << "translated circle";
}

// Draws mixed letters and symbols at logical (20,10) on an unscaled image, then counts every dark
// pixel. At least 31 of them must exist, and all of them must fall inside the size that draw_text
// returned, placed at the origin. This shows that the returned size bounds where the glyphs really
// land.
TEST(PainterScene, TextLandsInsideItsMeasuredBox) {
    ensure_app();
    qt::QtTextRenderer text;
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    TextSize size;
    {
        QPainter painter(&image);
        qt::PainterScene scene(painter);
        size = text.draw_text(scene, "Hg ▶ ⌘↵", 16.0f, {20, 10}, Color::black());
    }
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < 128) {
                // The box grows by one pixel on every side, so x runs from 19 to 21 plus the width
                // and y from 9 to 11 plus the height, which allows for glyph edges that bleed
                // slightly.
                bool const in = x >= 19 && x <= 21 + size.width && y >= 9 && y <= 11 + size.height;
                (in ? inside : outside) += 1;
            }
        }
    }
    EXPECT_GT(inside, 30);
    EXPECT_EQ(outside, 0);
}

// Text must obey the same ordering and clipping as shapes. Black text drawn first is then covered
// by the blue rect over x 0..60. Red text drawn inside the layer {60,0,90,40} may appear only at x
// 60..89, even though the text itself runs far wider.
TEST(PainterScene, TextKeepsItsPlaceInTheDrawingOrder) {
    ensure_app();
    qt::QtTextRenderer text;
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        qt::PainterScene scene(painter);
        // Every call goes through the Scene base reference, so the test uses the same interface as
        // callers that only hold a Scene.
        Scene& s = scene;
        text.draw_text(s, "MMMMMMMM", 16.0f, {0, 0}, Color::black());
        s.fill_rect({0, 0, 60, 40}, Color::rgb8(0, 0, 255)); // covers the left half
        s.push_layer({60, 0, 90, 40}, 0.0, 1.0f);
        text.draw_text(s, "MMMMMMMMMMMM", 16.0f, {0, 20}, Color::rgb8(255, 0, 0));
        s.pop_layer();
    }
    int dark_left = 0, dark_right = 0, red_outside = 0, red_inside = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            QColor const c = image.pixelColor(x, y);
            // The loose red threshold still counts antialiased edge pixels, as long as they stay
            // clearly red.
            bool const red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
            // Only the black row (y below 20) is counted. Blue pixels are excluded, so the
            // rectangle itself never counts as dark text on the left.
            if (y < 20 && c.lightness() < 100 && c.blue() < 100) {
                (x < 60 ? dark_left : dark_right) += 1;
            }
            if (red) {
                (x >= 60 && x < 90 ? red_inside : red_outside) += 1;
            }
        }
    }
    EXPECT_EQ(dark_left, 0) << "text drawn first is covered by the later rectangle";
    EXPECT_GT(dark_right, 20);
    EXPECT_GT(red_inside, 10);
    EXPECT_EQ(red_outside, 0) << "text inside a layer is clipped by it";
}

// Each case builds the QKeyEvent that Qt would deliver and expects a named key or a character,
// plus the shortcut flag. Control and Meta set the shortcut flag, while Keypad and Shift do not.
// Return and keypad Enter both become Enter, Backtab becomes Tab, and Space is both a named key
// and a character. Control+N yields the plain letter, not the event's text.
TEST(QtEvents, ConvertsKeysWithModifiers) {
    struct Case {
        char const* name;
        int key;
        Qt::KeyboardModifiers mods;
        char const* text;
        std::optional<NamedKey> named;
        std::string character;
        bool shortcut;
    };
    Case const cases[] = {
        {"control n", Qt::Key_N, Qt::ControlModifier, "\x0e", std::nullopt, "n", true},
        {"command enter", Qt::Key_Return, Qt::MetaModifier, "\r", NamedKey::Enter, "", true},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", NamedKey::Enter, "", false},
        {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "", NamedKey::Tab, "", false},
        {"menu key", Qt::Key_Menu, Qt::NoModifier, "", NamedKey::ContextMenu, "", false},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", NamedKey::Space, " ", false},
        {"plain letter", Qt::Key_A, Qt::NoModifier, "a", std::nullopt, "a", false},
        {"accented letter", Qt::Key_Eacute, Qt::NoModifier, "é", std::nullopt, "é", false},
        {"page down", Qt::Key_PageDown, Qt::NoModifier, "", NamedKey::PageDown, "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QKeyEvent const e(QEvent::KeyPress, c.key, c.mods, QString::fromUtf8(c.text));
        auto const k = qt::convert_key(e, true);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->key, c.named);
        EXPECT_EQ(k->character, c.character);
        EXPECT_EQ(k->modifiers.shortcut(), c.shortcut);
    }
    QKeyEvent const shift_only(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(qt::convert_key(shift_only, true)) << "a lone modifier is no key";
}

// Neither conversion needs an application, because the scale factor is passed in directly. At
// scale 2, the event position (10,20) becomes physical (20,40), and logical() divides back to
// (10,20). The wheel has an angle delta of 240 and no pixel delta, so pixel_delta is empty and the
// line delta is 2, at Qt's 120 angle units per line.
TEST(QtEvents, PointerAndWheelCarryPhysicalPixels) {
    QMouseEvent const press(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(10, 20),
                            Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    auto const b = qt::convert_button(press, true, 2.0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->button, PointerButton::Secondary);
    EXPECT_EQ(b->physical, (Point{20, 40}));
    EXPECT_EQ(b->logical(), (Point{10, 20}));
    QWheelEvent const wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 240), Qt::NoButton,
                            Qt::ShiftModifier, Qt::NoScrollPhase, false);
    auto const w = qt::convert_wheel(wheel, 1.0);
    EXPECT_FALSE(w.pixel_delta);
    EXPECT_EQ(w.line_delta.y, 2.0);
    EXPECT_TRUE(w.modifiers.shift);
}

namespace {
// A widget that draws nothing and reports a fixed tree: an application root with a button and a
// protected password input, each with an id and bounds. semantic_action records the id, the kind
// as an integer and the value, separated by slashes, so the test can see which virtual child an
// assistive action reached and what it carried.
class Probe final : public Widget {
public:
    void draw(Scene&, TextRenderer&, Theme const&) override {}
    std::optional<a11y::AccessNode> accessibility() const override {
        using a11y::AccessNode;
        using a11y::Role;
        // Marks the input as protected, so the bridge must flag it as a password edit and report
        // its value as empty.
        a11y::Flags pw;
        pw.is_protected = true;
        return AccessNode(Role::Application, "Probe")
            .with_bounds({0, 0, 300, 200})
            .with_children({AccessNode(Role::Button, "Run query")
                                .with_id("p.run")
                                .with_hint("Shortcut: Control Enter")
                                .with_bounds({10, 10, 90, 40}),
                            AccessNode(Role::TextInput, "Password")
                                .with_id("p.password")
                                .with_value("secret")
                                .with_flags(pw)
                                .with_bounds({10, 50, 200, 80})});
    }
    ActionResult semantic_action(std::string_view id, SemanticAction const& a) override {
        received.push_back(std::string(id) + "/" + std::to_string(int(a.kind)) + "/" + a.value);
        return ActionResult::Handled;
    }
    std::vector<std::string> received;
};
} // namespace

// The bridge factory is installed before any interface is queried. prepare runs once with the
// window size, and the bridge is then fed host.access_tree explicitly. The window's interface
// reports the two virtual children directly, so the Application node adds no level of its own.
// Actions on those interfaces are checked only after processEvents has run.
TEST(AccessBridge, ExposesVirtualChildrenAndRoutesTheirActions) {
    ensure_app();
    qt::AccessBridge::install_factory();
    auto probe = std::make_unique<Probe>();
    // The raw pointer is taken before ownership moves into the host, so received can be read
    // later. It stays valid only while host lives.
    Probe* raw = probe.get();
    qt::FrameHost host(std::move(probe), nullptr);
    qt::RootWindow window(host, true);
    window.resize(300, 200);
    host.prepare({300, 200}, Clock::now());
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window); // a frame on AT-SPI
    auto* bridge = qt::AccessBridge::of(&window);
    ASSERT_NE(bridge, nullptr);
    bridge->update(host.access_tree("Probe"));
    ASSERT_EQ(root->childCount(), 2);
    QAccessibleInterface* run = root->child(0);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(QAccessible::Name), "Run query");
    EXPECT_EQ(run->text(QAccessible::Description), "Shortcut: Control Enter");
    EXPECT_EQ(run->role(), QAccessible::Button);
    EXPECT_EQ(run->parent(), root);
    EXPECT_EQ(root->indexOfChild(run), 0);
    QAccessibleInterface* password = root->child(1);
    EXPECT_TRUE(password->state().passwordEdit);
    EXPECT_EQ(password->text(QAccessible::Value), "") << "a protected value is never exposed";

    // pressAction must arrive as kind 0 with an empty value. replaceText(0,0,...) on the password
    // must arrive as kind 2, carrying only the inserted text.
    run->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    password->editableTextInterface()->replaceText(0, 0, "typed");
    QCoreApplication::processEvents();
    ASSERT_EQ(raw->received.size(), 2u);
    EXPECT_EQ(raw->received[0], "p.run/0/");
    EXPECT_EQ(raw->received[1], "p.password/2/typed");
}

namespace {
// Counts frames; asks for more frames while `remaining` is positive.
class Ticker final : public Widget {
public:
    // Counts every update and spends one unit of remaining per frame. The clamp keeps remaining at
    // zero, so frames caused by wakes or input never push it negative.
    void update(UpdateContext&) override {
        ++updates;
        if (remaining > 0) {
            --remaining;
        }
    }
    void draw(Scene&, TextRenderer&, Theme const&) override { ++draws; }
    bool needs_frame() const override { return remaining > 0; }
    int remaining = 0;
    int updates = 0;
    int draws = 0;
};

// Runs the Qt event loop for a wall-clock span and checks the clock at least every 10 ms, so
// timers and queued wakes get time to fire. The frame counts below depend on elapsed time, not on
// a number of loop passes.
void pump_for(int ms) {
    auto const until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}
} // namespace

// The steps run in order. First, five requested frames drain remaining, with one draw per update,
// and 300 ms of idle adds no draws. Then a wake from another thread runs one frame, and a key
// event sent to the window runs one more. Once the window is hidden, a wake runs update but no
// draw. settled fixes the draw count after the first burst, so each later step is checked as an
// exact increment.
TEST(FrameLoop, RunsWhileAskedOnWakesAndOnInputButNotWhenIdle) {
    ensure_app();
    auto ticker = std::make_unique<Ticker>();
    Ticker* t = ticker.get();
    qt::FrameHost host(std::move(ticker), nullptr);
    qt::RootWindow window(host, false);
    window.resize(200, 100);
    window.show();
    t->remaining = 5;
    window.request_frame();
    pump_for(600);
    EXPECT_EQ(t->remaining, 0) << "frames kept coming while the widget asked";
    EXPECT_EQ(t->updates, t->draws) << "update and draw run once per frame";
    int const settled = t->draws;
    pump_for(300);
    EXPECT_EQ(t->draws, settled) << "no frames while idle";

    FrameWaker const waker = window.waker();
    // The lambda captures a copy of the waker, and the thread is joined before pumping, so the
    // wake has already been made when the loop runs.
    std::thread([waker] { waker.wake(); }).join();
    pump_for(200);
    EXPECT_EQ(t->draws, settled + 1) << "a wake from another thread runs one frame";

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // sendEvent delivers the key synchronously to the window; the frame it triggers is counted
    // after pump_for.
    QCoreApplication::sendEvent(&window, &press);
    pump_for(200);
    EXPECT_EQ(t->draws, settled + 2) << "input runs one frame";

    window.hide();
    // Updates are counted separately from this point because a hidden window lets the two counts
    // diverge.
    int const updates = t->updates;
    std::thread([waker] { waker.wake(); }).join();
    pump_for(200);
    EXPECT_EQ(t->updates, updates + 1) << "a hidden window still runs the update step";
    EXPECT_EQ(t->draws, settled + 2) << "but draws nothing";
}
