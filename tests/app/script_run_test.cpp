// The editor's text run as a script, its results as tabs, and plans, on the sample application
// (real worker, real sample database) driven by real key events through the root widget.

#include "app/editor/script_run.hpp"
#include "app/responses.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/input.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/plan_view.hpp"
#include "app/ui/script_runner.hpp"
#include "app/ui/workspace_draw.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

namespace dbc::view {
namespace {

using test::ctrl;
using test::key;
using test::send;

ui::Modifiers ctrl_shift() {
    return {.control = true, .shift = true};
}

class ScriptRuns : public ::testing::Test {
protected:
    void SetUp() override {
        app = test::sample_app(1280);
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
        frame();
    }

    void frame() {
        apply_workspace_rect(*app, {0, 0, 1280, 800}, ui::Clock::now());
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        draw_workspace(*app, scene, text, ui::Theme::light());
    }

    // What the window's frames do after each answer, until nothing runs or waits any more.
    void settle() {
        for (int i = 0; i < 100; ++i) {
            settle_and_apply(app->session);
            advance_script(*app);
            observe_plan_answers(*app);
            observe_editor_answers(*app, ui::Clock::now());
            if (!app->session.running_query)
                break;
        }
        frame();
    }

    void run_script(std::string_view text) {
        app->editor.editor().set_text(text);
        app->editor.editor().set_selection(0, 0);
        ASSERT_TRUE(send(*app, key(ui::NamedKey::Enter, ctrl_shift())));
        settle();
    }

    std::vector<std::string> tab_labels() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < app->results.tabs.count(); ++i)
            out.push_back(app->results.tabs.label(i));
        return out;
    }

    bool ran(std::string_view sql) const {
        for (auto const& record : app->session.run_log.records())
            if (record.sql == sql)
                return true;
        return false;
    }

    std::unique_ptr<DbClientApp> app;
};

// The statements of a text with where each sits in the editor (scalar values, so text before
// them with characters of several bytes counts once per character).
TEST(ScriptStatements, EachStatementWithItsEditorPlace) {
    std::string const text = "-- été\nSELECT 'ü;' AS a;\n\n/* x; */ SELECT 2 ; ;SELECT 3";
    auto const statements = script_statements(text, EngineKind::Sqlite);
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[0].sql, "SELECT 'ü;' AS a");
    EXPECT_EQ(statements[1].sql, "SELECT 2");
    EXPECT_EQ(statements[2].sql, "SELECT 3");
    std::u32string const wide = U"-- été\nSELECT 'ü;' AS a;\n\n/* x; */ SELECT 2 ; ;SELECT 3";
    EXPECT_EQ(statements[0].begin, wide.find(U"SELECT 'ü"));
    EXPECT_EQ(statements[0].end, wide.find(U";\n\n"));
    EXPECT_EQ(statements[1].begin, wide.find(U"SELECT 2"));
    EXPECT_EQ(statements[2].begin, wide.find(U"SELECT 3"));
    EXPECT_EQ(statements[2].end, wide.size());
    EXPECT_TRUE(script_statements("  -- nothing\n ; ", EngineKind::Postgres).empty());
}

// A failing third statement stops the script there: the status names it and where its error
// is in the editor's text, the first two results stay as tabs, and the fourth never runs.
TEST_F(ScriptRuns, AFailingThirdStatementStopsTheScriptAndKeepsTheFirstTwoResults) {
    std::string const text = "SELECT 1 AS one;\n"
                             "SELECT name FROM artists ORDER BY artist_id LIMIT 3;\n"
                             "SELECT name\n  FROM artists WHERE nope = 1;\n"
                             "SELECT 4 AS four;";
    run_script(text);
    EXPECT_FALSE(script_running(*app));
    ASSERT_EQ(app->session.status.kind(), AppStatus::Kind::Failed);
    EXPECT_EQ(app->session.status.text(),
              "Statement 3 of 4: no such column: nope (line 4, column 22)");
    EXPECT_EQ(tab_labels(), (std::vector<std::string>{"Result 1 · 1 rows", "Result 2 · 3 rows"}));
    ASSERT_EQ(app->results.tabs.shown(), std::optional<std::size_t>(1));
    ASSERT_TRUE(app->session.query_result);
    EXPECT_EQ(app->session.query_result->rows.size(), 3u);
    EXPECT_FALSE(ran("SELECT 4 AS four"));
    // The error is marked where it is in the buffer, not in the statement alone.
    std::size_t const nope = text.find("nope");
    ASSERT_EQ(app->editor.editor().marks().size(), 1u);
    EXPECT_EQ(app->editor.editor().marks()[0],
              (ui::EditorMark{nope, nope + 4, ui::EditorMarkKind::Error}));
    // The first result is there to see again.
    focus_stop(*app, k_query_results_stop);
    EXPECT_TRUE(send(*app, key(ui::NamedKey::PageUp, ctrl())));
    EXPECT_EQ(app->results.tabs.shown(), std::optional<std::size_t>(0));
    EXPECT_EQ(app->session.query_result->columns, (std::vector<std::string>{"one"}));
}

