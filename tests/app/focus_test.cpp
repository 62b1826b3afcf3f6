// The keyboard on the sample application (real worker, real sample database), with real toolkit
// keys sent through the root widget: the focus order, what each focused control does with its
// keys, where typed text and the shortcuts go, and the one accessibility node that says it is
// focused.

#include "app/responses.hpp"
#include "app/ui/accessibility.hpp"
#include "app/ui/current_cell.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/layout.hpp"
#include "doc/sample.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

namespace dbc::view {
namespace {

using test::chr;
using test::ctrl;
using test::key;
using test::send;

// Drives the sample application with real key events through send, then checks the focus chain,
// the accessibility tree and the application state after each key. The Keyboard fixture lays out
// and draws a 1280 by 800 window between steps, because focus rings, scrolled rows and
// accessibility nodes come from the last frame. collect_focused walks the accessibility tree depth
// first and gathers every node flagged focused, so tests can demand exactly one. The table-driven
// cases run in order on one app, each starting where the previous key left the focus.
// CurrentCell.MovesStopAtTheEdges checks move_cell alone on a fixed extent of 10 rows, 3 columns
// and a 4-row page.
void collect_focused(ui::a11y::AccessNode const& node, std::vector<std::string>& out) {
    if (node.flags.focused)
        out.push_back(node.id);
    for (auto const& child : node.children)
        collect_focused(child, out);
}

// Each test gets a fresh sample app; SetUp stops the test if the sample connection failed, since
// every key below relies on a connected session.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        app = test::sample_app(1280);
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
        // Drawn once before any key, so the first Tab already finds laid-out stops and rectangles.
        frame();
    }

    // Layout and draw at 1280 × 800, so the rectangles and rings are the window's.
    void frame() {
        // The layout is applied on every frame, not only in SetUp, so a new result or a switched
        // tab has its rectangles before the next key is checked.
        apply_workspace_rect(*app, {0, 0, 1280, 800}, ui::Clock::now());
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        draw_workspace(*app, scene, text, ui::Theme::light());
        last_scene = std::move(scene);
    }

    // When the chain holds no stop, (none) is returned, so a mismatch prints readably.
    std::string focused() const { return app->focus.chain.focused().value_or("(none)"); }

    // The ids of the nodes the accessibility tree marks focused.
    std::vector<std::string> focused_nodes() const {
        std::vector<std::string> out;
        // With no tree the list stays empty, which the single-node checks then report as a
        // failure.
        if (auto tree = app->accessibility())
            collect_focused(*tree, out);
        return out;
    }

    // Runs the SQL with the same Control+Enter a user presses in the editor, waits for the
    // worker's answer, and draws so the result grid is laid out.
    void run_and_wait(std::string_view sql) {
        app->editor.editor().set_text(sql);
        focus_stop(*app, k_editor_stop);
        send(*app, key(ui::NamedKey::Enter, ctrl()));
        settle_and_apply(app->session);
        frame();
        // A statement that writes waits in the box: confirm it.
        if (app->session.pending_confirmation) {
            // Control+Enter again while the box is open runs the held statement, and the second
            // settle waits for that run.
            send(*app, key(ui::NamedKey::Enter, ctrl()));
            settle_and_apply(app->session);
            frame();
        }
    }

    std::unique_ptr<DbClientApp> app;
    ui::RecordingScene last_scene;
};

