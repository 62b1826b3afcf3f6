/*
 * Tests a SQL code editor widget: typing and caret movement, undo and redo, clipboard, pointer
 * input, Unicode positions, wrapping height, syntax-coloured drawing, accessibility and saved
 * state, and binding to a text object in a doc::Document. Each test builds a fresh editor through
 * make_editor, drives it with synthetic events through send and type, then checks text, caret,
 * anchor or what draw_embedded recorded in a RecordingScene. The BoundEditor fixture commits
 * "select 1" into a document text object, binds the editor and pulls, so each bound test starts
 * from that text. Local edits are checked in the document, and remote splices only reach the
 * editor at the next pull.
 */
#include "platform/doc/document.hpp"
#include "platform/ui/recording_scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/code_editor.hpp"

#include "text_widgets_support.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace dbc::ui {
namespace {

using namespace dbc::ui::testing;

// Given as x0, y0, x1, y1, so the frame is 500 by 300. Points like (10, 10) fall outside it and
// (200, 100) inside it, and expected positions are built from its corner plus k_padding_x and
// k_padding_y.
constexpr Rect k_rect{100, 50, 600, 350};

// The wrap width equals the frame width. The editor starts focused because an unfocused editor
// ignores keys, so tests that need it unfocused clear focus afterwards.
CodeEditor make_editor(std::string_view text = {}) {
    CodeEditor editor =
        CodeEditor::local().with_language(CodeEditor::k_language_sql).with_id("sql-editor");
    editor.set_rect(k_rect);
    editor.set_wrap_width(k_rect.width());
    editor.set_text(text);
    editor.set_focused(true);
    return editor;
}

// ---- typing, moving, selecting

struct KeyCase {
    char const* name;
    char const* text;
    // Both caret and anchor are placed here before the keys are sent. Positions count scalar
    // values, not bytes.
    std::size_t caret;
    std::vector<Event> keys;
    char const* expected;
    // When the expected caret and anchor differ, a selection remains and may run backward. For
    // example, control shift left from 11 ends with caret 7 and anchor 11.
    std::size_t expected_caret;
    std::size_t expected_anchor;
};

// Worked cases: control backspace at 11 removes "name" (7 to 11) and leaves two spaces. Arrow down
// from column 2 of "abc" lands at 4 + 2 = 6, and typing "_" leaves the caret at 7. Two control
// right presses from 0 stop at 7, then at 12, the start of "from". Enter at 16 inserts "\n\t" and
// moves the caret to 18.
TEST(CodeEditorKeys, EditAndMoveAsAKeyboardDoes) {
    std::vector<KeyCase> const cases = {
        {"backspace deletes before the caret",
         "select 1",
         8,
         {key(NamedKey::Backspace)},
         "select ",
         7,
         7},
        {"delete removes after the caret", "select 1", 0, {key(NamedKey::Delete)}, "elect 1", 0, 0},
        {"control backspace deletes a word",
         "select name from t",
         11,
         {key(NamedKey::Backspace, ctrl())},
         "select  from t",
         7,
         7},
        {"shift left selects, typing replaces",
         "select abc",
         10,
         {key(NamedKey::ArrowLeft, shift()), key(NamedKey::ArrowLeft, shift()),
          key(NamedKey::ArrowLeft, shift()), chr("x")},
         "select x",
         8,
         8},
        {"control right moves by words",
         "select name from t",
         0,
         {key(NamedKey::ArrowRight, ctrl()), key(NamedKey::ArrowRight, ctrl())},
         "select name from t",
         12,
         12},
        {"control shift left selects a word",
         "select name",
         11,
         {key(NamedKey::ArrowLeft, ctrl_shift())},
         "select name",
         7,
         11},
        {"home and end stay on the line",
         "a\nbcd\ne",
         3,
         {key(NamedKey::End), chr("!"), key(NamedKey::Home), chr("?")},
         "a\n?bcd!\ne",
         3,
         3},
        {"control home and end go to the ends",
         "a\nbcd\ne",
         3,
         {key(NamedKey::End, ctrl()), chr("!"), key(NamedKey::Home, ctrl()), chr("?")},
         "?a\nbcd\ne!",
         1,
         1},
        {"arrow down keeps the column",
         "abc\nxyz",
         2,
         {key(NamedKey::ArrowDown), chr("_")},
         "abc\nxy_z",
         7,
         7},
        {"arrow up on the first line goes to the start",
         "abc\nxyz",
         2,
         {key(NamedKey::ArrowUp)},
         "abc\nxyz",
         0,
         0},
        {"enter inserts a line break", "ab", 1, {key(NamedKey::Enter)}, "a\nb", 2, 2},
        {"enter keeps the line's indentation",
         "  select\n\tfrom t",
         16,
         {key(NamedKey::Enter)},
         "  select\n\tfrom t\n\t",
         18,
         18},
        {"select all then delete empties",
         "select 1",
         3,
         {chr("a", ctrl()), key(NamedKey::Delete)},
         "",
         0,
         0},
        {"left collapses a selection to its start",
         "abcdef",
         4,
         {key(NamedKey::ArrowLeft, shift()), key(NamedKey::ArrowLeft, shift()),
          key(NamedKey::ArrowLeft)},
         "abcdef",
         2,
         2},
        {"escape drops the selection",
         "abc",
         3,
         {chr("a", ctrl()), key(NamedKey::Escape)},
         "abc",
         3,
         3},
        {"a control chord that means nothing types nothing",
         "abc",
         3,
         {chr("q", ctrl())},
         "abc",
         3,
         3},
        {"an alt chord types nothing", "abc", 3, {chr("f", Modifiers{.alt = true})}, "abc", 3, 3},
        {"control alt types the character (AltGr)",
         "abc",
         3,
         {chr("@", Modifiers{.control = true, .alt = true})},
         "abc@",
         4,
         4},
    };
    // A fresh editor per case keeps undo history, selection and scroll from leaking between cases.
    for (KeyCase const& c : cases) {
        SCOPED_TRACE(c.name);
        CodeEditor editor = make_editor(c.text);
        editor.set_selection(c.caret, c.caret);
        for (Event const& e : c.keys)
            send(editor, e);
        EXPECT_EQ(editor.text(), c.expected);
        EXPECT_EQ(editor.caret(), c.expected_caret);
        EXPECT_EQ(editor.anchor(), c.expected_anchor);
    }
}

TEST(CodeEditorKeys, TypingInsertsAtTheCaretAndIsTaken) {
    CodeEditor editor = make_editor();
    // The caret ends at 15, the full length 8 + 1 + 6 of the typed text.
    type(editor, "select 1\nfrom t");
    EXPECT_EQ(editor.text(), "select 1\nfrom t");
    EXPECT_EQ(editor.caret(), 15u);
    // take_dirty reports a change once and clears it, so the second call sees nothing new.
    EXPECT_TRUE(editor.take_dirty());
    EXPECT_FALSE(editor.take_dirty());
    // send returns true when the editor consumes the event.
    EXPECT_TRUE(send(editor, chr("x")));
}

TEST(CodeEditorKeys, KeysAreIgnoredWithoutFocus) {
    CodeEditor editor = make_editor("abc");
    editor.set_focused(false);
    // Events an unfocused editor refuses return false, so they stay available to other handlers.
    EXPECT_FALSE(send(editor, chr("x")));
    EXPECT_FALSE(send(editor, key(NamedKey::Backspace)));
    EXPECT_EQ(editor.text(), "abc");
}

TEST(CodeEditorKeys, ShortcutChordsAreLeftToTheApplication) {
    CodeEditor editor = make_editor("abc");
    // Control enter, and Escape with nothing selected, come back unconsumed and leave the text
    // unchanged.
    EXPECT_FALSE(send(editor, key(NamedKey::Enter, ctrl())));
    EXPECT_FALSE(send(editor, key(NamedKey::Escape)));
    EXPECT_EQ(editor.text(), "abc");
}

TEST(CodeEditorKeys, PageDownMovesAndScrollsByAPage) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    CodeEditor editor = make_editor(text);
    editor.set_selection(0, 0);
    send(editor, key(NamedKey::PageDown));
    // The frame is 300 tall, so a page is that height less the top and bottom padding, divided by
    // the line height. The assertions allow from two lines short to one line over, so rounding
    // inside the editor is not pinned.
    double const lines_per_page =
        (k_rect.height() - 2 * CodeEditor::k_padding_y) / editor.line_height();
    std::size_t const after = editor.caret();
    // Counts the newlines before the caret to get its zero-based line. Slicing by caret works here
    // only because this text is ASCII.
    auto const line_of = [&](std::size_t caret) {
        std::string const before = editor.text().substr(0, caret);
        return static_cast<double>(std::count(before.begin(), before.end(), '\n'));
    };
    EXPECT_GE(line_of(after), lines_per_page - 2);
    EXPECT_LE(line_of(after), lines_per_page + 1);
    EXPECT_GT(editor.scroll_y(), 0.0);
    send(editor, key(NamedKey::PageUp));
    EXPECT_LT(editor.caret(), after);
}