// A destructive statement inside a script asks before it runs, like one run alone: declining
// stops the script there, confirming runs it and goes on.
TEST_F(ScriptRuns, ADestructiveStatementAsksAndDecliningStopsTheScript) {
    std::string const text = "SELECT count(*) AS n FROM artists;\n"
                             "DELETE FROM artists WHERE name = 'nobody at all';\n"
                             "SELECT 3 AS three;";
    struct Case {
        char const* name;
        bool confirm;
        std::vector<std::string> tabs;
        bool third_ran;
    };
    Case const cases[] = {
        {"declined", false, {"Result 1 · 1 rows"}, false},
        {"confirmed",
         true,
         {"Result 1 · 1 rows", "Result 2 · 0 rows affected", "Result 3 · 1 rows"},
         true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        app->session.run_log = RunLog{};
        run_script(text);
        ASSERT_TRUE(script_running(*app));
        ASSERT_TRUE(app->session.pending_confirmation);
        EXPECT_EQ(app->session.pending_confirmation->sql,
                  "DELETE FROM artists WHERE name = 'nobody at all'");
        if (c.confirm) {
            EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter, ctrl())));
        } else {
            EXPECT_TRUE(send(*app, key(ui::NamedKey::Escape)));
        }
        settle();
        EXPECT_FALSE(script_running(*app));
        EXPECT_EQ(tab_labels(), c.tabs);
        EXPECT_EQ(ran("DELETE FROM artists WHERE name = 'nobody at all'"), c.confirm);
        EXPECT_EQ(ran("SELECT 3 AS three"), c.third_ran);
        if (!c.confirm) {
            EXPECT_EQ(app->session.status.text(), "Script stopped at statement 2 of 3");
        }
        // With one result, no strip: the single-result look.
        EXPECT_EQ(result_tabs_access(*app).has_value(), c.tabs.size() > 1);
    }
}

// Each tab keeps its own result and grid (the sort stays with its tab); the keys and the
// accessible page tabs switch them; a single statement run afterwards stands alone again.
TEST_F(ScriptRuns, ResultTabsKeepTheirOwnGridAndGiveWayToASingleResult) {
    run_script("SELECT name FROM artists ORDER BY artist_id LIMIT 4;\n"
               "SELECT title, album_id FROM albums ORDER BY album_id LIMIT 2;\n"
               "SELECT 7 AS seven;");
    ASSERT_EQ(app->results.tabs.count(), 3u);
    EXPECT_EQ(app->session.status.kind(), AppStatus::Kind::Done);
    focus_stop(*app, k_query_results_stop);
    ASSERT_TRUE(send(*app, test::chr("1", {.alt = true})));
    ASSERT_EQ(app->results.tabs.shown(), std::optional<std::size_t>(0));
    frame();
    sort_grid_by(app->query_grid, *app->session.query_result, 0);
    sort_grid_by(app->query_grid, *app->session.query_result, 0); // descending
    ASSERT_EQ(app->query_grid.sort_column, std::optional<std::size_t>(0));
    std::size_t const top = app->query_grid.order.front();

    struct Step {
        char const* name;
        ui::Event event;
        std::size_t shown;
    };
    Step const steps[] = {
        {"Control+Page Down", key(ui::NamedKey::PageDown, ctrl()), 1},
        {"Control+Page Down again", key(ui::NamedKey::PageDown, ctrl()), 2},
        {"Control+Page Down wraps", key(ui::NamedKey::PageDown, ctrl()), 0},
        {"Control+Page Up wraps", key(ui::NamedKey::PageUp, ctrl()), 2},
        {"Alt+2", test::chr("2", {.alt = true}), 1},
        {"Alt+9 is the last", test::chr("9", {.alt = true}), 2},
    };
    for (auto const& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(send(*app, s.event));
        frame();
        EXPECT_EQ(app->results.tabs.shown(), std::optional<std::size_t>(s.shown));
    }
    // The page tabs, and activating the first brings its sorted grid back as it was.
    auto const tabs = result_tabs_access(*app);
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->role, ui::a11y::Role::TabList);
    ASSERT_EQ(tabs->children.size(), 3u);
    EXPECT_EQ(tabs->children[2].label, "Result 3 · 1 rows");
    EXPECT_TRUE(tabs->children[2].flags.selected);
    EXPECT_EQ(app->semantic_action(tabs->children[0].id, ui::SemanticAction{}),
              ui::ActionResult::Handled);
    frame();
    EXPECT_EQ(app->results.tabs.shown(), std::optional<std::size_t>(0));
    EXPECT_EQ(app->query_grid.sort_column, std::optional<std::size_t>(0));
    EXPECT_FALSE(app->query_grid.ascending);
    EXPECT_EQ(app->query_grid.order.front(), top);
    EXPECT_EQ(app->session.query_result->rows.size(), 4u);

    // One statement: one result, no tabs.
    app->editor.editor().set_text("SELECT 42 AS answer");
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter, ctrl())));
    settle();
    EXPECT_EQ(app->results.tabs.count(), 0u);
    EXPECT_FALSE(result_tabs_access(*app).has_value());
    EXPECT_EQ(app->session.query_result->columns, (std::vector<std::string>{"answer"}));
}