TEST_F(Keyboard, TabTravelsTheWindowInItsVisibleOrder) {
    // This modifier set is reused for both Shift+Tab and Shift+F6 cases.
    ui::Modifiers const shift{.shift = true};
    struct Case {
        char const* name;
        ui::Event key;
        std::string_view stop;
        // The focused accessibility node's id, or its prefix when it ends with ':'.
        std::string_view node;
    };
    // The cases run in sequence on one app, so each key starts from the stop the previous case
    // reached; reordering or removing a row changes every later expectation. For example, six Tabs
    // from the connections reach the editor, a seventh stays and indents, and only Control+Tab
    // leaves. F6 instead jumps region by region, passing over New connection.
    Case const cases[] = {
        {"Tab from the connections", key(ui::NamedKey::Tab), k_new_connection_stop,
         "db.new-connection"},
        {"to the schema tree's row", key(ui::NamedKey::Tab), k_tree_stop, "db.schema:main"},
        {"to the selected tab", key(ui::NamedKey::Tab), k_tabs_stop, "db.tab:query"},
        {"to Run", key(ui::NamedKey::Tab), k_run_stop, "db.query.run"},
        {"to Snippets", key(ui::NamedKey::Tab), k_snippets_stop, "db.query.snippets"},
        {"to the editor", key(ui::NamedKey::Tab), k_editor_stop, "db.editor.sql"},
        {"Tab stays in the editor and indents", key(ui::NamedKey::Tab), k_editor_stop,
         "db.editor.sql"},
        {"Control+Tab leaves it", key(ui::NamedKey::Tab, ctrl()), QueryDivider::k_id, ""},
        {"to the results' current cell", key(ui::NamedKey::Tab), k_query_results_stop,
         "db.query-results.cell:"},
        {"Tab steps to the next cell", key(ui::NamedKey::Tab), k_query_results_stop,
         "db.query-results.cell:0:1"},
        {"Shift+Tab steps back", key(ui::NamedKey::Tab, shift), k_query_results_stop,
         "db.query-results.cell:0:0"},
        {"Control+Tab leaves the grid for the status", key(ui::NamedKey::Tab, ctrl()),
         k_status_stop, "db.status"},
        {"wraps to the connections", key(ui::NamedKey::Tab), k_connections_stop, "db.connection:"},
        {"Shift+Tab wraps back", key(ui::NamedKey::Tab, shift), k_status_stop, "db.status"},
        {"F6 to the next region", key(ui::NamedKey::F6), k_connections_stop, "db.connection:"},
        {"F6 skips New connection", key(ui::NamedKey::F6), k_tree_stop, "db.schema:main"},
        {"F6 on", key(ui::NamedKey::F6), k_tabs_stop, "db.tab:query"},
        {"F6 to the toolbar", key(ui::NamedKey::F6), k_run_stop, "db.query.run"},
        {"F6 to the editor", key(ui::NamedKey::F6), k_editor_stop, "db.editor.sql"},
        {"F6 leaves the editor", key(ui::NamedKey::F6), k_query_results_stop,
         "db.query-results.cell:"},
        {"Shift+F6 back to the editor region's first stop", key(ui::NamedKey::F6, shift),
         k_editor_stop, "db.editor.sql"},
        {"Shift+Tab leaves the editor too", key(ui::NamedKey::Tab, shift), k_snippets_stop,
         "db.query.snippets"},
    };
    // The results stop needs a held result to land on a cell; the sample app must open with one.
    ASSERT_TRUE(app->session.query_result.has_value());
    EXPECT_EQ(focused(), k_editor_stop) << "typing goes to the editor from the start";
    // Starting at the connections list makes the first Tab land on New connection.
    focus_stop(*app, k_connections_stop);
    // The editor's length is recorded here so that the one Tab the editor keeps can be measured
    // after all cases.
    std::size_t const length = app->editor.editor().text().size();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(send(*app, c.key));
        frame();
        EXPECT_EQ(focused(), c.stop);
        auto const nodes = focused_nodes();
        // An empty expected node marks the divider case; continue skips the single-node and
        // editor-focus checks, which do not apply there.
        if (c.node.empty()) {
            // The divider describes itself as a child widget, beside the root's tree.
            EXPECT_TRUE(nodes.empty());
            EXPECT_TRUE(app->divider.focused());
            continue;
        }
        ASSERT_EQ(nodes.size(), 1u) << "exactly one node is focused";
        // A prefix is used where the id ends in data the case does not fix, such as a profile id
        // or a cell's coordinates.
        if (c.node.ends_with(':'))
            EXPECT_TRUE(nodes[0].starts_with(c.node)) << nodes[0];
        else
            EXPECT_EQ(nodes[0], c.node);
        // The editor's own focus flag must follow the chain: it is true only at the editor stop,
        // so leaving by Control+Tab, Shift+Tab or F6 has to clear it.
        EXPECT_EQ(app->editor.editor().focused(), c.stop == k_editor_stop);
    }
    // Of all the cases, only the second Tab at the editor types, and that single indent adds four
    // characters.
    EXPECT_EQ(app->editor.editor().text().size(), length + 4) << "the Tab in the editor indented";
}

