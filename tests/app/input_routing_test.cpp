// Input routing on the sample application (real worker, real sample database), with real
// toolkit events sent through the root widget. The rectangles a draw records are set by the
// fixture the way the layout records them for a 1280 × 800 window.

#include "app/responses.hpp"
#include "app/startup.hpp"
#include "app/ui/input.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/schema_tree.hpp"
#include "doc/sample.hpp"
#include "held_support.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

namespace dbc::view {
namespace {

using test::chr;
using test::ctrl;
using test::key;
using test::move_to;
using test::press;
using test::release;
using test::send;
using test::wheel_lines;

// Fixture for every test that uses the sample connection. It builds the sample application,
// requires that the session connected, and draws one frame so the hit rectangles, tree rectangle
// and grid rectangle exist before a test reads them.
class InputRouting : public ::testing::Test {
protected:
    void SetUp() override {
        app = test::sample_app(1280);
        // Each test sends input to a live connection, so a failed connect stops here and prints
        // the session's status text.
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
        lay_out(1280);
    }

    // Lays the window out at `width` × 800 and draws it, so the regions and hit rectangles
    // are the ones the window records. Crossing 820 puts the flap in automatic mode; `mode`
    // and `progress` then set it as a finished animation would leave it.
    void lay_out(double width, std::optional<ui::FlapMode> mode = std::nullopt,
                 std::optional<double> progress = std::nullopt) {
        m_window = {0, 0, width, 800};
        // The rectangle is applied first so the width can choose the flap's mode; `mode` and
        // `progress` then replace whatever that choice left behind.
        apply_workspace_rect(*app, m_window, m_now);
        if (mode)
            app->layout.flap.mode = *mode;
        if (progress)
            app->layout.flap.progress = *progress;
        // The draw comes after the overrides so the recorded hit rectangles match the forced flap
        // state. For example, a closed flap at progress 0 records no sidebar hits.
        frame();
    }

    // Layout (no time passes, so the flap stays) and draw.
    void frame() {
        // Reuses the same `m_now` as every earlier layout, so no animation advances between
        // frames.
        apply_workspace_rect(*app, m_window, m_now);
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        // The recorded scene and text renderer are thrown away. The draw runs only for what it
        // writes back into `app`, such as `layout.hits` and the tree's rows.
        draw_workspace(*app, scene, text, ui::Theme::light());
    }

    // The centre of display row k of the schema tree.
    ui::Point tree_row(std::size_t k, double x = 120) const {
        auto const& t = app->tree;
        // Row k sits below the header at the middle of its band. For example, with a 30-pixel
        // header and 24-pixel rows, k = 2 gives y0 + 30 + 60. The default x of 120 lands on the
        // row's label, while x = 20 hits the expander zone.
        return {t.rect.x0 + x, t.rect.y0 + t.header_height + t.row_height * (k + 0.5)};
    }

    // `value()` throws if the rectangle was never recorded, so the test fails instead of clicking
    // at an invented point.
    ui::Point centre(std::optional<ui::Rect> const& r) const { return r.value().center(); }

    void set_editor_text(std::string_view sql) { app->editor.editor().set_text(sql); }

