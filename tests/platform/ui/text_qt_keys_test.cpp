// Key presses as the window receives them from Qt, converted by the backend, drive the text
// widgets: what a user types is what the widgets see.

#include "platform/qt/qt_events.hpp"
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

struct QtKey {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
};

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

    press_keys(editor, {{Qt::Key_Left, Qt::ControlModifier, {}},
                        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, {}},
                        {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03")},
                        {Qt::Key_End, Qt::NoModifier, {}},
                        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
                        {Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16")}});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "from ");
    EXPECT_EQ(editor.text(), "select 1 from t\nfrom ");

    press_keys(editor, {{Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a")}});
    EXPECT_EQ(editor.text(), "select 1 from t\n");
    press_keys(editor,
               {{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1a")}});
    EXPECT_EQ(editor.text(), "select 1 from t\nfrom ");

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
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape}) {
        QKeyEvent const event(QEvent::KeyPress, key, Qt::NoModifier);
        auto converted = qt::convert_key(event, true);
        ASSERT_TRUE(converted.has_value());
        EXPECT_FALSE(send(input, *converted)) << key;
    }
    EXPECT_EQ(input.text(), "New DB");
}

} // namespace
} // namespace dbc::ui