TEST_F(Keyboard, TypedTextGoesWhereTheFocusIsAndShortcutsWorkFromAnyFocus) {
    app->editor.editor().set_text("SELECT 1");
    // With the caret at the end (offset 8), the typed 0 appends, giving SELECT 10.
    app->editor.editor().set_selection(8, 8);
    EXPECT_TRUE(send(*app, chr("0")));
    EXPECT_EQ(app->editor.editor().text(), "SELECT 10");
    // From each stop that is not the editor, a typed x must not reach the editor, while
    // Control+Enter still runs the editor's text.
    for (std::string_view stop : {k_tabs_stop, k_tree_stop, k_connections_stop,
                                  k_query_results_stop, k_status_stop, k_run_stop}) {
        SCOPED_TRACE(stop);
        ASSERT_TRUE(focus_stop(*app, stop));
        send(*app, chr("x"));
        EXPECT_EQ(app->editor.editor().text(), "SELECT 10") << "nothing typed into the editor";
        auto const generation = app->session.query_generation;
        EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter, ctrl())));
        // query_generation counts run requests, so one Control+Enter raises it by exactly one;
        // pending_sql shows that it was the editor's text that ran.
        EXPECT_EQ(app->session.query_generation, generation + 1);
        EXPECT_EQ(app->session.pending_sql, "SELECT 10");
        // Each run is allowed to finish before the next stop issues its own Control+Enter.
        settle_and_apply(app->session);
        frame();
        EXPECT_EQ(focused(), stop) << "running keeps the focus";
    }
    // Control+N opens the connection dialog even from the last stop, Run.
    EXPECT_TRUE(send(*app, chr("n", ctrl())));
    EXPECT_TRUE(app->dialog.is_open());
}

TEST_F(Keyboard, ModalsTakeFocusAndGiveItBack) {
    struct Case {
        char const* name;
        std::string_view from;
        ui::Event open;
        std::string_view inside; // the stop focused while open ("" when it keeps its own)
        ui::Event close;
    };
    // DELETE FROM invoices changes data, so Control+Enter holds it for confirmation with Cancel
    // focused; Escape dismisses it, and Space presses the focused Cancel. Control+N opens the
    // dialog, and Down on the Snippets stop opens the menu.
    Case const cases[] = {
        {"the confirmation, dismissed by Escape", k_editor_stop, key(ui::NamedKey::Enter, ctrl()),
         k_confirm_cancel_id, key(ui::NamedKey::Escape)},
        {"the confirmation, its Cancel pressed", k_tree_stop, key(ui::NamedKey::Enter, ctrl()),
         k_confirm_cancel_id, key(ui::NamedKey::Space)},
        {"the connection dialog", k_query_results_stop, chr("n", ctrl()), "",
         key(ui::NamedKey::Escape)},
        {"the snippets menu", k_snippets_stop, key(ui::NamedKey::ArrowDown), k_snippets_menu_id,
         key(ui::NamedKey::Escape)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset each round, so every case starts from the same writing statement.
        app->editor.editor().set_text("DELETE FROM invoices");
        ASSERT_TRUE(focus_stop(*app, c.from));
        send(*app, c.open);
        // SQLite's own reading of the statement decides whether it waits: one worker answer.
        settle_and_apply(app->session);
        frame();
        // The generation is read after the modal opened, so the check below covers only the
        // closing key.
        auto const generation = app->session.query_generation;
        if (c.inside.empty()) {
            // An empty inside means the dialog holds focus itself, so the window's chain has no
            // stop while it is open.
            EXPECT_FALSE(app->focus.chain.focused().has_value());
        } else {
            EXPECT_EQ(focused(), c.inside);
            ASSERT_EQ(focused_nodes().size(), 1u);
        }
        send(*app, c.close);
        frame();
        // All three modals are checked closed every round, so one left open fails whichever case
        // opened it.
        EXPECT_FALSE(app->session.pending_confirmation.has_value());
        EXPECT_FALSE(app->dialog.is_open());
        EXPECT_FALSE(app->input.snippets_open);
        EXPECT_EQ(app->session.query_generation, generation) << "nothing ran";
        // Closing gives focus back to the stop the modal was opened from.
        EXPECT_EQ(focused(), c.from);
    }
}

TEST_F(Keyboard, TheConfirmationsButtonsAreChosenWithArrowsAndTab) {
    // WHERE 1 = 0 changes no rows, yet the statement still waits for confirmation; that wait is
    // what the assert below relies on.
    app->editor.editor().set_text("UPDATE tracks SET name = name WHERE 1 = 0");
    send(*app, key(ui::NamedKey::Enter, ctrl()));
    settle_and_apply(app->session);
    frame();
    ASSERT_TRUE(app->session.pending_confirmation.has_value());
    // Cancel is the button focused when the box opens.
    EXPECT_EQ(focused(), k_confirm_cancel_id);
    send(*app, key(ui::NamedKey::ArrowRight));
    EXPECT_EQ(focused(), k_confirm_run_id);
    // Tab from Run wraps to Cancel, because the box keeps the focus inside itself.
    send(*app, key(ui::NamedKey::Tab));
    EXPECT_EQ(focused(), k_confirm_cancel_id) << "Tab stays inside the box";
    // Shift+Tab from Cancel wraps back to Run, so the Enter below presses Run.
    send(*app, key(ui::NamedKey::Tab, {.shift = true}));
    auto const generation = app->session.query_generation;
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter)));
    EXPECT_EQ(app->session.query_generation, generation + 1);
    EXPECT_EQ(app->session.pending_sql, "UPDATE tracks SET name = name WHERE 1 = 0");
    // After the run starts, focus goes back to the editor, where the Control+Enter came from.
    EXPECT_EQ(focused(), k_editor_stop);
    // Lets the started run finish before the test ends.
    settle_and_apply(app->session);
}