// Control+E shows the plan of the statement under the caret as an accessible tree in place of
// the grid; what has no plan is refused without running anything.
TEST_F(ScriptRuns, ControlEShowsThePlanOfTheStatementUnderTheCaret) {
    std::string const text = "CREATE TABLE never_made (a int);\n"
                             "SELECT a.name, t.title FROM artists a JOIN albums t "
                             "ON t.artist_id = a.artist_id ORDER BY t.title;";
    app->editor.editor().set_text(text);
    app->editor.editor().set_selection(3, 3);
    EXPECT_TRUE(send(*app, test::chr("e", ctrl())));
    EXPECT_EQ(app->session.status.text(), k_not_explainable_message);
    EXPECT_FALSE(app->session.running_query);

    app->editor.editor().set_selection(text.size(), text.size());
    EXPECT_TRUE(send(*app, test::chr("e", ctrl())));
    settle();
    ASSERT_TRUE(plan_shown(*app)) << app->session.status.text();
    auto const tree = plan_access(*app);
    EXPECT_EQ(tree.role, ui::a11y::Role::Tree);
    ASSERT_GE(tree.children.size(), 2u);
    // Both relations are read, by a scan or a search, whichever order SQLite picks.
    bool artists = false;
    bool albums = false;
    for (auto const& item : tree.children) {
        EXPECT_EQ(item.role, ui::a11y::Role::TreeItem);
        bool const reads =
            item.label.starts_with("SCAN on ") || item.label.starts_with("SEARCH on ");
        artists = artists || (reads && item.label.find(" on a ") != std::string::npos);
        albums = albums || (reads && item.label.find(" on t") != std::string::npos);
    }
    EXPECT_TRUE(artists && albums) << tree.children[0].label;
    // The plan takes the results' focus stop, and the arrows walk its steps.
    ASSERT_TRUE(focus_stop(*app, k_plan_stop));
    EXPECT_TRUE(send(*app, key(ui::NamedKey::End)));
    EXPECT_EQ(app->results.plan.cursor, tree.children.size() - 1);
    EXPECT_TRUE(send(*app, key(ui::NamedKey::ArrowUp)));
    EXPECT_EQ(app->results.plan.cursor, tree.children.size() - 2);
    // Nothing was created.
    EXPECT_FALSE(ran("CREATE TABLE never_made (a int)"));
}

// Long plan lines wrap and nothing is cut: the lines hold every character of the text, each
// fits the width, and a word wider than the line is broken inside.
TEST(PlanText, LongLinesWrapWithoutCutting) {
    ui::FixedTextRenderer text; // 0.6 × points per character
    struct Case {
        char const* name;
        std::string paragraph;
        double width;
    };
    Case const cases[] = {
        {"fits", "Seq Scan on t", 500.0},
        {"breaks at spaces", "Seq Scan on artists · 100 rows estimated · Filter: (a > 1)", 90.0},
        {"a word wider than the line", "Filter: " + std::string(80, 'x') + " end", 60.0},
        {"wide characters", "Index Cond: (név = 'ÁÉÍÓÖŐÚÜŰ') · tökéletes", 40.0},
        {"narrower than one character", "abc", 1.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const lines = wrap_plan_text(text, c.paragraph, 10.0f, c.width);
        ASSERT_FALSE(lines.empty());
        std::string joined;
        for (auto const& line : lines) {
            if (line.size() > 3) { // one character always goes on a line of its own
                EXPECT_LE(text.measure(line, 10.0f).width, c.width) << line;
            }
            EXPECT_EQ(line.find("…"), std::string::npos);
            joined += line;
        }
        std::string expected = c.paragraph;
        std::erase(expected, ' ');
        std::erase(joined, ' ');
        EXPECT_EQ(joined, expected);
    }
}

} // namespace
} // namespace dbc::view