    std::unique_ptr<DbClientApp> app;
    ui::Rect m_window;
    // Captured once and passed to every layout, so time never moves forward inside a test.
    ui::Instant m_now = ui::Clock::now();
};

// While the dialog is open, it must consume each event and leave the workspace, the held statement
// and the run counter untouched.
TEST_F(InputRouting, TheOpenDialogTakesEveryEvent) {
    struct Case {
        char const* name;
        ui::Event event;
    };
    // Built after SetUp, because the tab rectangles and tree rows come from the fixture's first
    // draw.
    Case const cases[] = {
        {"Escape", key(ui::NamedKey::Escape)},
        {"Control+n", chr("n", ctrl())},
        {"a tab click", press({app->layout.hits.tabs[1].rect.center()})},
        {"the wheel over the schema", wheel_lines(tree_row(1), -5)},
        {"a tree click", press(tree_row(1))},
        // Last: the dialog reads Enter as its Save, which adds a connection.
        {"Control+Enter", key(ui::NamedKey::Enter, ctrl())},
    };
    // The editor holds runnable text, so a Control+Enter that leaked past the dialog would have
    // something to run.
    set_editor_text("SELECT 1");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopened every round, so each case starts with the dialog open no matter what the
        // previous event did to it.
        app->dialog.open_with_defaults();
        // A held destructive statement means a leaked Enter or Escape would show up as a run or as
        // a dropped confirmation.
        test::hold(app->session, "DELETE FROM tracks");
        auto const generation = app->session.query_generation;
        auto const selected = app->session.selected_table;
        // `send` reports whether some layer took the event; the dialog is expected to take all of
        // them.
        EXPECT_TRUE(send(*app, c.event));
        // The dialog's Save connects to the new connection: the statement held for the
        // previous one is dropped, never run.
        bool const saved = std::string_view(c.name) == "Control+Enter";
        EXPECT_EQ(test::held_sql(app->session),
                  saved ? std::nullopt : std::optional<std::string>("DELETE FROM tracks"));
        // An unchanged query generation shows that no statement was started, held or otherwise.
        EXPECT_EQ(app->session.query_generation, generation);
        EXPECT_EQ(app->session.result_tab, ResultTab::Query);
        // The tree's scroll position and highlight staying at their defaults shows that the wheel
        // and the click never reached the tree.
        EXPECT_EQ(app->tree.first_row, 0u);
        EXPECT_FALSE(app->tree.highlighted.has_value());
        // Saving connects to the new connection, so the selected table may legitimately change in
        // that case only.
        if (std::string_view(c.name) != "Control+Enter") {
            EXPECT_EQ(app->session.selected_table, selected);
        }
    }
}

// Control or Command with Enter confirms a held statement before the editor's text is considered.
// A plain Enter answers the confirmation box through its focused Cancel, running nothing and
// dropping the hold.
TEST_F(InputRouting, ShortcutEnterRunsThePendingStatementElseTheEditorsText) {
    struct Case {
        char const* name;
        ui::Modifiers modifiers;
        std::optional<std::string> pending;
        std::string editor;
        std::optional<std::string> ran; // the SQL that ran, if any
        std::optional<std::string> pending_after;
    };
    // The held writes use WHERE 1 = 0 or WHERE 0, so they touch no rows and the sample database is
    // the same for every later case.
    Case const cases[] = {
        {"pending runs, not the editor", ctrl(), "UPDATE tracks SET name = name WHERE 1 = 0",
         "SELECT 1", "UPDATE tracks SET name = name WHERE 1 = 0", std::nullopt},
        {"Command works as Control",
         {.command = true},
         "UPDATE albums SET title = title WHERE 0",
         "SELECT 2",
         "UPDATE albums SET title = title WHERE 0",
         std::nullopt},
        {"the editor's safe text runs at once", ctrl(), std::nullopt, "SELECT 42 AS answer",
         "SELECT 42 AS answer", std::nullopt},
        {"the editor's destructive text waits", ctrl(), std::nullopt,
         "DELETE FROM tracks WHERE 1 = 0", std::nullopt, "DELETE FROM tracks WHERE 1 = 0"},
        {"a plain Enter presses the box's focused Cancel",
         {},
         "DELETE FROM tracks",
         "SELECT 3",
         std::nullopt,
         std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own held statement, or from none.
        test::hold(app->session, c.pending);
        set_editor_text(c.editor);
        // `result_generation` goes up once for each applied result, so a run shows as exactly +1.
        auto const results = app->session.result_generation;
        send(*app, key(ui::NamedKey::Enter, c.modifiers));
        // The sample's engine holds a write only once it answered.
        settle_and_apply(app->session);
        if (c.ran) {
            // ASSERT rather than EXPECT, so `records().back()` is only read when a run actually
            // happened.
            ASSERT_EQ(app->session.result_generation, results + 1);
            EXPECT_EQ(app->session.run_log.records().back().sql, *c.ran);
        } else {
            EXPECT_EQ(app->session.result_generation, results);
        }
        // A destructive editor statement ends up held instead of run. Every other case leaves
        // nothing held.
        EXPECT_EQ(test::held_sql(app->session), c.pending_after);
    }
}

TEST_F(InputRouting, ShortcutNOpensTheDialog) {
    EXPECT_TRUE(send(*app, chr("n", ctrl())));
    EXPECT_TRUE(app->dialog.is_open());
}

// A recorded connection row that points at index 7, which names no profile, still takes the click
// but must not switch, change the status or send a request.
TEST_F(InputRouting, AConnectionRowWhoseIndexIsGoneDoesNothing) {
    auto const rect = app->layout.hits.connection_rows[0].rect;
    // Keeps the first row's rectangle but rewrites its index, so the press hits a row whose
    // profile no longer exists.
    app->layout.hits.connection_rows = {{7, rect}};
    auto const status = app->session.status;
    EXPECT_TRUE(send(*app, press(rect.center())));
    EXPECT_EQ(app->session.active_index, 0u);
    EXPECT_EQ(app->session.status, status);
    EXPECT_EQ(app->session.worker.outstanding(), 0u);
}

// The box is bound to the connection it appeared for: the sidebar behind it takes no click,
// and a switch made elsewhere (the palette's Connect) drops the statement instead of moving it.
TEST_F(InputRouting, AHeldStatementOnlyEverRunsOnItsOwnConnection) {
    // A second connection row is needed to try clicking away from the sample connection.
    ASSERT_GE(app->layout.hits.connection_rows.size(), 2u);
    auto const sample = app->session.active_profile()->id;
    test::hold(app->session, "DELETE FROM tracks WHERE track_id = -4");
    // The sidebar row is hit, but the open confirmation box takes the click: the active profile
    // stays the sample and no request goes out.
    EXPECT_TRUE(send(*app, press(app->layout.hits.connection_rows[1].rect.center())));
    EXPECT_EQ(app->session.active_profile()->id, sample);
    EXPECT_EQ(app->session.worker.outstanding(), 0u);
    ASSERT_TRUE(app->session.pending_confirmation.has_value());
    EXPECT_EQ(app->session.pending_confirmation->connection_id, sample);
    // `rfind` with position 0 is a prefix check: the box's connection line must start with
    // "Connection: ".
    EXPECT_EQ(view::confirmation_connection_line(*app).rfind("Connection: ", 0), 0u);

    // Confirming runs the held statement, and it runs on the sample connection it was held for.
    send(*app, key(ui::NamedKey::Enter, ctrl()));
    ASSERT_TRUE(app->session.running_query.has_value());
    EXPECT_EQ(app->session.running_query->connection_id, sample);
    settle_and_apply(app->session);
    EXPECT_EQ(app->session.run_log.records().back().sql, "DELETE FROM tracks WHERE track_id = -4");

    test::hold(app->session, "DELETE FROM tracks WHERE track_id = -5");
    auto const other = app->session.profiles.at(1).id;
    // Switches through `carry_out` (the palette's Connect path) rather than the sidebar. A
    // non-empty result means the switch was accepted, and the hold is dropped at once.
    ASSERT_TRUE(app->carry_out(db_operation::Connect{other.to_string()}).has_value());
    EXPECT_FALSE(app->session.pending_confirmation.has_value());
    settle_and_apply(app->session);
    auto const generation = app->session.query_generation;
    // Confirming after the switch finds nothing to run, so the generation stays the same.
    view::confirm_pending(*app);
    EXPECT_EQ(app->session.query_generation, generation);
}

// Each Escape removes one layer, in this order: the confirmation, then the snippets menu, then an
// open sidebar in a narrow window.
TEST_F(InputRouting, EscapeDropsTheConfirmationThenClosesTheMenuThenTheNarrowSidebar) {
    test::hold(app->session, "DELETE FROM tracks");
    // The menu flag is set directly, without clicking the snippets button.
    app->input.snippets_open = true;
    // The first Escape only drops the confirmation; the menu stays open until the next one.
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Escape)));
    EXPECT_FALSE(app->session.pending_confirmation.has_value());
    EXPECT_TRUE(app->input.snippets_open);
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Escape)));
    EXPECT_FALSE(app->input.snippets_open);
    // Wide, nothing pending: the workspace leaves Escape alone.
    auto const mode = app->layout.flap.mode;
    send(*app, key(ui::NamedKey::Escape));
    EXPECT_EQ(app->layout.flap.mode, mode);

    struct Case {
        char const* name;
        ui::FlapMode mode;
        ui::FlapMode after;
    };
    // In a narrow window only an Open flap is closed by Escape. Automatic and Closed are left as
    // they are.
    Case const narrow_cases[] = {
        {"open closes", ui::FlapMode::Open, ui::FlapMode::Closed},
        {"automatic stays", ui::FlapMode::Automatic, ui::FlapMode::Automatic},
        {"closed stays", ui::FlapMode::Closed, ui::FlapMode::Closed},
    };
    // A width of 700 is below the 820 threshold. Progress 1.0 stands for a finished opening
    // animation.
    lay_out(700, ui::FlapMode::Open, 1.0);
    for (auto const& c : narrow_cases) {
        SCOPED_TRACE(c.name);
        // The mode is set without re-laying out, so only the value Escape reads changes between
        // cases.
        app->layout.flap.mode = c.mode;
        send(*app, key(ui::NamedKey::Escape));
        EXPECT_EQ(app->layout.flap.mode, c.after);
    }
}