TEST_F(Keyboard, SnippetsMenuRowsAreChosenWithArrowsAndEnter) {
    ASSERT_TRUE(focus_stop(*app, k_snippets_stop));
    send(*app, key(ui::NamedKey::Enter));
    ASSERT_TRUE(app->input.snippets_open);
    frame();
    send(*app, key(ui::NamedKey::ArrowDown));
    send(*app, key(ui::NamedKey::ArrowDown));
    send(*app, key(ui::NamedKey::ArrowUp));
    // Opened with Enter, the menu starts on row 0; Down, Down, Up leave row 1, the only node
    // focused.
    EXPECT_EQ(focused_nodes(), std::vector<std::string>{std::string(k_snippet_prefix) + "1"});
    send(*app, key(ui::NamedKey::Enter));
    EXPECT_FALSE(app->input.snippets_open);
    // Enter puts that row's SQL, the sample's second snippet, into the editor and closes the menu.
    EXPECT_EQ(app->editor.editor().text(), sample_snippets[1].sql);
    // Choosing a snippet returns focus to the Snippets button.
    EXPECT_EQ(focused(), k_snippets_stop);
}

TEST_F(Keyboard, TheTreeExpandsCollapsesClimbsAndBrowsesWithArrowsAndEnter) {
    ASSERT_TRUE(focus_stop(*app, k_tree_stop));
    // The sample catalog holds one schema, main; its first two tables are read by name so the node
    // ids below follow the data.
    ASSERT_EQ(app->session.catalog.size(), 1u);
    auto const& main = app->session.catalog.at(0);
    ASSERT_EQ(main.name, "main");
    std::string const first = main.tables.at(0).name;
    std::string const second = main.tables.at(1).name;
    struct Case {
        char const* name;
        ui::NamedKey key;
        std::string node;
        std::optional<bool> expanded; // of the focused node
    };
    // These steps run in sequence, each from the node the previous key left focused. The schema
    // starts expanded, so Left first collapses it. Right on an expanded row moves to its first
    // child, and Left on a child climbs to its parent.
    Case const cases[] = {
        {"Left collapses the schema", ui::NamedKey::ArrowLeft, "db.schema:main", false},
        {"Right expands it", ui::NamedKey::ArrowRight, "db.schema:main", true},
        {"Right again goes to its first relation", ui::NamedKey::ArrowRight,
         table_node_id("main", first), false},
        {"Right expands the relation", ui::NamedKey::ArrowRight, table_node_id("main", first),
         true},
        {"Right again to its first column", ui::NamedKey::ArrowRight,
         column_node_id("main", first, main.tables[0].columns.at(0).name), std::nullopt},
        {"Left from a column to its relation", ui::NamedKey::ArrowLeft,
         table_node_id("main", first), true},
        {"Left collapses the relation", ui::NamedKey::ArrowLeft, table_node_id("main", first),
         false},
        {"Down to the next relation", ui::NamedKey::ArrowDown, table_node_id("main", second),
         false},
        {"Left from a relation to its schema", ui::NamedKey::ArrowLeft, "db.schema:main", true},
        {"Up stops at the top", ui::NamedKey::ArrowUp, "db.schema:main", true},
        {"End to the last row", ui::NamedKey::End, table_node_id("main", main.tables.back().name),
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(send(*app, key(c.key)));
        frame();
        auto const tree = app->accessibility();
        ASSERT_TRUE(tree.has_value());
        auto const nodes = focused_nodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0], c.node);
        // A column has no expanded state, which is why its case expects nullopt.
        EXPECT_EQ(tree->find(c.node)->flags.expanded, c.expanded);
        // A focus ring is only returned when the focused row has an on-screen rectangle, so this
        // also shows the tree scrolls to the keyboard's row.
        EXPECT_TRUE(focus_ring(*app).has_value()) << "the row is on screen and ringed";
    }
    // Enter browses the relation under the keyboard, as a click does.
    send(*app, key(ui::NamedKey::Home));
    send(*app, key(ui::NamedKey::ArrowDown));
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter)));
    // Enter selects that relation the way a click does.
    ASSERT_TRUE(app->session.selected_table.has_value());
    EXPECT_EQ(app->session.selected_table->table, first);
    // Waits for the worker request that browsing the relation started.
    settle_and_apply(app->session);
}

