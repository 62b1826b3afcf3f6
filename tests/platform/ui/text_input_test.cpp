/*
 * Exercises the single-line TextInput through synthetic key and pointer events from the support
 * helpers, with every input laid out in k_rect and focused by make_input. Drawing is checked with
 * RecordingScene and FixedTextRenderer, and clipboard behaviour with the Qt clipboard. Password
 * mode must keep its text out of drawing, accessibility, text review and the clipboard while still
 * accepting typing, paste and semantic set_value.
 */
#include "platform/ui/recording_scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include "text_widgets_support.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace dbc::ui {
namespace {

using namespace dbc::ui::testing;

// The click, scroll and centring checks below all measure against the edges and height of this
// box.
constexpr Rect k_rect{40, 100, 320, 128};

// Returns a laid-out, focused input whose caret sits at the end of the initial value.
TextInput make_input(std::string_view text = {}, bool password = false) {
    TextInput input = TextInput::local()
                          .with_id("db_connection_host")
                          .with_initial_value(text)
                          .with_password(password);
    input.apply_layout_external(k_rect);
    input.set_focused(true);
    return input;
}

TEST(TextInput, StartsWithItsInitialValueAndTakesTyping) {
    TextInput input = make_input("localhost");
    EXPECT_EQ(input.text(), "localhost");
    // The caret counts characters: 9 after "localhost".
    EXPECT_EQ(input.caret(), 9u);
    type(input, ":5432");
    EXPECT_EQ(input.text(), "localhost:5432");
    // take_changed reports a user edit once and clears itself; set_text from code does not set it.
    EXPECT_TRUE(input.take_changed());
    EXPECT_FALSE(input.take_changed());
    input.set_text("db");
    EXPECT_EQ(input.text(), "db");
    EXPECT_FALSE(input.take_changed());
}

TEST(TextInput, StaysOnOneLine) {
    TextInput input = make_input("ab");
    // Enter and Tab are left untaken so the owner can act on them.
    EXPECT_FALSE(send(input, key(NamedKey::Enter)));
    EXPECT_FALSE(send(input, key(NamedKey::Tab)));
    QGuiApplication::clipboard()->setText(QStringLiteral("x\ny"));
    send(input, chr("v", ctrl()));
    // The pasted newline becomes a space to keep one line: "ab" plus "x\ny" gives "abx y".
    EXPECT_EQ(input.text(), "abx y");
    double const line = input.line_height();
    EXPECT_NEAR(input.content_height(), line, 0.5);
}

TEST(TextInput, EditingKeysAndUndo) {
    TextInput input = make_input("hello world");
    // From the end of "hello world" (caret 11), a word jump left lands at 6, the start of "world".
    send(input, key(NamedKey::ArrowLeft, ctrl()));
    EXPECT_EQ(input.caret(), 6u);
    send(input, key(NamedKey::End, shift()));
    EXPECT_EQ(input.selected_text(), "world");
    type(input, "there");
    EXPECT_EQ(input.text(), "hello there");
    // Ctrl+Z undoes the typing that replaced the selection as one step and restores "world".
    send(input, chr("z", ctrl()));
    EXPECT_EQ(input.text(), "hello world");
    send(input, key(NamedKey::Home));
    // Ctrl+Delete at caret 0 removes "hello " with its space, leaving "world".
    send(input, key(NamedKey::Delete, ctrl()));
    EXPECT_EQ(input.text(), "world");
}

TEST(TextInput, UnicodeCaretCountsScalarValues) {
    TextInput input = make_input("Zoë");
    type(input, "🎵");
    // "Zoë" is 3 scalar values and the note is one more, so the caret is 4 even though the note
    // takes 4 bytes and "ë" takes 2.
    EXPECT_EQ(input.caret(), 4u);
    send(input, key(NamedKey::Backspace));
    EXPECT_EQ(input.text(), "Zoë");
    send(input, key(NamedKey::ArrowLeft, shift()));
    EXPECT_EQ(input.selected_text(), "ë");
}

TEST(TextInput, ClickPlacesTheCaretAndFocuses) {
    TextInput input = make_input("abcdef");
    input.set_focused(false);
    // A press half a pixel inside the left edge focuses the field and puts the caret at 0.
    EXPECT_TRUE(send(input, press({k_rect.x0 + 0.5, k_rect.center().y})));
    EXPECT_TRUE(input.focused());
    EXPECT_EQ(input.caret(), 0u);
    // Dragging to just inside the right edge and releasing selects all six characters.
    send(input, move_to({k_rect.x1 - 2, k_rect.center().y}));
    send(input, release({k_rect.x1 - 2, k_rect.center().y}));
    EXPECT_EQ(input.selected_text(), "abcdef");
    // Losing focus drops the selection, and typed characters are then not taken.
    input.set_focused(false);
    EXPECT_FALSE(input.has_selection());
    EXPECT_FALSE(send(input, chr("x")));
}

TEST(TextInput, LongTextScrollsToKeepTheCaretVisible) {
    TextInput input = make_input();
    // 120 characters are far wider than the box, which forces horizontal scrolling.
    type(input, std::string(120, 'm'));
    RecordingScene scene;
    FixedTextRenderer text;
    input.draw(scene, text, Theme::light());
    // After scrolling, the caret rectangle must stay horizontally inside the box.
    Rect const caret = *input.ime_cursor_rect();
    EXPECT_GE(caret.x0, k_rect.x0);
    EXPECT_LE(caret.x0, k_rect.x1);
    std::vector<DrawnText> const texts = scene.texts();
    ASSERT_EQ(texts.size(), 1u);
    DrawnText const* drawn = &texts.front();
    EXPECT_LT(drawn->origin.x, k_rect.x0); // scrolled left past the start
    // Home scrolls back so the caret sits on the left edge again.
    send(input, key(NamedKey::Home));
    EXPECT_NEAR(input.ime_cursor_rect()->x0, k_rect.x0, 0.01);
}

TEST(TextInput, DrawsItsTextCentredVertically) {
    Theme const theme = Theme::light();
    TextInput input = make_input("localhost");
    input.set_focused(false);
    RecordingScene scene;
    FixedTextRenderer text;
    input.draw_with(scene, text, theme, PresenceCtx::empty());
    DrawnText const* drawn = scene.find_text("localhost");
    ASSERT_NE(drawn, nullptr);
    EXPECT_DOUBLE_EQ(drawn->origin.x, k_rect.x0);
    double const line = input.line_height();
    // Vertical centring: the origin is y0 + (box height - line height) / 2.
    EXPECT_NEAR(drawn->origin.y, k_rect.y0 + (k_rect.height() - line) / 2, 0.01);
    EXPECT_EQ(drawn->color, theme.colors.text_primary);
    EXPECT_EQ(drawn->font.family, FontFamily::Sans);
    // Every layer opened while drawing must also be closed.
    EXPECT_EQ(scene.open_layers(), 0);
    // Unfocused: no caret.
    EXPECT_TRUE(scene.rects().empty());
}

// ---- passwords

TEST(TextInputPassword, NeverExposesItsText) {
    // 15 characters but 16 bytes, because "ä" takes two bytes in UTF-8.
    std::string const secret = "s3cr3t-pässword";
    TextInput input = make_input({}, true);
    type(input, secret);
    EXPECT_EQ(input.text(), secret);

    auto node = input.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_TRUE(node->flags.is_protected);
    EXPECT_FALSE(node->value.has_value());
    // The text review hook gets nothing from a password field either.
    EXPECT_FALSE(input.text_review().has_value());

    RecordingScene scene;
    FixedTextRenderer text;
    input.draw(scene, text, Theme::light());
    std::string drawn_all;
    for (DrawnText const& t : scene.texts())
        drawn_all += t.text;
    EXPECT_EQ(drawn_all.find("s3cr3t"), std::string::npos);
    std::string bullets;
    for (std::size_t i = 0; i < 15; ++i)
        bullets += "•";
    EXPECT_EQ(drawn_all, bullets); // one bullet per character, "ä" included

    // Selecting shows no text either, and the accessibility value stays absent with a value
    // set through a semantic action.
    send(input, chr("a", ctrl()));
    // Even with everything selected, the selected text reads as empty.
    EXPECT_EQ(input.selected_text(), "");
    // A semantic set_value aimed at the field's id replaces the text.
    EXPECT_EQ(input.semantic_action("db_connection_host", SemanticAction::set_value("other")),
              ActionResult::Handled);
    EXPECT_EQ(input.text(), "other");
    EXPECT_FALSE(input.accessibility()->value.has_value());
}

TEST(TextInputPassword, CopyAndCutAreRefused) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    TextInput input = make_input("hunter2", true);
    send(input, chr("a", ctrl()));
    send(input, chr("c", ctrl()));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    send(input, chr("x", ctrl()));
    // Shift+Delete, a cut, is refused too: both the text and the clipboard stay unchanged.
    send(input, key(NamedKey::Delete, shift()));
    EXPECT_EQ(input.text(), "hunter2");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    // Paste still works, and word moves jump to the ends instead of revealing words.
    send(input, key(NamedKey::End));
    send(input, chr("v", ctrl()));
    EXPECT_EQ(input.text(), "hunter2before");
    send(input, key(NamedKey::ArrowLeft, ctrl()));
    // From the end, a word jump left goes straight to 0 instead of stopping at a word boundary.
    EXPECT_EQ(input.caret(), 0u);
}

// An unfocused plain field: the node carries label, value and the laid-out rectangle as bounds,
// and is not protected.
TEST(TextInput, AccessibilityCarriesTheValueOfPlainFields) {
    TextInput input = TextInput::local()
                          .with_id("db_connection_port")
                          .with_label("Port")
                          .with_initial_value("5432");
    input.apply_layout_external(k_rect);
    auto node = input.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->label, "Port");
    EXPECT_EQ(node->value, "5432");
    EXPECT_EQ(node->bounds, k_rect);
    EXPECT_FALSE(node->flags.is_protected);
}

} // namespace
} // namespace dbc::ui