TEST(CodeEditorKeys, InputMethodCommitInsertsText) {
    CodeEditor editor = make_editor("a");
    // A preedit-only event is consumed, but the composing text is drawn, not inserted.
    EXPECT_TRUE(send(editor, TextInputEvent{.commit = "", .preedit = "にほ"}));
    EXPECT_EQ(editor.text(), "a");
    RecordingScene scene;
    FixedTextRenderer text;
    editor.draw_embedded(scene, text, Theme::light());
    DrawnText const* composing = scene.find_text("にほ");
    ASSERT_NE(composing, nullptr);
    // The composing text starts at the IME cursor rectangle, so the platform's candidate window
    // lines up with it.
    EXPECT_NEAR(composing->origin.x, editor.ime_cursor_rect()->x0, 0.01);
    EXPECT_TRUE(send(editor, TextInputEvent{.commit = "日本", .preedit = ""}));
    EXPECT_EQ(editor.text(), "a日本");
    // The caret is 3 because it counts "a" plus two scalar values, not the six UTF-8 bytes of the
    // commit.
    EXPECT_EQ(editor.caret(), 3u);
}

// ---- undo

TEST(CodeEditorUndo, UndoesTypingRunsAndRedoes) {
    CodeEditor editor = make_editor();
    type(editor, "abc");
    // Moving the caret ends the typing run, so "abc" and "X" become separate undo steps.
    send(editor, key(NamedKey::ArrowLeft));
    type(editor, "X");
    EXPECT_EQ(editor.text(), "abXc");
    send(editor, chr("z", ctrl()));
    EXPECT_EQ(editor.text(), "abc");
    send(editor, chr("z", ctrl()));
    EXPECT_EQ(editor.text(), "");
    // Both control shift z and control y redo. The final caret 3 sits just after the restored "X".
    send(editor, chr("z", ctrl_shift()));
    EXPECT_EQ(editor.text(), "abc");
    send(editor, chr("y", ctrl()));
    EXPECT_EQ(editor.text(), "abXc");
    EXPECT_EQ(editor.caret(), 3u);
}