TEST_F(Keyboard, ListsAndTabsMoveWithArrows) {
    // Down needs at least two profiles in order to move.
    ASSERT_GE(app->session.profiles.size(), 2u);
    ASSERT_TRUE(focus_stop(*app, k_connections_stop));
    send(*app, key(ui::NamedKey::ArrowDown));
    EXPECT_EQ(app->focus.connection_row, 1u);
    send(*app, key(ui::NamedKey::End));
    // Down on the last row leaves the index unchanged.
    send(*app, key(ui::NamedKey::ArrowDown)); // the last row already
    std::size_t const last = app->session.profiles.size() - 1;
    EXPECT_EQ(app->focus.connection_row, last);
    // The focused node's id names the profile by its id, not by its row index.
    EXPECT_EQ(focused_nodes(), std::vector<std::string>{
                                   "db.connection:" + app->session.profiles[last].id.to_string()});
    send(*app, key(ui::NamedKey::Home));
    EXPECT_EQ(app->focus.connection_row, 0u);

    ASSERT_TRUE(focus_stop(*app, k_tabs_stop));
    struct Case {
        ui::NamedKey key;
        ResultTab tab;
    };
    // Traced from the Query tab: Right reaches Data, then Structure, then wraps to Query; Left
    // goes back to Structure, and Home returns to Query.
    Case const cases[] = {{ui::NamedKey::ArrowRight, ResultTab::Data},
                          {ui::NamedKey::ArrowRight, ResultTab::Structure},
                          {ui::NamedKey::ArrowRight, ResultTab::Query},
                          {ui::NamedKey::ArrowLeft, ResultTab::Structure},
                          {ui::NamedKey::Home, ResultTab::Query}};
    for (auto const& c : cases) {
        EXPECT_TRUE(send(*app, key(c.key)));
        EXPECT_EQ(app->session.result_tab, c.tab);
        EXPECT_EQ(focused(), k_tabs_stop);
    }
    settle_and_apply(app->session);
}

TEST_F(Keyboard, TheGridsCurrentCellMovesScrollsIntoViewAndSortsFromTheHeader) {
    // The recursive query yields 200 rows in two columns, i counting up and back counting down,
    // which is more rows than the grid shows at once.
    run_and_wait("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                 "SELECT i, 201 - i AS back FROM n");
    ASSERT_EQ(app->session.query_result->rows.size(), 200u);
    ASSERT_TRUE(focus_stop(*app, k_query_results_stop));
    auto& grid = app->query_grid;
    // Focusing the grid puts the current cell at row 0, column 0.
    EXPECT_EQ(grid.current, (CurrentCell{0, 0}));
    // Control+End moves to the last row, 199, and keeps the column.
    send(*app, key(ui::NamedKey::End, ctrl()));
    frame();
    EXPECT_EQ(grid.current, (CurrentCell{199, 0}));
    EXPECT_GT(grid.first_row, 0u) << "scrolled to show the last row";
    EXPECT_TRUE(current_cell_rect(grid).has_value());
    // Cell ids are the zero-based row and column, so row 199 holds i = 200.
    EXPECT_EQ(focused_nodes(), std::vector<std::string>{"db.query-results.cell:199:0"});
    auto const tree = app->accessibility();
    auto const* cell = tree->find("db.query-results.cell:199:0");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role, ui::a11y::Role::TableCell);
    EXPECT_EQ(cell->label, "200");
    EXPECT_EQ(cell->hint, "i") << "the cell names its column";

    send(*app, key(ui::NamedKey::Home, ctrl()));
    send(*app, key(ui::NamedKey::ArrowRight));
    // After Control+Home and Right the cell is at row 0, column 1, and Up from the first row goes
    // onto the header.
    send(*app, key(ui::NamedKey::ArrowUp)); // onto the header
    frame();
    // Control+Home scrolled the grid back to the top.
    EXPECT_EQ(grid.first_row, 0u);
    EXPECT_EQ(focused_nodes(), std::vector<std::string>{"db.query-results.column:1"});
    // Space on a header cell sorts by its column; the following Enter on the same header flips the
    // order to descending.
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Space)));
    EXPECT_EQ(grid.sort_column, 1u);
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter)));
    EXPECT_FALSE(grid.ascending);
    // Page Down from the header lands a page of rows down.
    send(*app, key(ui::NamedKey::PageDown));
    // From the header, Page Down behaves as if the header were row -1: it lands on the last row of
    // the first visible page.
    EXPECT_EQ(grid.current.row, visible_rows(grid) - 1);
}