TEST_F(InputRouting, TheWheelScrollsTheTreeOverTheSchemaAreaAndTheGridOverTheGrid) {
    // Expands every table of the first catalog under "main", so the tree grows far taller than its
    // view.
    for (auto const& t : app->session.catalog.at(0).tables)
        app->tree.expanded_relations.insert({"main", t.name});
    frame();
    // At least 10 rows beyond the view, so scrolling 3 rows down is never cut short by the bottom
    // limit.
    ASSERT_GT(app->tree.rows.size(), app->tree.visible_rows() + 10);
    // 200 rows under three headers long enough to make the grid scroll sideways.
    QueryResult result;
    // Headers 60 characters wide make the grid wider than its rectangle, so it can scroll
    // sideways.
    result.columns = {std::string(60, 'a'), std::string(60, 'b'), std::string(60, 'c')};
    result.returns_rows = true;
    for (int i = 0; i < 200; ++i)
        result.rows.push_back({std::int64_t{i}, std::string("x"), 1.5});
    app->session.query_result = result;
    // Bumping the generation lets the next frame pick up the new result in the query grid.
    ++app->session.result_generation;
    frame();
    // At least 40 pixels of sideways room, so the Shift case's 40-pixel step is not clamped.
    ASSERT_GT(max_scroll_x(app->query_grid), 40.0);
    auto const grid = app->query_grid.rect.center();

    struct Case {
        char const* name;
        ui::Event event;
        std::size_t tree_row, grid_row;
        double scroll_x;
        bool taken;
    };
    ui::WheelEvent pixels;
    // -48 pixels is two lines of 24. At 3 rows per line (the one-line case gives 3), that is the 6
    // rows the pixel case expects.
    pixels.pixel_delta = ui::Point{0, -48}; // two lines
    pixels.physical = grid;
    ui::WheelEvent sideways;
    sideways.line_delta = {-1, 0};
    sideways.physical = grid;
    // A negative delta scrolls down by 3 rows per line. Five lines up from row 0 clamp at 0. Shift
    // turns one line into 40 pixels sideways. A plain horizontal line is taken but leaves
    // `scroll_x` at 0. The toolbar takes no wheel.
    Case const cases[] = {
        {"schema area, one line down", wheel_lines(tree_row(2), -1), 3, 0, 0, true},
        {"schema area, up past the top", wheel_lines(tree_row(2), 5), 0, 0, 0, true},
        {"grid, one line down", wheel_lines(grid, -1), 0, 3, 0, true},
        {"grid, pixels", pixels, 0, 6, 0, true},
        {"grid with Shift scrolls sideways", wheel_lines(grid, -1, {.shift = true}), 0, 0, 40,
         true},
        {"grid, horizontal lines", sideways, 0, 0, 0, true},
        {"the toolbar", wheel_lines(app->layout.layout.toolbar.center(), -1), 0, 0, 0, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts scrolled to the top-left, so the expected values are absolute.
        app->tree.first_row = 0;
        app->query_grid.first_row = 0;
        app->query_grid.scroll_x = 0;
        EXPECT_EQ(send(*app, c.event), c.taken);
        EXPECT_EQ(app->tree.first_row, c.tree_row);
        EXPECT_EQ(app->query_grid.first_row, c.grid_row);
        EXPECT_EQ(app->query_grid.scroll_x, c.scroll_x);
    }
}

TEST_F(InputRouting, ADividerDragEndsOnReleaseAndOnWindowFocusLoss) {
    struct Case {
        char const* name;
        ui::Event end;
    };
    Case const cases[] = {
        {"release", release({700, 400})},
        {"focus lost", ui::WindowFocusEvent{false}},
    };
    auto const divider = app->layout.layout.divider.center();
    // The editor's height before dragging; the manual height is measured from it.
    double const start = app->layout.layout.editor.height();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The editor has focus first, so the test can see the divider press take it away.
        app->editor.editor().set_focused(true);
        EXPECT_TRUE(send(*app, press(divider)));
        EXPECT_TRUE(app->input.drag.active);
        EXPECT_TRUE(app->divider.focused());
        EXPECT_FALSE(app->editor.editor().focused());
        EXPECT_TRUE(app->pointer_drag());
        // Moving 40 pixels down switches the height to manual at start + 40. For example, 300
        // becomes 340.
        EXPECT_TRUE(send(*app, move_to({divider.x, divider.y + 40})));
        EXPECT_EQ(app->editor_height.mode, EditorHeightMode::Manual);
        EXPECT_EQ(app->editor_height.manual, start + 40);
        // Above the toolbar the height stops at 0.
        send(*app, move_to({divider.x, divider.y - 500}));
        EXPECT_EQ(app->editor_height.manual, 0);
        // Ends the drag either with a release or by the window losing focus.
        send(*app, c.end);
        EXPECT_FALSE(app->input.drag.active);
        // After the end, pointer moves no longer resize: the height stays at 0.
        send(*app, move_to({divider.x, divider.y + 90}));
        EXPECT_EQ(app->editor_height.manual, 0);
    }
}