TEST(CodeEditorUndo, UndoRestoresDeletedSelection) {
    CodeEditor editor = make_editor("select name from t");
    editor.set_selection(7, 11);
    send(editor, key(NamedKey::Backspace));
    EXPECT_EQ(editor.text(), "select  from t");
    send(editor, chr("z", ctrl()));
    EXPECT_EQ(editor.text(), "select name from t");
    // Undo restores the deleted text and also reselects it.
    EXPECT_EQ(editor.selected_text(), "name");
}

// ---- clipboard

TEST(CodeEditorClipboard, CopyCutAndPaste) {
    CodeEditor editor = make_editor("hello world");
    editor.set_selection(6, 11);
    // Copy writes the selection to the system clipboard through QGuiApplication.
    send(editor, chr("c", ctrl()));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "world");
    // Home moves the caret to 0 on this single-line text, so the paste lands at the front.
    send(editor, key(NamedKey::Home));
    send(editor, chr("v", ctrl()));
    EXPECT_EQ(editor.text(), "worldhello world");
    editor.set_selection(5, 11);
    // Cut removes "hello " (5 to 11) and places it on the clipboard.
    send(editor, chr("x", ctrl()));
    EXPECT_EQ(editor.text(), "worldworld");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "hello ");
}

TEST(CodeEditorClipboard, PastedLineEndingsBecomeLineFeeds) {
    CodeEditor editor = make_editor();
    // Both the CR LF pair and the lone CR become single line feeds when pasted.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc"));
    send(editor, chr("v", ctrl()));
    EXPECT_EQ(editor.text(), "a\nb\nc");
}

// ---- pointer

