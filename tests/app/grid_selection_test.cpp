// Selecting and copying in the results grid of the sample application (real worker, real
// SQLite): keys and presses go through the root widget, the copy lands on the application's
// clipboard and is read back from it.

#include "app/responses.hpp"
#include "app/ui/accessibility_tables.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/grid_columns.hpp"
#include "app/ui/grid_selection.hpp"
#include "app/ui/layout.hpp"
#include "platform/ui/clipboard.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

namespace dbc::view {
namespace {

using test::chr;
using test::ctrl;
using test::key;
using test::send;

// Shift alone: it grows the selection from the keyboard, and on a press it grows the selection
// from its anchor.
ui::Modifiers const k_shift{.shift = true};
// Control and Shift together: Control+Shift+C copies with the header row, Control+Shift+End grows
// to the last row, and on a header press it adds columns to the selection.
ui::Modifiers const k_ctrl_shift{.control = true, .shift = true};

// A button event at `at` that carries `mods`; every other field keeps its default, so the press
// differs from a plain one only by its modifiers.
ui::Event press_with(ui::Point at, ui::Modifiers mods) {
    ui::ButtonEvent e;
    e.physical = at;
    e.modifiers = mods;
    return e;
}

class GridSelectionTest : public ::testing::Test {
protected:
    // Each test starts from a connected sample application whose grid holds a fixed three-row
    // result, so the expected clipboard texts below can be written out in full.
    void SetUp() override {
        app = test::sample_app(1280);
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
        // Three rows whose values hold a tab, a line break, a quote and NULLs.
        app->editor.editor().set_text(
            "SELECT 1 AS id, 'a' || char(9) || 'b' AS t, NULL AS n UNION ALL "
            "SELECT 2, 'line' || char(10) || 'two', 'x' UNION ALL "
            "SELECT 3, 'say \"hi\"', NULL");
        // The editor stop is focused first so that Control+Enter runs the editor's text rather
        // than going to whatever stop held the keys.
        focus_stop(*app, k_editor_stop);
        send(*app, key(ui::NamedKey::Enter, ctrl()));
        // The query runs on the worker; this waits for the answer and applies it to the session
        // before the row count is read.
        settle_and_apply(app->session);
        // Layout gives the grid its rectangle, column widths and row heights, which cell_centre
        // and the pointer presses depend on.
        frame();
        ASSERT_EQ(app->session.query_result->rows.size(), 3u);
    }

    // Lays out the workspace at 1280×800 and draws it into a scene that is then thrown away; the
    // tests call it before reading the accessibility tree and after requesting a column fit, which
    // the grid applies at the next frame.
    void frame() {
        apply_workspace_rect(*app, {0, 0, 1280, 800}, ui::Clock::now());
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        draw_workspace(*app, scene, text, ui::Theme::light());
    }

    // The centre of a cell (row none: the header) where the grid draws it.
    ui::Point cell_centre(std::optional<std::size_t> row, std::size_t column) const {
        // x starts at the grid's left edge, moved back by the horizontal scroll, then adds the
        // width of each column before `column`. For example, with widths 60 and 100, column 1
        // starts 60 to the right and its centre is 50 further.
        auto const& g = app->query_grid;
        double x = g.rect.x0 - g.scroll_x;
        for (std::size_t c = 0; c < column; ++c)
            x += g.widths[c];
        // Data rows lie below the header at half-row offsets: if header_height is 24 and
        // row_height is 20, row 1 sits at y0 + 24 + 1.5 × 20 = y0 + 54, and the header at y0 + 12.
        double const y =
            row ? g.rect.y0 + g.header_height + (static_cast<double>(*row) + 0.5) * g.row_height
                : g.rect.y0 + g.header_height * 0.5;
        return {x + g.widths[column] * 0.5, y};
    }