// A secondary press opens the resize menu with focus on its first item. The menu takes arrow keys,
// yet Control+Enter still runs the editor's text and the menu stays open.
TEST_F(InputRouting, ASecondaryPressOnTheDividerOpensTheMenuWhichTakesKeysButNotShortcuts) {
    app->editor.editor().set_focused(true);
    EXPECT_TRUE(
        send(*app, press(app->layout.layout.divider.center(), ui::PointerButton::Secondary)));
    auto& menu = app->resize_menu.menu();
    ASSERT_TRUE(menu.is_open());
    EXPECT_EQ(menu.focused_item(), 0u);
    EXPECT_TRUE(app->divider.focused());
    EXPECT_FALSE(app->editor.editor().focused());
    // ArrowDown is taken and moves the menu's focus from item 0 to item 1.
    EXPECT_TRUE(send(*app, key(ui::NamedKey::ArrowDown)));
    EXPECT_EQ(menu.focused_item(), 1u);
    set_editor_text("SELECT 7");
    auto const generation = app->session.query_generation;
    // The shortcut passes the open menu and starts one query, so the query generation goes up by
    // 1.
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter, ctrl())));
    EXPECT_EQ(app->session.query_generation, generation + 1);
    EXPECT_TRUE(menu.is_open());
    // Lets the started query finish before the next steps.
    settle_and_apply(app->session);
    // A tab click closes it and takes the divider's focus.
    menu.close();
    // Reopened directly, anchored to the divider inside the main area, so the tab click below
    // meets an open menu.
    menu.open_anchored(app->layout.layout.divider, app->layout.layout.main);
    // Tab 2 is Structure. The click both closes the menu and takes focus off the divider.
    send(*app, press(app->layout.hits.tabs[2].rect.center()));
    EXPECT_FALSE(menu.is_open());
    EXPECT_FALSE(app->divider.focused());
    EXPECT_EQ(app->session.result_tab, ResultTab::Structure);
}