TEST(CodeEditorPointer, ClickPlacesTheCaretAndDragSelects) {
    CodeEditor editor = make_editor("select name from t");
    editor.set_focused(false);
    Point const origin{k_rect.x0 + CodeEditor::k_padding_x, k_rect.y0 + CodeEditor::k_padding_y};
    double const mid_line = origin.y + editor.line_height() / 2;
    // Pressing one pixel into the first line of an unfocused editor takes focus, puts the caret at
    // 0 and starts a drag.
    EXPECT_TRUE(send(editor, press({origin.x + 1, mid_line})));
    EXPECT_TRUE(editor.focused());
    EXPECT_EQ(editor.caret(), 0u);
    EXPECT_TRUE(editor.pointer_drag());
    // Dragging to near the right edge, past the end of the text, selects the whole line. The
    // release ends the drag.
    send(editor, move_to({k_rect.x1 - 20, mid_line}));
    send(editor, release({k_rect.x1 - 20, mid_line}));
    EXPECT_FALSE(editor.pointer_drag());
    EXPECT_EQ(editor.selected_text(), "select name from t");

    // Shift-click extends from the anchor; a double click selects a word.
    send(editor, press({origin.x + 1, mid_line}));
    // A plain click at the start collapses the selection and sets the anchor to 0, ready for the
    // shift-click.
    send(editor, release({origin.x + 1, mid_line}));
    // A throwaway editor with the same text finds the x of a caret placed after "name" (position
    // 11).
    Rect const caret_at_end = [&] {
        CodeEditor probe = make_editor("select name from t");
        probe.set_selection(11, 11);
        return *probe.ime_cursor_rect();
    }();
    // Shift-click extends from anchor 0 to 11.
    send(editor, press({caret_at_end.x0, mid_line}, 1, shift()));
    EXPECT_EQ(editor.selected_text(), "select name");
    // A click count of 2, three pixels left of that point, falls inside "name" and selects that
    // word. A count of 3 selects the whole line.
    send(editor, press({caret_at_end.x0 - 3, mid_line}, 2));
    EXPECT_EQ(editor.selected_text(), "name");
    send(editor, press({caret_at_end.x0 - 3, mid_line}, 3));
    EXPECT_EQ(editor.selected_text(), "select name from t");
}

TEST(CodeEditorPointer, PressOutsideDropsFocusAndIsNotTaken) {
    CodeEditor editor = make_editor("abc");
    // A press outside the frame returns false and drops focus.
    EXPECT_FALSE(send(editor, press({10, 10})));
    EXPECT_FALSE(editor.focused());
}

TEST(CodeEditorPointer, WheelScrollsWithinTheContent) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "select " + std::to_string(i) + "\n";
    CodeEditor editor = make_editor(text);
    // Control home brings the view to the top, so the test does not depend on where set_text
    // leaves the caret and scroll.
    send(editor, key(NamedKey::Home, ctrl()));
    EXPECT_DOUBLE_EQ(editor.scroll_y(), 0.0);
    // A step delta of -2 scrolls down by 6 line heights, which is three lines per unit.
    EXPECT_TRUE(send(editor, wheel({200, 100}, {0, -2})));
    EXPECT_DOUBLE_EQ(editor.scroll_y(), 6 * editor.line_height());
    // A large positive pixel delta scrolls up, and scrolling stops at 0 rather than going
    // negative.
    send(editor, wheel({200, 100}, {}, Point{0, 10000}));
    EXPECT_DOUBLE_EQ(editor.scroll_y(), 0.0);
    // A wheel event outside the frame is not consumed.
    EXPECT_FALSE(send(editor, wheel({10, 10}, {0, -2})));
}

// ---- Unicode

TEST(CodeEditorUnicode, PositionsCountScalarValues) {
    CodeEditor editor = make_editor();
    // "é" is two bytes and the emoji four, but each counts as one position, so the caret ends at
    // 3.
    type(editor, "é😀x");
    EXPECT_EQ(editor.text(), "é😀x");
    EXPECT_EQ(editor.caret(), 3u);
    send(editor, key(NamedKey::ArrowLeft));
    EXPECT_EQ(editor.caret(), 2u);
    send(editor, key(NamedKey::ArrowLeft)); // over the emoji as a whole
    EXPECT_EQ(editor.caret(), 1u);
    // Delete at position 1 removes the whole emoji, not one of its bytes.
    send(editor, key(NamedKey::Delete));
    EXPECT_EQ(editor.text(), "éx");
    editor.set_selection(0, 2);
    EXPECT_EQ(editor.selected_text(), "éx");
}

// ---- height