    // The clipboard is seeded with a marker so that a copy which writes nothing shows as
    // "(nothing)" and not as a stale value. With Shift the key arrives as the upper-case "C", so
    // the character follows the modifiers.
    std::string copied(ui::Modifiers mods = ctrl()) {
        ui::set_clipboard_text("(nothing)");
        EXPECT_TRUE(send(*app, chr(mods.shift ? "C" : "c", mods)));
        return ui::clipboard_text();
    }

    // Built again in every SetUp, so no state passes from one test to the next.
    std::unique_ptr<DbClientApp> app;
};

TEST_F(GridSelectionTest, KeysSelectRectanglesAndControlCCopiesThemAsTabs) {
    // `keys` are sent after the grid is reset to cell (0, 0); `copy` is the modifier set for the
    // copy, with plain Control for cells alone and Control+Shift to add the header row.
    struct Case {
        char const* name;
        std::vector<ui::Event> keys;
        std::string expected;
        ui::Modifiers copy = ctrl();
    };
    // Fields are joined by tabs and rows by line breaks. A field holding a tab, a line break or a
    // quote is quoted, with inner quotes doubled, and NULL is an empty field. So row 3, holding 3,
    // say "hi" and NULL, copies as 3, a tab, "say ""hi""", a tab and nothing. In the Control+Space
    // case, column n holds NULL, x and NULL, which gives "\nx\n". In the Tab case, three Tabs from
    // (0, 0) pass columns 1 and 2 and then wrap to row 1, column 0, which holds 2.
    Case const cases[] = {
        {"the current cell alone", {}, "1"},
        {"Shift+arrows grow a rectangle; a tab and a line break are quoted",
         {key(ui::NamedKey::ArrowRight, k_shift), key(ui::NamedKey::ArrowDown, k_shift)},
         "1\t\"a\tb\"\n2\t\"line\ntwo\""},
        {"Control+Shift+C adds the header row",
         {key(ui::NamedKey::ArrowRight, k_shift)},
         "id\tt\n1\t\"a\tb\"",
         k_ctrl_shift},
        {"Control+A takes everything; NULL is an empty field",
         {chr("a", ctrl())},
         "1\t\"a\tb\"\t\n2\t\"line\ntwo\"\tx\n3\t\"say \"\"hi\"\"\"\t"},
        {"Shift+Up at the first row stays on the rows",
         {key(ui::NamedKey::ArrowUp, k_shift), key(ui::NamedKey::ArrowRight, k_shift)},
         "1\t\"a\tb\""},
        {"Shift+Control+End grows to the last row",
         {key(ui::NamedKey::End, k_ctrl_shift)},
         "1\n2\n3"},
        {"Shift+End grows to the last column",
         {key(ui::NamedKey::ArrowDown), key(ui::NamedKey::End, k_shift)},
         "2\t\"line\ntwo\"\tx"},
        {"a plain move drops the selection to the new cell",
         {key(ui::NamedKey::ArrowDown, k_shift), key(ui::NamedKey::ArrowRight)},
         "\"line\ntwo\""},
        {"Shift+Space selects the row",
         {key(ui::NamedKey::ArrowDown), key(ui::NamedKey::Space, k_shift)},
         "2\t\"line\ntwo\"\tx"},
        {"Control+Space selects the column",
         {key(ui::NamedKey::End), key(ui::NamedKey::Space, ctrl())},
         "\nx\n"},
        {"Tab moves without selecting and wraps to the next row",
         {key(ui::NamedKey::Tab), key(ui::NamedKey::Tab), key(ui::NamedKey::Tab)},
         "2"},
    };
    auto& grid = app->query_grid;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with the grid focused and only cell (0, 0) current and selected, so
        // that no case depends on the one before it.
        ASSERT_TRUE(focus_stop(*app, k_query_results_stop));
        grid.current = CurrentCell{0, 0};
        select_only(grid.selection, {0, 0});
        // Each key must be consumed by the grid, so send has to report that it was handled.
        for (auto const& k : c.keys)
            EXPECT_TRUE(send(*app, k));
        EXPECT_EQ(copied(c.copy), c.expected);
    }
}

TEST_F(GridSelectionTest, PressesAndDragsSelectAndTheTableSaysWhichCellsAreSelected) {
    auto& grid = app->query_grid;
    // A press selects one cell and focuses the grid.
    send(*app, test::press(cell_centre(1, 1)));
    send(*app, test::release(cell_centre(1, 1)));
    EXPECT_TRUE(stop_focused(*app, k_query_results_stop));
    EXPECT_EQ(copied(), "\"line\ntwo\"");
    // A drag grows a rectangle from the press.
    send(*app, test::press(cell_centre(0, 0)));
    send(*app, test::move_to(cell_centre(1, 1)));
    send(*app, test::move_to(cell_centre(2, 2)));
    send(*app, test::release(cell_centre(2, 2)));
    EXPECT_EQ(grid.current, (CurrentCell{2, 2}));
    EXPECT_EQ(copied(), "1\t\"a\tb\"\t\n2\t\"line\ntwo\"\tx\n3\t\"say \"\"hi\"\"\"\t");
    // Moving after the release changes nothing.
    send(*app, test::move_to(cell_centre(0, 0)));
    EXPECT_EQ(grid.current, (CurrentCell{2, 2}));
    // Shift+press grows the selection from its anchor.
    send(*app, test::press(cell_centre(1, 0)));
    send(*app, test::release(cell_centre(1, 0)));
    send(*app, press_with(cell_centre(2, 1), k_shift));
    send(*app, test::release(cell_centre(2, 1)));
    EXPECT_EQ(copied(), "2\t\"line\ntwo\"\n3\t\"say \"\"hi\"\"\"");
    // The frame refreshes the tree so it reports the selection just made.
    frame();
    auto const tree = app->accessibility();
    auto const* table = tree->find(k_query_results_id);
    ASSERT_NE(table, nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> selected;
    // Child 0 of the table is the header row, so data row r - 1 is child r.
    for (std::size_t r = 1; r < table->children.size(); ++r)
        for (std::size_t c = 0; c < table->children[r].children.size(); ++c)
            if (table->children[r].children[c].flags.selected)
                selected.emplace_back(r - 1, c);
    EXPECT_EQ(selected,
              (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
    // Control+click on headers selects columns and does not sort.
    send(*app, press_with(cell_centre(std::nullopt, 2), ctrl()));
    send(*app, press_with(cell_centre(std::nullopt, 1), k_ctrl_shift));
    EXPECT_FALSE(grid.sort_column.has_value());
    EXPECT_EQ(copied(k_ctrl_shift), "t\tn\n\"a\tb\"\t\n\"line\ntwo\"\tx\n\"say \"\"hi\"\"\"\t");
    // A plain header click sorts and leaves nothing selected but the header's column.
    send(*app, test::press(cell_centre(std::nullopt, 0)));
    EXPECT_EQ(grid.sort_column, 0u);
    // The clipboard is seeded by hand because here the copy is expected to leave it as it was.
    ui::set_clipboard_text("(nothing)");
    send(*app, chr("c", ctrl()));
    EXPECT_EQ(ui::clipboard_text(), "(nothing)") << "the header row alone copies nothing";
}

} // namespace
} // namespace dbc::view

namespace dbc::view {
namespace {

TEST_F(GridSelectionTest, TheMenuCopiesInEachFormatAndGivesTheKeyboardBack) {
    auto& menu = app->grid_menu.menu();
    // `downs` is the number of ArrowDown presses from the first item, and therefore also the index
    // of the item whose label is checked.
    struct Case {
        char const* name;
        std::size_t downs;
        std::string expected;
    };
    // Rows 1 and 2 of the columns t and n: Shift+Down and Shift+Right from (1, 1).
    Case const cases[] = {
        {"Copy", 0, "\"line\ntwo\"\tx\n\"say \"\"hi\"\"\"\t"},
        {"Copy with headers", 1, "t\tn\n\"line\ntwo\"\tx\n\"say \"\"hi\"\"\"\t"},
        {"Copy as CSV", 2, "\"t\",\"n\"\n\"line\ntwo\",\"x\"\n\"say \"\"hi\"\"\",\n"},
        {"Copy as JSON", 3,
         "[\n  {\"t\": \"line\\ntwo\", \"n\": \"x\"},\n  {\"t\": \"say \\\"hi\\\"\", \"n\": "
         "null}\n]\n"},
        {"Copy as SQL INSERT", 4,
         "INSERT INTO \"result\" (\"t\", \"n\") VALUES ('line\ntwo', 'x');\n"
         "INSERT INTO \"result\" (\"t\", \"n\") VALUES ('say \"hi\"', NULL);\n"},
        {"Copy as Markdown", 5,
         "| t | n |\n| --- | --- |\n| line<br>two | x |\n| say \"hi\" | NULL |\n"},
        {"Copy column names", 6, "t, n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(focus_stop(*app, k_query_results_stop));
        // From (1, 1), Shift+Down and Shift+Right select rows 1–2 of columns 1–2, that is, columns
        // t and n.
        app->query_grid.current = CurrentCell{1, 1};
        select_only(app->query_grid.selection, {1, 1});
        send(*app, key(ui::NamedKey::ArrowDown, k_shift));
        send(*app, key(ui::NamedKey::ArrowRight, k_shift));
        // Shift+F10 opens the grid's menu, and the key must be consumed.
        EXPECT_TRUE(send(*app, key(ui::NamedKey::F10, k_shift)));
        ASSERT_TRUE(menu.is_open());
        EXPECT_EQ(menu.item_label(c.downs), c.name);
        for (std::size_t i = 0; i < c.downs; ++i)
            send(*app, key(ui::NamedKey::ArrowDown));
        ui::set_clipboard_text("(nothing)");
        send(*app, key(ui::NamedKey::Enter));
        EXPECT_FALSE(menu.is_open());
        EXPECT_EQ(ui::clipboard_text(), c.expected);
        // Choosing an item closes the menu and gives the keys back to the grid stop.
        EXPECT_TRUE(stop_focused(*app, k_query_results_stop)) << "the grid has the keys again";
    }
    // The Menu key opens it too; Escape closes it and the grid keeps the keyboard.
    send(*app, key(ui::NamedKey::ArrowRight));
    EXPECT_TRUE(send(*app, key(ui::NamedKey::ContextMenu)));
    EXPECT_TRUE(menu.is_open());
    EXPECT_EQ(menu.item_label(6), "Copy column name") << "one column is current";
    send(*app, key(ui::NamedKey::Escape));
    EXPECT_FALSE(menu.is_open());
    EXPECT_TRUE(stop_focused(*app, k_query_results_stop));
    // A secondary press outside the selection selects the pressed cell first.
    frame();
    send(*app, chr("a", ctrl()));
    ui::ButtonEvent secondary;
    secondary.button = ui::PointerButton::Secondary;
    secondary.physical = cell_centre(2, 0);
    send(*app, secondary);
    ASSERT_TRUE(menu.is_open());
    // Enter chooses the first item, Copy.
    send(*app, key(ui::NamedKey::Enter));
    EXPECT_EQ(ui::clipboard_text(), "1\t\"a\tb\"\t\n2\t\"line\ntwo\"\tx\n3\t\"say \"\"hi\"\"\"\t")
        << "inside the selection the selection stays";
}

TEST_F(GridSelectionTest, HeaderEdgesResizeAndFitToTheVisibleRows) {
    // Row 150 holds a long value; the first rows are short.
    app->editor.editor().set_text(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "SELECT i, CASE WHEN i = 150 THEN 'a much longer value than the others' ELSE 'v' END "
        "AS v FROM n");
    // The 200-row result replaces the one from SetUp; only row 150 of column v is long.
    focus_stop(*app, k_editor_stop);
    send(*app, key(ui::NamedKey::Enter, ctrl()));
    settle_and_apply(app->session);
    frame();
    auto& grid = app->query_grid;
    ASSERT_EQ(app->session.query_result->rows.size(), 200u);
    // The tests read the right edge of column 0 straight from the grid's left edge, with no scroll
    // added.
    double const start = grid.widths[0];
    double const edge_x = grid.rect.x0 + start;
    double const header_y = grid.rect.y0 + grid.header_height * 0.5;
    // `to_x` is where the pointer takes the edge, and `width` is the width expected after the
    // release.
    struct Case {
        char const* name;
        double to_x;
        double width;
    };
    // A drag of -1000 would make the width negative, so the width stops at the least width of 40.
    Case const cases[] = {
        {"dragging right widens", edge_x + 50.0, start + 50.0},
        {"dragging left narrows", edge_x - 10.0, start - 10.0},
        {"never below the least width", edge_x - 1000.0, 40.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The width is reset for each case, so that edge_x is again the real edge.
        grid.widths[0] = start;
        // The press and the move both sit 2 px right of their targets, so the pointer travels
        // exactly to_x - edge_x and the width changes by that amount.
        send(*app, test::press({edge_x + 2.0, header_y}));
        send(*app, test::move_to({c.to_x + 2.0, header_y}));
        send(*app, test::release({c.to_x + 2.0, header_y}));
        EXPECT_DOUBLE_EQ(grid.widths[0], c.width);
        EXPECT_FALSE(grid.sort_column.has_value()) << "a press on the edge does not sort";
    }
    EXPECT_EQ(app->cursor({grid.rect.x0 + grid.widths[0], header_y}),
              ui::CursorShape::ColumnResize);

    ui::FixedTextRenderer text;
    // The fit measures column 1 over the visible rows. From the top only "v" is seen; with
    // first_row at 140, row 150's long value is seen too.
    double const short_fit = fit_column_width(grid, *app->session.query_result, text, 1);
    grid.first_row = 140;
    double const long_fit = fit_column_width(grid, *app->session.query_result, text, 1);
    EXPECT_GT(long_fit, short_fit) << "the long value counts once it is visible";
    // A double click on the edge fits the column at the next frame.
    grid.widths[1] = 300.0;
    ui::ButtonEvent twice;
    double const edge1 = grid.rect.x0 + grid.widths[0] + grid.widths[1];
    twice.physical = {edge1, header_y};
    // A click count of 2 makes this a double click on the right edge of column 1.
    twice.click_count = 2;
    send(*app, twice);
    send(*app, test::release({edge1, header_y}));
    // The fit is only requested by the double click and is applied during this frame.
    frame();
    EXPECT_DOUBLE_EQ(grid.widths[1], long_fit);
    // From the keyboard: the menu's "Fit column width" on the current column.
    grid.widths[1] = 300.0;
    ASSERT_TRUE(focus_stop(*app, k_query_results_stop));
    // Column 1 is made current because the menu's fit acts on the current column.
    grid.current = CurrentCell{140, 1};
    send(*app, key(ui::NamedKey::ContextMenu));
    // Seven ArrowDown presses from the first item reach item 7.
    for (int i = 0; i < 7; ++i)
        send(*app, key(ui::NamedKey::ArrowDown));
    EXPECT_EQ(app->grid_menu.menu().item_label(7), "Fit column width");
    send(*app, key(ui::NamedKey::Enter));
    frame();
    EXPECT_DOUBLE_EQ(grid.widths[1], long_fit);
}

} // namespace
} // namespace dbc::view

namespace dbc::view {
namespace {

TEST_F(GridSelectionTest, TheCellViewerShowsWholeValuesAndGivesTheFocusBack) {
    // There are three columns: a JSON text, a three-byte blob, and "word " followed by 500 w.
    app->editor.editor().set_text(
        "SELECT '{\"id\":7,\"tags\":[\"a\",\"b\"]}' AS doc, x'0001ff' AS raw, "
        "'word ' || printf('%.500c', 'w') AS long_text");
    focus_stop(*app, k_editor_stop);
    send(*app, key(ui::NamedKey::Enter, ctrl()));
    settle_and_apply(app->session);
    frame();
    auto& viewer = app->cell_viewer;
    {
        // A value drawn cut says so to a screen reader.
        auto const tree = app->accessibility();
        auto const* table = tree->find(k_query_results_id);
        ASSERT_NE(table, nullptr);
        ASSERT_GE(table->children.size(), 2u);
        auto const& cells = table->children[1].children;
        ASSERT_EQ(cells.size(), 3u);
        EXPECT_EQ(cells[2].hint, "long_text · cut; Enter shows the whole value");
        EXPECT_EQ(cells[1].hint, "raw");
    }
    // `opens` is the key sent to the grid, and `title` names the column and the row counted from
    // 1.
    struct Case {
        char const* name;
        std::size_t column;
        ui::Event opens;
        std::string title;
        std::string text;
    };
    Case const cases[] = {
        {"Enter on JSON pretty-prints it", 0, key(ui::NamedKey::Enter), "doc · row 1",
         "{\n  \"id\": 7,\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ]\n}"},
        {"Space on binary tells its size", 1, key(ui::NamedKey::Space), "raw · row 1",
         "Binary value of 3 bytes. Only its size is kept with the result."},
        {"long text is whole", 2, key(ui::NamedKey::Enter), "long_text · row 1",
         "word " + std::string(500, 'w')},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(focus_stop(*app, k_query_results_stop));
        // Row 0 of the grid is titled "row 1".
        app->query_grid.current = CurrentCell{0, c.column};
        EXPECT_TRUE(send(*app, c.opens));
        ASSERT_TRUE(viewer.is_open());
        frame();
        EXPECT_EQ(viewer.title(), c.title);
        EXPECT_EQ(viewer.text(), c.text);
        // A dialog in the tree, holding the focus, whose text a screen reader can read.
        auto const tree = app->accessibility();
        auto const* dialog = tree->find(k_cell_viewer_id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role, ui::a11y::Role::Dialog);
        EXPECT_EQ(dialog->label, c.title);
        auto const* value = tree->find("db.cell-viewer.value");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->label, c.text);
        // Copy holds the focus, which is why the Enter below copies rather than closing.
        EXPECT_TRUE(tree->find(k_cell_viewer_copy_id)->flags.focused);
        // Copy takes the whole value; keys do not reach the grid behind.
        ui::set_clipboard_text("(nothing)");
        send(*app, key(ui::NamedKey::Enter));
        EXPECT_EQ(ui::clipboard_text(), c.text);
        // While the viewer is open, ArrowRight must not move the grid's current cell.
        send(*app, key(ui::NamedKey::ArrowRight));
        EXPECT_EQ(app->query_grid.current, (CurrentCell{0, c.column}));
        send(*app, key(ui::NamedKey::Escape));
        EXPECT_FALSE(viewer.is_open());
        EXPECT_TRUE(stop_focused(*app, k_query_results_stop)) << "the grid has the keys again";
    }
    // A long text wraps to the box's width; the wrapped lines hold the text.
    app->query_grid.current = CurrentCell{0, 2};
    send(*app, key(ui::NamedKey::Enter));
    frame();
    EXPECT_GT(viewer.lines().size(), 1u);
    // Tab goes to Close, and Enter there closes.
    send(*app, key(ui::NamedKey::Tab));
    send(*app, key(ui::NamedKey::Enter));
    EXPECT_FALSE(viewer.is_open());
    // A double click on a cell opens it too.
    frame();
    ui::ButtonEvent twice;
    twice.physical = cell_centre(0, 1);
    twice.click_count = 2;
    send(*app, twice);
    EXPECT_TRUE(viewer.is_open());
    EXPECT_EQ(viewer.title(), "raw · row 1");
}

} // namespace
} // namespace dbc::view