// Clicking the Data tab sends a row request each time, including the second click when Data is
// already shown.
TEST_F(InputRouting, TheDataTabRequestsRowsOnEveryClick) {
    ASSERT_TRUE(app->session.selected_table.has_value());
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        EXPECT_TRUE(send(*app, press(app->layout.hits.tabs[1].rect.center())));
        EXPECT_EQ(app->session.result_tab, ResultTab::Data);
        // Exactly one request is outstanding. Settling before the next click resets the count to
        // 0.
        EXPECT_EQ(app->session.worker.outstanding(), 1u);
        settle_and_apply(app->session);
    }
    EXPECT_TRUE(app->session.table_rows.has_value());
}

TEST_F(InputRouting, TreeClicksToggleOrSelectAndANarrowWindowClosesTheSidebar) {
    // `first` refers into the catalog, while `second` is a copy; both are read after the tree
    // changes.
    auto const& first = app->session.catalog.at(0).tables.at(0).name;
    auto const second = app->session.catalog.at(0).tables.at(1).name;
    // The Query tab is set first, so any tab switch caused by a column click would show.
    app->session.result_tab = ResultTab::Query;
    // The expander zone shows the columns without selecting.
    auto const before = app->session.selected_table;
    // Row 0 is the "main" schema and row 1 the first table. x = 20 hits the expander, which opens
    // the table without selecting it.
    EXPECT_TRUE(send(*app, press(tree_row(1, 20))));
    EXPECT_TRUE(app->tree.expanded_relations.contains({"main", first}));
    EXPECT_EQ(app->session.selected_table, before);
    // Redraws so the tree's rows include the first table's columns, which puts a column at row 2.
    frame();
    // A column row selects its relation, without a tab change.
    EXPECT_TRUE(send(*app, press(tree_row(2))));
    EXPECT_EQ(app->session.selected_table, (TableRef{"main", first}));
    EXPECT_EQ(app->tree.highlighted, (RelationKey{"main", first}));
    EXPECT_EQ(app->session.result_tab, ResultTab::Query);
    // Selecting sends one request to the worker.
    EXPECT_EQ(app->session.worker.outstanding(), 1u);
    settle_and_apply(app->session);
    // In the wide window, selecting leaves the sidebar open.
    EXPECT_EQ(app->layout.flap.mode, ui::FlapMode::Open);
    // The schema row folds it.
    EXPECT_TRUE(send(*app, press(tree_row(0))));
    EXPECT_FALSE(app->tree.expanded_schemas.contains("main"));
    // Restores the schema and collapses every table, so row 2 is now the second table instead of a
    // column.
    app->tree.expanded_schemas.insert("main");
    app->tree.expanded_relations.clear();

    lay_out(700, ui::FlapMode::Open, 1.0);
    EXPECT_TRUE(send(*app, press(tree_row(2))));
    EXPECT_EQ(app->session.selected_table, (TableRef{"main", second}));
    // In a narrow window, selecting a table closes the sidebar.
    EXPECT_EQ(app->layout.flap.mode, ui::FlapMode::Closed);
    settle_and_apply(app->session);
}