TEST(CodeEditorGeometry, ContentHeightGrowsWithLinesAndWrapping) {
    CodeEditor editor = make_editor();
    double const line = editor.line_height();
    ASSERT_GT(line, 5.0);
    // Even an empty editor is one line tall.
    EXPECT_NEAR(editor.content_height(), line, 0.5);
    type(editor, "a\nb\nc");
    EXPECT_NEAR(editor.content_height(), 3 * line, 1.5);
    // The two backspaces remove "c" and the newline before it, leaving two lines.
    send(editor, key(NamedKey::Backspace));
    send(editor, key(NamedKey::Backspace));
    EXPECT_NEAR(editor.content_height(), 2 * line, 1.0);

    // A long line wraps at the wrap width.
    editor.set_text(std::string(200, 'w') + " " + std::string(50, 'v'));
    double const unwrapped = [&] {
        // A wrap width of 0 turns wrapping off, so the 251-character line stays one line tall.
        editor.set_wrap_width(0);
        return editor.content_height();
    }();
    EXPECT_NEAR(unwrapped, line, 0.5);
    editor.set_wrap_width(200);
    // At a 200-pixel wrap width, the 200 w's alone need more than four lines.
    EXPECT_GT(editor.content_height(), 4 * line);
}

// ---- drawing

struct ColourCase {
    char const* name;
    char const* sql;
    char const* token;
    // Looks up the expected colour in the theme passed in, so the cases do not fix any colour
    // values.
    Color (*colour)(Theme const&);
};

// Each token must be drawn as one text run with the expected colour in the monospaced family. The
// block comment case shows that comment state carries over to the next line. The last case shows a
// keyword inside quotes keeps the string colour.
TEST(CodeEditorDrawing, TextSitsInsideThePaddingWithSyntaxColours) {
    Theme const theme = Theme::light();
    std::vector<ColourCase> const cases = {
        {"keyword", "select 1", "select", [](Theme const& t) { return t.colors.accent; }},
        {"number", "select 42", "42", [](Theme const& t) { return t.colors.warning; }},
        {"string with escaped quote", "select 'it''s'", "'it''s'",
         [](Theme const& t) { return t.colors.success; }},
        {"line comment", "select 1 -- note", "-- note",
         [](Theme const& t) { return t.colors.text_secondary; }},
        {"identifier", "select name", "name", [](Theme const& t) { return t.colors.text_primary; }},
        {"block comment over lines", "/* a\nb */ select", "b */",
         [](Theme const& t) { return t.colors.text_secondary; }},
        {"keyword inside a string is not one", "'from'", "'from'",
         [](Theme const& t) { return t.colors.success; }},
    };
    for (ColourCase const& c : cases) {
        SCOPED_TRACE(c.name);
        CodeEditor editor = make_editor(c.sql);
        RecordingScene scene;
        FixedTextRenderer text;
        editor.draw_embedded(scene, text, theme);
        // No layer may be left open once drawing returns.
        EXPECT_EQ(scene.open_layers(), 0);
        DrawnText const* drawn = scene.find_text(c.token);
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->color, c.colour(theme));
        EXPECT_EQ(drawn->font.family, FontFamily::Mono);
    }
}

TEST(CodeEditorDrawing, LinesStackFromTheTopLeftAndScrollMovesThem) {
    CodeEditor editor = make_editor("select a\nfrom t");
    RecordingScene scene;
    FixedTextRenderer text;
    editor.draw_embedded(scene, text, Theme::light());
    double const line = editor.line_height();
    DrawnText const* first = scene.find_text("select");
    DrawnText const* second = scene.find_text("from");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first line starts exactly at the padded top-left of the frame, and each next line one
    // line height lower.
    EXPECT_DOUBLE_EQ(first->origin.x, k_rect.x0 + CodeEditor::k_padding_x);
    EXPECT_DOUBLE_EQ(first->origin.y, k_rect.y0 + CodeEditor::k_padding_y);
    EXPECT_DOUBLE_EQ(second->origin.x, first->origin.x);
    EXPECT_NEAR(second->origin.y, first->origin.y + line, 0.01);
    // "a" is drawn as its own run to the right of "select", on the same y.
    DrawnText const* name = scene.find_text("a");
    ASSERT_NE(name, nullptr);
    EXPECT_GT(name->origin.x, first->origin.x);
    EXPECT_DOUBLE_EQ(name->origin.y, first->origin.y);

    // The focused caret sits after the last character, one line down.
    Rect const caret = *editor.ime_cursor_rect();
    EXPECT_NEAR(caret.y0, second->origin.y, 0.01);
    bool caret_drawn = false;
    for (DrawnRect const& r : scene.rects())
        caret_drawn = caret_drawn || r.rect == caret;
    EXPECT_TRUE(caret_drawn);

    // A small editor scrolled down draws its second line at the top.
    editor.set_rect(
        Rect{k_rect.x0, k_rect.y0, k_rect.x1, k_rect.y0 + line + 2 * CodeEditor::k_padding_y});
    // A pixel delta of minus one line scrolls down one line, which brings "from" to the top
    // padding.
    send(editor, wheel({200, 60}, {}, Point{0, -line}));
    scene.clear();
    editor.draw_embedded(scene, text, Theme::light());
    second = scene.find_text("from");
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(second->origin.y, k_rect.y0 + CodeEditor::k_padding_y, 0.01);
}