TEST(CurrentCell, MovesStopAtTheEdges) {
    // Rows run from 0 to 9, columns from 0 to 2, and one page is 4 rows.
    GridExtent const extent{.rows = 10, .columns = 3, .page = 4};
    auto k = [](ui::NamedKey named, ui::Modifiers mods = {}) {
        return ui::KeyEvent{
            .key = named, .character = {}, .pressed = true, .repeat = false, .modifiers = mods};
    };
    struct Case {
        char const* name;
        CurrentCell from;
        ui::KeyEvent key;
        std::optional<CurrentCell> to;
    };
    // A nullopt row stands for the header, and a nullopt result means the key is not a grid move
    // and is left to other handlers.
    Case const cases[] = {
        {"Up from the first row to the header",
         {0, 1},
         k(ui::NamedKey::ArrowUp),
         CurrentCell{std::nullopt, 1}},
        {"Up on the header stays",
         {std::nullopt, 1},
         k(ui::NamedKey::ArrowUp),
         CurrentCell{std::nullopt, 1}},
        {"Down from the header", {std::nullopt, 2}, k(ui::NamedKey::ArrowDown), CurrentCell{0, 2}},
        {"Down on the last row stays", {9, 0}, k(ui::NamedKey::ArrowDown), CurrentCell{9, 0}},
        {"Right on the last column stays", {3, 2}, k(ui::NamedKey::ArrowRight), CurrentCell{3, 2}},
        {"Left on the first column stays", {3, 0}, k(ui::NamedKey::ArrowLeft), CurrentCell{3, 0}},
        {"Home to the first column", {3, 2}, k(ui::NamedKey::Home), CurrentCell{3, 0}},
        {"End to the last column", {3, 0}, k(ui::NamedKey::End), CurrentCell{3, 2}},
        {"Control+Home to the first row",
         {7, 2},
         k(ui::NamedKey::Home, {.control = true}),
         CurrentCell{0, 2}},
        {"Control+End to the last row",
         {std::nullopt, 1},
         k(ui::NamedKey::End, {.control = true}),
         CurrentCell{9, 1}},
        {"Page Down a page", {2, 0}, k(ui::NamedKey::PageDown), CurrentCell{6, 0}},
        {"Page Down stops at the last row", {8, 0}, k(ui::NamedKey::PageDown), CurrentCell{9, 0}},
        {"Page Up stops at the first row, not the header",
         {2, 0},
         k(ui::NamedKey::PageUp),
         CurrentCell{0, 0}},
        {"a cell past the end is brought back first",
         {40, 9},
         k(ui::NamedKey::ArrowLeft),
         CurrentCell{9, 1}},
        {"Control+Page Down pages the Data tab, not the grid",
         {2, 0},
         k(ui::NamedKey::PageDown, {.control = true}),
         std::nullopt},
        {"Shift+arrows are left for selection",
         {2, 0},
         k(ui::NamedKey::ArrowDown, {.shift = true}),
         std::nullopt},
        {"Enter is not a move", {2, 0}, k(ui::NamedKey::Enter), std::nullopt},
    };
    // Each case starts from its own from cell. For example, {40, 9} is first clamped to {9, 2},
    // and Left then gives {9, 1}.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(move_cell(c.from, c.key, extent), c.to);
    }
    // A result without rows keeps the header row.
    EXPECT_EQ(move_cell({std::nullopt, 0}, k(ui::NamedKey::ArrowDown), {0, 2, 4}),
              (CurrentCell{std::nullopt, 0}));
}

} // namespace
} // namespace dbc::view
