// Selecting and copying in the results grid of the sample application (real worker, real
// SQLite): keys and presses go through the root widget, the copy lands on the application's
// clipboard and is read back from it.

#include "app/responses.hpp"
#include "app/ui/accessibility_tables.hpp"
#include "app/ui/focus_order.hpp"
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

ui::Modifiers const k_shift{.shift = true};
ui::Modifiers const k_ctrl_shift{.control = true, .shift = true};

ui::Event press_with(ui::Point at, ui::Modifiers mods) {
    ui::ButtonEvent e;
    e.physical = at;
    e.modifiers = mods;
    return e;
}

class GridSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = test::sample_app(1280);
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
        // Three rows whose values hold a tab, a line break, a quote and NULLs.
        app->editor.editor().set_text(
            "SELECT 1 AS id, 'a' || char(9) || 'b' AS t, NULL AS n UNION ALL "
            "SELECT 2, 'line' || char(10) || 'two', 'x' UNION ALL "
            "SELECT 3, 'say \"hi\"', NULL");
        focus_stop(*app, k_editor_stop);
        send(*app, key(ui::NamedKey::Enter, ctrl()));
        settle_and_apply(app->session);
        frame();
        ASSERT_EQ(app->session.query_result->rows.size(), 3u);
    }

    void frame() {
        apply_workspace_rect(*app, {0, 0, 1280, 800}, ui::Clock::now());
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        draw_workspace(*app, scene, text, ui::Theme::light());
    }

    // The centre of a cell (row none: the header) where the grid draws it.
    ui::Point cell_centre(std::optional<std::size_t> row, std::size_t column) const {
        auto const& g = app->query_grid;
        double x = g.rect.x0 - g.scroll_x;
        for (std::size_t c = 0; c < column; ++c)
            x += g.widths[c];
        double const y =
            row ? g.rect.y0 + g.header_height + (static_cast<double>(*row) + 0.5) * g.row_height
                : g.rect.y0 + g.header_height * 0.5;
        return {x + g.widths[column] * 0.5, y};
    }

    std::string copied(ui::Modifiers mods = ctrl()) {
        ui::set_clipboard_text("(nothing)");
        EXPECT_TRUE(send(*app, chr(mods.shift ? "C" : "c", mods)));
        return ui::clipboard_text();
    }

    std::unique_ptr<DbClientApp> app;
};

TEST_F(GridSelectionTest, KeysSelectRectanglesAndControlCCopiesThemAsTabs) {
    struct Case {
        char const* name;
        std::vector<ui::Event> keys;
        std::string expected;
        ui::Modifiers copy = ctrl();
    };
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
        ASSERT_TRUE(focus_stop(*app, k_query_results_stop));
        grid.current = CurrentCell{0, 0};
        select_only(grid.selection, {0, 0});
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
    frame();
    auto const tree = app->accessibility();
    auto const* table = tree->find(k_query_results_id);
    ASSERT_NE(table, nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> selected;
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
    ui::set_clipboard_text("(nothing)");
    send(*app, chr("c", ctrl()));
    EXPECT_EQ(ui::clipboard_text(), "(nothing)") << "the header row alone copies nothing";
}

} // namespace
} // namespace dbc::view