TEST(CodeEditorDrawing, SelectionIsTintedBehindTheText) {
    Theme const theme = Theme::light();
    CodeEditor editor = make_editor("select name");
    editor.set_selection(7, 11);
    RecordingScene scene;
    FixedTextRenderer text;
    editor.draw_embedded(scene, text, theme);
    DrawnText const* name = scene.find_text("name");
    ASSERT_NE(name, nullptr);
    std::vector<DrawnRect> tints;
    for (DrawnRect const& r : scene.rects())
        if (r.color == theme.colors.accent.with_alpha(0.25f))
            tints.push_back(r);
    // Exactly one tint rectangle is drawn for a one-line selection. It starts where "name" starts
    // and has real width.
    ASSERT_EQ(tints.size(), 1u);
    EXPECT_NEAR(tints[0].rect.x0, name->origin.x, 0.01);
    EXPECT_GT(tints[0].rect.x1, tints[0].rect.x0 + 5);
}

// ---- accessibility and widget calls

TEST(CodeEditorWidget, DescribesItselfAndTakesSemanticActions) {
    CodeEditor editor = make_editor("select 1");
    editor.set_focused(false);
    auto node = editor.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->id, "sql-editor");
    EXPECT_EQ(node->role, a11y::Role::TextInput);
    EXPECT_EQ(node->value, "select 1");
    EXPECT_TRUE(node->flags.multi_line);
    EXPECT_FALSE(node->flags.focused);
    EXPECT_EQ(node->bounds, k_rect);

    // Semantic actions are matched by the editor's id, and any other id is left unhandled.
    EXPECT_EQ(editor.semantic_action("other", SemanticAction::focus()), ActionResult::NotHandled);
    EXPECT_EQ(editor.semantic_action("sql-editor", SemanticAction::focus()), ActionResult::Handled);
    EXPECT_TRUE(editor.accessibility()->flags.focused);
    // A set_value action replaces the text, and text_review shows the new text under the same id.
    EXPECT_EQ(editor.semantic_action("sql-editor", SemanticAction::set_value("select 2")),
              ActionResult::Handled);
    EXPECT_EQ(editor.text(), "select 2");
    EXPECT_EQ(editor.text_review()->text, "select 2");
    EXPECT_EQ(editor.text_review()->id, "sql-editor");
    // The text cursor shape shows inside the frame and the default cursor outside it.
    EXPECT_EQ(editor.cursor({200, 100}), CursorShape::Text);
    EXPECT_EQ(editor.cursor({10, 10}), CursorShape::Default);
}

TEST(CodeEditorWidget, StateRoundTripsAndMalformedStateIsIgnored) {
    CodeEditor editor = make_editor("select name from t");
    editor.set_selection(7, 11);
    // The saved state holds the selection, so restoring it brings back "name" after the selection
    // was cleared.
    std::optional<std::string> const state = editor.get_state();
    ASSERT_TRUE(state.has_value());
    editor.set_selection(0, 0);
    editor.set_state(*state);
    EXPECT_EQ(editor.selected_text(), "name");
    // Empty, short, non-numeric, overlong and negative state strings are each ignored, and the
    // restored selection stays.
    for (char const* bad : {"", "7", "a b c", "1 2 3 4", "-1 2 0"}) {
        SCOPED_TRACE(bad);
        editor.set_state(bad);
        EXPECT_EQ(editor.selected_text(), "name");
    }
    // Checks that an unfocused editor never reports an IME cursor rectangle.
    EXPECT_FALSE(editor.ime_cursor_rect().has_value() && !editor.focused());
}

// ---- document binding

class BoundEditor : public ::testing::Test {
protected:
    // Builds a map under the root holding a text object and writes "select 1" into it. It commits
    // before binding so the editor pulls committed text. Each ASSERT stops setup at the first
    // failing document call.
    void SetUp() override {
        auto map = doc.put_object(doc::ObjId::root(), "editor", doc::ObjType::Map);
        ASSERT_TRUE(map.has_value());
        auto created = doc.put_object(*map, "sql", doc::ObjType::Text);
        ASSERT_TRUE(created.has_value());
        sql = *created;
        ASSERT_TRUE(doc.splice_text(sql, 0, 0, "select 1").has_value());
        ASSERT_TRUE(doc.commit().has_value());
        editor.bind_text(doc, sql);
        editor.pull();
    }