TEST_F(InputRouting, AHiddenSidebarTakesNoClicks) {
    // Both targets are captured while the sidebar is still shown, since closing it removes their
    // recorded hits.
    auto const row = tree_row(2);
    auto const new_connection = app->layout.hits.new_connection.value();
    // Closed at progress 0 stands for a finished closing, so the sidebar has no visible area.
    lay_out(1280, ui::FlapMode::Closed, 0.0);
    EXPECT_FALSE(app->layout.hits.new_connection.has_value());
    auto const before = app->session.selected_table;
    // The press lands where a tree row used to be; it must neither select nor highlight.
    send(*app, press(row));
    EXPECT_EQ(app->session.selected_table, before);
    EXPECT_FALSE(app->tree.highlighted.has_value());
    send(*app, press(new_connection.center()));
    EXPECT_FALSE(app->dialog.is_open());
}

TEST_F(InputRouting, TheSidebarToggleAndTheScrim) {
    struct Case {
        char const* name;
        double width;
        ui::FlapMode mode;
        bool wide_preference_open;
        ui::FlapMode after;
    };
    Case const cases[] = {
        {"wide, open", 1280, ui::FlapMode::Open, true, ui::FlapMode::Closed},
        {"wide, automatic and preferred open", 1280, ui::FlapMode::Automatic, true,
         ui::FlapMode::Closed},
        {"wide, automatic and preferred closed", 1280, ui::FlapMode::Automatic, false,
         ui::FlapMode::Open},
        {"narrow, automatic", 700, ui::FlapMode::Automatic, true, ui::FlapMode::Open},
        {"narrow, open", 700, ui::FlapMode::Open, true, ui::FlapMode::Closed},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(c.width);
        // The toggle's rectangle is set at a fixed spot just inside the main area, so every case
        // clicks the same point whatever the draw recorded.
        app->layout.hits.sidebar_toggle =
            ui::Rect{app->layout.layout.main.x0 + 10, 6, app->layout.layout.main.x0 + 36, 32};
        // Set after `lay_out`, so these values replace the ones the layout chose for that width.
        app->layout.flap.mode = c.mode;
        app->layout.flap.wide_preference_open = c.wide_preference_open;
        // In the wide automatic cases the stored preference decides: preferred open becomes
        // Closed, preferred closed becomes Open. A narrow automatic flap opens.
        EXPECT_TRUE(send(*app, press(centre(app->layout.hits.sidebar_toggle))));
        EXPECT_EQ(app->layout.flap.mode, c.after);
    }
    // A click on the scrim beside the narrow sidebar closes it.
    lay_out(700, ui::FlapMode::Open, 1.0);
    // The scrim must have area, or the press at (600, 500) would test nothing.
    ASSERT_FALSE(app->layout.layout.scrim.is_empty());
    EXPECT_TRUE(send(*app, press({600, 500})));
    EXPECT_EQ(app->layout.flap.mode, ui::FlapMode::Closed);
}

