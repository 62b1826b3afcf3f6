// The text widgets with the real Qt backend: key presses as the window receives them,
// converted by the backend, drive the widgets; and the widgets' layout agrees with the Qt text
// renderer that draws their runs.

#include "platform/qt/qt_events.hpp"
#include "platform/qt/qt_text.hpp"
#include "platform/ui/recording_scene.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/code_editor.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include "text_widgets_support.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <vector>

namespace dbc::ui {
namespace {

using namespace dbc::ui::testing;

// One key press as Qt describes it: key code, modifiers, and the text Qt attaches to the event.
struct QtKey {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
};

// Each press goes through qt::convert_key and must convert. The matching release is converted too,
// and when it converts, the widget must not take it.
void press_keys(Widget& widget, std::vector<QtKey> const& keys) {
    for (QtKey const& k : keys) {
        QKeyEvent const event(QEvent::KeyPress, k.key, k.mods, k.text);
        std::optional<KeyEvent> converted = qt::convert_key(event, true);
        ASSERT_TRUE(converted.has_value()) << "key " << k.key;
        send(widget, *converted);
        QKeyEvent const up(QEvent::KeyRelease, k.key, k.mods, k.text);
        if (auto released = qt::convert_key(up, false)) {
            EXPECT_FALSE(send(widget, *released));
        }
    }
}

// ASCII letters map to Key_A plus their lowercase offset, with Shift for uppercase, so 'N' becomes
// Key_N with Shift; digits map from Key_0, space to Key_Space, and anything else to Key_unknown,
// with the character carried as text.
std::vector<QtKey> typed(QString const& text) {
    std::vector<QtKey> keys;
    for (QChar c : text) {
        Qt::Key const key = c == u' ' ? Qt::Key_Space
                            : c.isLetter() && c.unicode() < 0x80
                                ? Qt::Key(Qt::Key_A + (c.toLower().unicode() - u'a'))
                            : c.isDigit() ? Qt::Key(Qt::Key_0 + (c.unicode() - u'0'))
                                          : Qt::Key_unknown;
        keys.push_back({key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c)});
    }
    return keys;
}

TEST(TextWidgetsQtKeys, EditorTakesTypingChordsAndNavigation) {
    CodeEditor editor = CodeEditor::local().with_language(CodeEditor::k_language_sql);
    editor.set_rect(Rect{0, 0, 400, 200});
    editor.set_focused(true);
    press_keys(editor, typed(QStringLiteral("select 1 from t")));
    EXPECT_EQ(editor.text(), "select 1 from t");

    // From caret 15, Ctrl+Left goes to 14 (start of "t") and Ctrl+Shift+Left selects 9 to 14,
    // "from ". That selection is copied, then End, Return and paste append a new line holding it.
    press_keys(editor, {{Qt::Key_Left, Qt::ControlModifier, {}},
                        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, {}},
                        {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03")},
                        {Qt::Key_End, Qt::NoModifier, {}},
                        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
                        {Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16")}});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "from ");
    EXPECT_EQ(editor.text(), "select 1 from t\nfrom ");

    // Undo removes only the paste and keeps the newline; Ctrl+Shift+Z below redoes it.
    press_keys(editor, {{Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a")}});
    EXPECT_EQ(editor.text(), "select 1 from t\n");
    press_keys(editor,
               {{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1a")}});
    EXPECT_EQ(editor.text(), "select 1 from t\nfrom ");

    // Select all and Backspace empty the editor; a key whose text is "é" then inserts one
    // character, so the caret is 1.
    press_keys(editor, {{Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01")},
                        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")},
                        {Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é")}});
    EXPECT_EQ(editor.text(), "é");
    EXPECT_EQ(editor.caret(), 1u);
}

TEST(TextWidgetsQtKeys, InputLeavesEnterAndTabToItsOwner) {
    TextInput input = TextInput::local().with_id("db_connection_name");
    input.apply_layout_external(Rect{0, 0, 200, 28});
    input.set_focused(true);
    press_keys(input, typed(QStringLiteral("New DB")));
    EXPECT_EQ(input.text(), "New DB");
    // Return, Tab and Escape must each convert but be left untaken, and the text stays unchanged.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape}) {
        QKeyEvent const event(QEvent::KeyPress, key, Qt::NoModifier);
        auto converted = qt::convert_key(event, true);
        ASSERT_TRUE(converted.has_value());
        EXPECT_FALSE(send(input, *converted)) << key;
    }
    EXPECT_EQ(input.text(), "New DB");
}

TEST(TextWidgetsQtRenderer, RunsLineUpWithTheRenderersMeasurements) {
    CodeEditor editor = CodeEditor::local().with_language(CodeEditor::k_language_sql);
    editor.set_rect(Rect{0, 0, 600, 200});
    editor.set_text("select customer_name, 42");
    qt::QtTextRenderer renderer;
    RecordingScene scene;
    editor.draw_embedded(scene, renderer, Theme::light());
    DrawnText const* keyword = scene.find_text("select");
    DrawnText const* number = scene.find_text("42");
    ASSERT_NE(keyword, nullptr);
    ASSERT_NE(number, nullptr);
    Font const font{CodeEditor::k_default_points, FontFamily::Mono};
    double const before = renderer.measure("select customer_name, ", font).width;
    // The gap between the "select" and "42" runs must equal the renderer's width for the text
    // before "42", within half a pixel.
    EXPECT_NEAR(number->origin.x - keyword->origin.x, before, 0.5);
    EXPECT_NEAR(editor.line_height(), renderer.measure("Ag", font).height, 1.0);

    // The input's line height must agree with the same renderer at the input's default point size.
    TextInput input = TextInput::local().with_initial_value("Zoë's café");
    input.apply_layout_external(Rect{0, 0, 300, 28});
    EXPECT_NEAR(input.line_height(),
                renderer.measure("Ag", Font{TextInput::k_default_points}).height, 1.0);
}

} // namespace
} // namespace dbc::ui