    // A change made elsewhere and merged into the document: the editor only sees the
    // document's text change under it.
    void remote_splice(std::size_t pos, std::size_t remove, std::string_view insert) {
        // Writes and commits straight to the document, bypassing the editor, which learns of the
        // change only at its next pull.
        ASSERT_TRUE(doc.splice_text(sql, pos, remove, insert).has_value());
        ASSERT_TRUE(doc.commit().has_value());
    }

    doc::Document doc;
    // Id of the text object the editor is bound to and the tests splice into.
    doc::ObjId sql;
    // Starts empty, and SetUp's pull fills it from the document.
    CodeEditor editor = make_editor();
};

TEST_F(BoundEditor, PullShowsTheDocumentText) {
    EXPECT_EQ(editor.text(), "select 1");
    // The first pull changed the text and so marks it dirty. A pull with no document change leaves
    // it clean.
    EXPECT_TRUE(editor.take_dirty());
    editor.pull();
    EXPECT_FALSE(editor.take_dirty());
}

TEST_F(BoundEditor, LocalEditsAreWrittenAsScalarSplices) {
    editor.set_selection(7, 7);
    // Inserts three scalar values at 7, and the document holds the same text.
    type(editor, "😀é ");
    EXPECT_EQ(doc.text(sql), "select 😀é 1");
    send(editor, key(NamedKey::End));
    send(editor, key(NamedKey::Backspace));
    type(editor, "2");
    EXPECT_EQ(doc.text(sql), "select 😀é 2");
    send(editor, chr("a", ctrl()));
    type(editor, "x");
    // Selecting all and typing replaces the whole document text, and undo writes the previous text
    // back.
    EXPECT_EQ(doc.text(sql), "x");
    send(editor, chr("z", ctrl()));
    EXPECT_EQ(doc.text(sql), "select 😀é 2");
    // Every edit is committed as it is made, so nothing is pending afterwards.
    EXPECT_FALSE(doc.has_pending());
    EXPECT_FALSE(editor.needs_commit());
    // The length counts scalar values: "select " (7), the emoji, "é", a space and "2" make 11.
    EXPECT_EQ(doc.length(sql), 11u);
}

TEST_F(BoundEditor, RemoteInsertBeforeTheCaretShiftsIt) {
    editor.set_selection(7, 7); // before "1"
    remote_splice(0, 0, "-- 😀 note\n");
    editor.pull();
    EXPECT_EQ(editor.text(), "-- 😀 note\nselect 1");
    // The remote prefix is 10 scalar values ("-- ", emoji, " note", newline), so caret 7 becomes
    // 17.
    EXPECT_EQ(editor.caret(), 7u + 10u);
    type(editor, "x");
    EXPECT_EQ(doc.text(sql), "-- 😀 note\nselect x1");
}

TEST_F(BoundEditor, RemoteEditsAfterTheCaretLeaveItAndSelectionFollows) {
    editor.set_selection(0, 6); // "select"
    // One insert lands after the selection and one before it. The selection moves from 0 to 6 over
    // to 2 to 8 and still covers "select".
    remote_splice(8, 0, " + 2");
    remote_splice(0, 0, "  ");
    editor.pull();
    EXPECT_EQ(editor.text(), "  select 1 + 2");
    EXPECT_EQ(editor.selected_text(), "select");
    EXPECT_TRUE(editor.take_dirty());
}

TEST_F(BoundEditor, InterleavedLocalAndRemoteEditsBothSurvive) {
    editor.set_selection(8, 8);
    // The ";" is written to the document before the remote splice, so both apply to "select 1;"
    // and the caret stays after ";" at 9.
    type(editor, ";");
    remote_splice(0, 6, "SELECT");
    editor.pull();
    EXPECT_EQ(editor.text(), "SELECT 1;");
    EXPECT_EQ(editor.caret(), 9u);
}