TEST_F(InputRouting, SnippetRowsInsertAtTheCaretAndOtherClicksCloseTheMenu) {
    std::string const before = "SELECT 1;\n-- keep this\nSELECT 2;";
    set_editor_text(before);
    // The caret after "SELECT 1;\n", then a selection of "-- keep this" in a second round.
    app->editor.editor().set_selection(10, 10);
    auto const button = app->layout.hits.snippets_button.value();
    EXPECT_TRUE(send(*app, press(button.center())));
    ASSERT_TRUE(app->input.snippets_open);
    frame();
    // The centre of the third menu row: 2 pixels below the button, past two 28-pixel rows, then 14
    // pixels into the third, and 20 pixels in from the button's left edge.
    ui::Point const third{button.x0 + 20, button.y1 + 2 + 28 * 2 + 14};
    EXPECT_TRUE(send(*app, press(third)));
    EXPECT_FALSE(app->input.snippets_open);
    // Index 2 is the third row, the one clicked above.
    std::string const snippet(sample_snippets[2].sql);
    // The snippet is inserted at offset 10, before "-- keep this", with nothing removed.
    EXPECT_EQ(app->editor_text(), "SELECT 1;\n" + snippet + "-- keep this\nSELECT 2;");
    // One Control+Z gives the text back exactly.
    app->editor.editor().set_focused(true);
    EXPECT_TRUE(send(*app, chr("z", ctrl())));
    EXPECT_EQ(app->editor_text(), before);
    // A selection is all a snippet replaces, and that too is one undoable edit.
    app->editor.editor().set_selection(10, 22);
    app->editor.editor().set_focused(false);
    send(*app, press(button.center()));
    frame();
    EXPECT_TRUE(send(*app, press(third)));
    // Only the selection is replaced; the newline after it stays.
    EXPECT_EQ(app->editor_text(), "SELECT 1;\n" + snippet + "\nSELECT 2;");
    app->editor.editor().set_focused(true);
    EXPECT_TRUE(send(*app, chr("z", ctrl())));
    EXPECT_EQ(app->editor_text(), before);
    app->editor.editor().set_focused(false);
    // Open again, click in the editor: the menu closes and the editor gets focus.
    send(*app, press(button.center()));
    // A point near the editor's bottom-right corner, inside its rectangle.
    send(*app, press({app->layout.layout.editor.x1 - 20, app->layout.layout.editor.y1 - 10}));
    EXPECT_FALSE(app->input.snippets_open);
    EXPECT_TRUE(app->editor.editor().focused());
    // A click on the status line takes it away again.
    send(*app, press(app->layout.layout.info_row.center()));
    EXPECT_FALSE(app->editor.editor().focused());
}

// Pointer positions arrive with a scale factor and are stored in logical pixels. Hover state
// follows the stored point and is cleared when the pointer leaves.
TEST_F(InputRouting, PointerMovesAreStoredInLogicalPixels) {
    auto const row = app->layout.hits.connection_rows[1].rect.center();
    // `move_to` is given the logical point with a scale of 2.0. The stored pointer must equal that
    // logical point, not a doubled one, or row 1 would not be found under it.
    send(*app, move_to(row, 2.0));
    EXPECT_EQ(app->input.pointer, row);
    EXPECT_EQ(app->input.hovered_row, 1u);
    EXPECT_EQ(app->tree.pointer, row);
    send(*app, move_to(centre(app->layout.hits.run_button), 2.0));
    EXPECT_TRUE(app->input.run_hovered);
    EXPECT_FALSE(app->input.hovered_row.has_value());
    // Leaving the window clears both the run button's hover and the tree's pointer.
    send(*app, ui::PointerLeft{});
    EXPECT_FALSE(app->input.run_hovered);
    EXPECT_FALSE(app->tree.pointer.has_value());
}

// With no profiles the empty state's action opens the dialog, a press elsewhere is taken by no
// layer, and Control+N still opens the dialog.
TEST(InputRoutingWithoutProfiles, TheEmptyStateOpensTheDialogAndShortcutsStillWork) {
    auto session = new_session();
    // `new_session` returns a value or an error; the error text is printed if it fails.
    ASSERT_TRUE(session) << session.error();
    auto app = build_empty_app(std::move(*session), 1280);
    ui::Rect const window{0, 0, 1280, 800};
    auto const now = ui::Clock::now();
    // The same layout-then-draw as the fixture's `frame`, with a fixed window and instant.
    auto frame = [&] {
        apply_workspace_rect(*app, window, now);
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        draw_workspace(*app, scene, text, ui::Theme::light());
    };
    frame();
    // The action button must have been drawn with an area before its centre is pressed.
    ASSERT_FALSE(app->empty_state.action_rect().is_empty());
    EXPECT_TRUE(send(*app, press(app->empty_state.action_rect().center())));
    EXPECT_TRUE(app->dialog.is_open());
    // The dialog now takes Escape.
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Escape)));
    EXPECT_FALSE(app->dialog.is_open());
    // A press beside the button goes on through the workspace, where nothing takes it.
    frame();
    // `send` returning false means no layer took the press, and the dialog stays closed.
    EXPECT_FALSE(send(*app, press({700, 700})));
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_TRUE(send(*app, chr("n", ctrl())));
    EXPECT_TRUE(app->dialog.is_open());
}