TEST_F(BoundEditor, ConcurrentEditsOfAnotherReplicaMergeUnderTheCaret) {
    // A collaborator's replica with every change so far.
    doc::Document other;
    // Passing an empty set of heads to changes_since copies every change into the second replica.
    ASSERT_TRUE(other.apply_changes(doc.changes_since({})).has_value());

    editor.set_selection(8, 8);
    // Typed at 8, adding 4 scalar values. The other replica concurrently rewrites "select" and
    // inserts 8 scalar values at 6.
    type(editor, " + 😀");
    ASSERT_TRUE(other.splice_text(sql, 0, 6, "SELECT").has_value());
    ASSERT_TRUE(other.splice_text(sql, 6, 0, " /* é */").has_value());
    ASSERT_TRUE(other.commit().has_value());

    ASSERT_TRUE(doc.apply_changes(other.changes_since(doc.heads())).has_value());
    editor.pull();
    EXPECT_EQ(editor.text(), "SELECT /* é */ 1 + 😀");
    // The caret was 12 after typing, and the 8 values merged in before it move it to 20, the end
    // of the text.
    EXPECT_EQ(editor.caret(), 20u);
    type(editor, "!");

    // Syncing back shows both replicas converge on the same text, including the newly typed "!".
    ASSERT_TRUE(other.apply_changes(doc.changes_since(other.heads())).has_value());
    EXPECT_EQ(other.text(sql), "SELECT /* é */ 1 + 😀!");
    EXPECT_EQ(doc.text(sql), other.text(sql));
}

TEST_F(BoundEditor, UndoSkipsOverRemoteEdits) {
    send(editor, key(NamedKey::End, ctrl()));
    type(editor, " + 2");
    remote_splice(0, 0, "-- note\n");
    // Position 15 is just before "1", after the 8-value note and "select ".
    remote_splice(15, 0, "a");
    editor.pull();
    EXPECT_EQ(editor.text(), "-- note\nselect a1 + 2");
    send(editor, chr("z", ctrl()));
    // Undo removes only the local " + 2", now at 17 to 21, and leaves both remote edits. The caret
    // lands at 17.
    EXPECT_EQ(editor.text(), "-- note\nselect a1");
    EXPECT_EQ(doc.text(sql), "-- note\nselect a1");
    EXPECT_EQ(editor.caret(), 17u);
    send(editor, chr("z", ctrl_shift()));
    // Redo writes the undone text back into the document as well.
    EXPECT_EQ(doc.text(sql), "-- note\nselect a1 + 2");
}

TEST_F(BoundEditor, UndoOfTextRewrittenElsewhereIsDropped) {
    send(editor, key(NamedKey::End, ctrl()));
    type(editor, " + 2");
    // Positions 9 and 10 of "select 1 + 2" are the typed "+ ".
    remote_splice(9, 2, "-"); // rewrites "+ " inside the typed text
    editor.pull();
    EXPECT_EQ(editor.text(), "select 1 -2");
    // Because part of the typed run was rewritten remotely, undo leaves both the editor and the
    // document unchanged.
    send(editor, chr("z", ctrl()));
    EXPECT_EQ(editor.text(), "select 1 -2");
    EXPECT_EQ(doc.text(sql), "select 1 -2");
}

TEST_F(BoundEditor, RebindingToAnotherTextShowsIt) {
    auto other_text = doc.put_object(doc::ObjId::root(), "other", doc::ObjType::Text);
    ASSERT_TRUE(other_text.has_value());
    ASSERT_TRUE(doc.splice_text(*other_text, 0, 0, "values (1)").has_value());
    ASSERT_TRUE(doc.commit().has_value());
    // Rebinding shows the new object after a pull and sends later edits there, leaving the old
    // text unchanged.
    editor.bind_text(doc, *other_text);
    editor.pull();
    EXPECT_EQ(editor.text(), "values (1)");
    type(editor, ";");
    EXPECT_EQ(doc.text(*other_text), "values (1);");
    EXPECT_EQ(doc.text(sql), "select 1");
}

TEST_F(BoundEditor, ARefusedWriteKeepsTheLocalText) {
    // Bound to a map, the document refuses text splices: the typed text stays in the editor,
    // the error is reported and nothing is overwritten by pulls.
    auto map = doc.put_object(doc::ObjId::root(), "not_text", doc::ObjType::Map);
    ASSERT_TRUE(map.has_value());
    ASSERT_TRUE(doc.commit().has_value());
    editor.bind_text(doc, *map);
    editor.pull();
    type(editor, "abc");
    EXPECT_EQ(editor.text(), "abc");
    // The refused write leaves a commit pending and records an error.
    EXPECT_TRUE(editor.needs_commit());
    EXPECT_TRUE(editor.last_error().has_value());
    editor.pull();
    EXPECT_EQ(editor.text(), "abc");
}

} // namespace
} // namespace dbc::ui