// Control+Enter runs the statement under the caret, or the selection; never the whole text
// (which SQLite would refuse as several statements).
TEST_F(InputRouting, ControlEnterRunsTheStatementUnderTheCaretOrTheSelection) {
    // Offsets: "SELECT 1 AS one;" fills 0–15, newlines are at 16 and 17, and the second statement
    // starts at 18. Offset 27 is the semicolon inside 'a;b', and 43 is the newline after "-- c".
    // Offsets 0 to 8 select "SELECT 1".
    std::string const text = "SELECT 1 AS one;\n\nSELECT 'a;b' AS two; -- c\nSELECT 3 AS three";
    struct Case {
        char const* name;
        std::size_t anchor;
        std::size_t caret;
        char const* ran;
    };
    Case const cases[] = {
        {"caret in the first", 3, 3, "SELECT 1 AS one"},
        {"caret on the blank line after it", 17, 17, "SELECT 1 AS one"},
        {"caret in the string with a semicolon", 27, 27, "SELECT 'a;b' AS two"},
        {"caret after the comment", 43, 43, "SELECT 'a;b' AS two"},
        {"caret at the end", text.size(), text.size(), "SELECT 3 AS three"},
        {"a selection runs as it is", 0, 8, "SELECT 1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        set_editor_text(text);
        app->editor.editor().set_selection(c.anchor, c.caret);
        auto const results = app->session.result_generation;
        EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter, ctrl())));
        settle_and_apply(app->session);
        ASSERT_EQ(app->session.result_generation, results + 1) << app->session.status.text();
        // The trailing semicolon and comment are not part of the SQL that ran.
        EXPECT_EQ(app->session.run_log.records().back().sql, c.ran);
        // The statement about to run is tinted for a moment.
        ASSERT_EQ(app->editor.editor().marks().size(), 1u);
        EXPECT_EQ(app->editor.editor().marks()[0].kind, ui::EditorMarkKind::Highlight);
        // Five seconds later the highlight flash has ended and no mark remains.
        app->editor.settle_flash(ui::Clock::now() + std::chrono::seconds(5));
        EXPECT_TRUE(app->editor.editor().marks().empty());
    }
}

// A failed statement under the caret marks its error in the editor's text (mapped back from
// the statement to the buffer), the status says where, and F8 puts the caret there.
TEST_F(InputRouting, AFailedStatementMarksItsErrorAndF8GoesThere) {
    std::string const text = "SELECT 1;\n\nSELECT name\n  FROM artists WHERE nope = 1;";
    set_editor_text(text);
    app->editor.editor().set_selection(14, 14);
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter, ctrl())));
    settle_and_apply(app->session);
    // Turns the failed answer into the status text and the editor's error mark.
    observe_editor_answers(*app, ui::Clock::now());
    ASSERT_EQ(app->session.status.kind(), AppStatus::Kind::Failed);
    EXPECT_EQ(app->session.status.text(), "no such column: nope (line 4, column 22)");
    std::size_t const nope = text.find("nope");
    ASSERT_EQ(app->editor.editor().marks().size(), 1u);
    EXPECT_EQ(app->editor.editor().marks()[0],
              (ui::EditorMark{nope, nope + 4, ui::EditorMarkKind::Error}));
    // Moves the caret to 0, so F8's jump to the mark can be seen.
    app->editor.editor().set_selection(0, 0);
    EXPECT_TRUE(send(*app, key(ui::NamedKey::F8)));
    EXPECT_EQ(app->editor.editor().caret(), nope);
    // An edit takes the mark away; F8 then has nowhere to go.
    app->editor.editor().insert_text(" ");
    EXPECT_TRUE(app->editor.editor().marks().empty());
    // With no mark, F8 is not taken.
    EXPECT_FALSE(send(*app, key(ui::NamedKey::F8)));
}

// Control+Shift+F lays out the statement under the caret (only while the editor has focus;
// elsewhere it filters the schema tree), and Control+Z gives the text back.
TEST_F(InputRouting, ControlShiftFFormatsTheStatementUnderTheCaret) {
    // Offset 15 lies in the second statement: "select 1;" and its newline fill 0–9, and the second
    // statement starts at 10.
    std::string const text = "select 1;\nselect name from artists where artist_id = 1;";
    set_editor_text(text);
    app->editor.editor().set_selection(15, 15);
    // With focus on the status stop, the shortcut goes to the schema tree's filter and the text is
    // left alone.
    focus_stop(*app, k_status_stop);
    send(*app, chr("F", {.control = true, .shift = true}));
    EXPECT_EQ(app->editor_text(), text);
    focus_stop(*app, k_editor_stop);
    EXPECT_TRUE(send(*app, chr("F", {.control = true, .shift = true})));
    // Only the statement under the caret is laid out; "select 1;" is unchanged.
    EXPECT_EQ(app->editor_text(), "select 1;\nSELECT name\nFROM artists\nWHERE artist_id = 1;");
    // One Control+Z restores the text as it was before formatting.
    EXPECT_TRUE(send(*app, chr("z", ctrl())));
    EXPECT_EQ(app->editor_text(), text);
}

} // namespace
} // namespace dbc::view
