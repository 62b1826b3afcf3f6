// The Data tab on the sample application with its real worker and a real SQLite table: a
// header click sorts the whole relation on the server and is forgotten with the relation; the
// filter row, the quick filter, go to row and First/Last say in the strip what is shown.

#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/workspace_draw.hpp"
#include "platform/ui/recording_scene.hpp"
#include "test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace dbc {
namespace {

// A pointer press at a physical point, with every other field of the event left at its default;
// click_header and the Clear filters click send it through send().
ui::Event press(ui::Point at) {
    ui::ButtonEvent e;
    e.physical = at;
    return e;
}

// A key press with no modifiers held.
ui::Event key(ui::NamedKey k) {
    ui::KeyEvent e;
    e.key = k;
    return e;
}

// Text input as the platform delivers typed characters, with the event's second member left
// value-initialized.
ui::Event typed(std::string text) {
    return ui::TextInputEvent{std::move(text), {}};
}

// Each test gets a fresh session in a sample application 1280 wide, attached to a test host in its
// own temporary folder, with tables t and u created through the SQL editor.
class DataTab : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        app->attach(host);
        test::frame(*app, host);
        // Values repeat so the key breaks ties, and every seventh is NULL.
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER, s TEXT)");
        // t gets 250 rows. v is (x * 37) % 23, so it stays in 0..22 and repeats (x = 1 gives 14, x
        // = 2 gives 5). Every x divisible by 7 gets NULL, which is 35 rows.
        run("INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
            "WHERE x < 250) SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE (x * 37) % 23 END, "
            "'s' || x FROM c");
        // u's rows go in as 2 then 1, so its stored order is not sorted; the sorting test relies
        // on that.
        run("CREATE TABLE u (a INTEGER, b TEXT)");
        run("INSERT INTO u VALUES (2, 'two'), (1, 'one')");
    }

    // Runs a frame and then a full layout at 1280×800, which gives data_grid and data_controls the
    // rects that clicks read. The recording scene is returned so tests can look for drawn text.
    ui::RecordingScene draw() {
        test::frame(*app, host);
        ui::LayoutTree tree;
        ui::NodeId const node = app->build_layout(tree);
        tree.compute(node, {1280.0, 800.0});
        app->apply_layout(tree, node, {0.0, 0.0});
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        app->draw(scene, text, ui::Theme::light());
        return scene;
    }

    // The worker's answers are settled and applied before returning, so assertions see the result
    // of the event. The return value tells whether any handler took the event.
    bool send(ui::Event const& event) {
        ui::EventContext ctx;
        app->handle_event(event, ctx);
        settle_and_apply(app->session);
        return ctx.handled;
    }

    // A schema-changing statement waits for a confirmation, which is given here before settling
    // again. The ASSERT inside this void helper ends only run() and not the calling test.
    void run(std::string const& sql) {
        app->run_editor_sql(sql);
        settle_and_apply(app->session);
        if (app->session.pending_confirmation) {
            view::confirm_pending(*app);
            settle_and_apply(app->session);
        }
        ASSERT_NE(app->session.status.kind(), AppStatus::Kind::Failed)
            << app->session.status.text();
    }

    // The first column of the Query tab's result for sql.
    std::vector<std::string> server(std::string const& sql) {
        // Results land in the Query tab's result, so callers set result_tab back to Data before
        // they read the strip or the rows again.
        run(sql);
        std::vector<std::string> out;
        for (auto const& row : app->session.query_result->rows)
            out.push_back(cell_display_text(row.at(0)));
        return out;
    }

    // The first column of the page of rows that the Data tab currently holds.
    std::vector<std::string> shown_ids() {
        std::vector<std::string> out;
        for (auto const& row : app->session.table_rows->rows)
            out.push_back(cell_display_text(row.at(0)));
        return out;
    }

    // Selecting the relation before switching to the Data tab and settling means table_rows must
    // exist afterwards.
    void browse(std::string const& table) {
        select_relation(app->session, "main", table);
        app->session.result_tab = ResultTab::Data;
        settle_and_apply(app->session);
        ASSERT_TRUE(app->session.table_rows);
        draw();
    }

    // Clicks the data grid's header over `column`.
    void click_header(std::size_t column) {
        // Drawing first brings the grid's rect, scroll and column widths up to date. The click
        // then lands 10 px inside the column, halfway down the header. For column 1 that is x0 −
        // scroll_x + widths[0] + 10.
        draw();
        auto const& grid = app->data_grid;
        double x = grid.rect.x0 - grid.scroll_x;
        for (std::size_t c = 0; c < column; ++c)
            x += grid.widths.at(c);
        EXPECT_TRUE(send(press({x + 10.0, grid.rect.y0 + grid.header_height * 0.5})));
        draw();
    }

    // Types into a field by semantic actions, as a screen reader would, and presses Enter.
    void submit(std::string_view field, std::string const& text) {
        // Both the value and the activation must report Handled. The rows are then settled, just
        // as Enter in the field would settle them.
        ASSERT_EQ(
            view::data_controls_semantic_action(*app, field, ui::SemanticAction::set_value(text)),
            ui::ActionResult::Handled);
        ASSERT_EQ(view::data_controls_semantic_action(*app, field, ui::SemanticAction::activate()),
                  ui::ActionResult::Handled);
        settle_and_apply(app->session);
        draw();
    }

    std::string strip() { return view::data_strip_text(app->session).value_or("(none)"); }

    test::TempFolder folder;
    test::TestApp host{folder.path()};
    std::unique_ptr<DbClientApp> app;
};

TEST_F(DataTab, HeaderClickSortsTheWholeTableOnTheServerAndIsForgottenWithTheTable) {
    browse("t");
    // The page holds 100 rows, so the strip shows rows 1–100 of the 250.
    EXPECT_EQ(strip(), "main.t   ·   rows 1–100 of 250");
    click_header(1);
    EXPECT_EQ(strip(), "main.t   ·   rows 1–100 of 250   ·   sorted by v ▲");
    auto const ascending = server("SELECT id FROM t ORDER BY v, id");
    browse("t"); // selecting the same table again keeps its sort
    EXPECT_EQ(shown_ids(), std::vector<std::string>(ascending.begin(), ascending.begin() + 100));
    auto scene = draw();
    EXPECT_NE(scene.find_text("v ▲"), nullptr);

    // A second click on the same header flips to descending. The id tie-break flips too, which is
    // why the expected order is v DESC, id DESC.
    click_header(1);
    EXPECT_EQ(strip(), "main.t   ·   rows 1–100 of 250   ·   sorted by v ▼");
    auto const descending = server("SELECT id FROM t ORDER BY v DESC, id DESC");
    app->session.result_tab = ResultTab::Data;
    EXPECT_EQ(shown_ids(), std::vector<std::string>(descending.begin(), descending.begin() + 100));

    // Walking on by key keeps the server's order; the last page ends the table.
    EXPECT_TRUE(view::page_next(app->session));
    settle_and_apply(app->session);
    EXPECT_EQ(shown_ids(),
              std::vector<std::string>(descending.begin() + 100, descending.begin() + 200));
    // The last page is the final 100 rows: 250 − 100 + 1 = 151, not 201.
    EXPECT_TRUE(page_last(app->session));
    settle_and_apply(app->session);
    EXPECT_EQ(strip(), "main.t   ·   rows 151–250 of 250   ·   sorted by v ▼");
    EXPECT_EQ(shown_ids(), std::vector<std::string>(descending.begin() + 150, descending.end()));

    // Another table starts unsorted, and the first one is unsorted when it comes back.
    browse("u");
    // The sort is forgotten both in the session's data view and in the grid's header marker.
    EXPECT_FALSE(app->session.data_view.sort);
    EXPECT_FALSE(app->data_grid.sort_column);
    EXPECT_EQ(strip(), "main.u   ·   rows 1–2 of 2");
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"2", "1"})); // stored order, not sorted
    browse("t");
    EXPECT_EQ(strip(), "main.t   ·   rows 1–100 of 250");
    // Back on t, the rows come in id order again, which shows the earlier sort was dropped.
    EXPECT_EQ(shown_ids().front(), "1");
}

TEST_F(DataTab, FirstLastPreviousAndGoToRowNumberTheRowsTheyShow) {
    browse("t");
    struct Step {
        char const* name;
        std::function<bool()> move;
        char const* strip;
        char const* first_id;
    };
    // Each step moves from where the previous one left off. Previous from 151 goes to 51, and
    // previous again stops at 1 rather than going below it. Go to row 137 starts the page there,
    // and next from it shows only 237–250. Row 9999 lands on the last row, 250.
    Step const steps[] = {
        {"last", [&] { return page_last(app->session); }, "rows 151–250 of 250", "151"},
        {"previous from the last", [&] { return view::page_previous(app->session); },
         "rows 51–150 of 250", "51"},
        {"previous again reaches the first", [&] { return view::page_previous(app->session); },
         "rows 1–100 of 250", "1"},
        {"go to row 137", [&] { return go_to_row(app->session, 137); }, "rows 137–236 of 250",
         "137"},
        {"next after it", [&] { return view::page_next(app->session); }, "rows 237–250 of 250",
         "237"},
        {"first", [&] { return page_first(app->session); }, "rows 1–100 of 250", "1"},
        {"go past the end", [&] { return go_to_row(app->session, 9999); }, "rows 250–250 of 250",
         "250"},
    };
    for (auto const& s : steps) {
        SCOPED_TRACE(s.name);
        // Every move must be accepted before its rows are settled and checked.
        EXPECT_TRUE(s.move());
        settle_and_apply(app->session);
        EXPECT_EQ(strip(), fmt::format("main.t   ·   {}", s.strip));
        EXPECT_EQ(shown_ids().front(), s.first_id);
    }
    // The four controls and the fields are buttons and text fields of the tree.
    draw();
    // The paging controls come first, then the filter controls, in the order the tree lists them.
    std::vector<std::string> ids;
    for (auto const& node : view::data_paging_access_nodes(*app))
        ids.push_back(node.id);
    for (auto const& node : view::data_controls_access_nodes(*app))
        ids.push_back(node.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"db.data.first-page", "db.data.previous-page",
                                             "db.data.next-page", "db.data.last-page",
                                             "db.data.filter", "db.data.quick-filter",
                                             "db.data.go-to-row", "db.data.clear-filters"}));
    // The Go to row field by keyboard: focus, type, Enter.
    ASSERT_TRUE(view::focus_stop(*app, view::k_data_go_to_row_id));
    send(typed("42"));
    send(key(ui::NamedKey::Enter));
    EXPECT_EQ(strip(), "main.t   ·   rows 42–141 of 250");
}

TEST_F(DataTab, FilterIsSentAsOneConditionAndAnythingElseIsRefusedWithItsReason) {
    browse("t");
    submit(view::k_data_filter_id, "v > 10 AND s <> 's12'");
    // The expected total comes from counting on the server with the same condition.
    auto const expected = server("SELECT COUNT(*) FROM t WHERE v > 10 AND s <> 's12'");
    app->session.result_tab = ResultTab::Data;
    EXPECT_EQ(strip(), fmt::format("main.t   ·   rows 1–100 of {}   ·   filtered", expected.at(0)));
    EXPECT_TRUE(app->data_controls.error.empty());

    struct Case {
        char const* name;
        char const* filter;
        char const* error;
    };
    Case const cases[] = {
        {"second statement", "1 = 1; DELETE FROM t",
         "A filter is one condition: it cannot hold “;”."},
        {"closes the parenthesis", "1 = 1) OR (1 = 1", "The filter's parentheses do not match."},
        {"comment swallows the rest", "v > 1 /* and more",
         "The filter ends inside a quoted text or a comment."},
        {"parameter", "id = ?",
         "A filter cannot hold parameters (?, $1, :name): type the value itself."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing rows_generation shows that a refused filter sends no request at all.
        auto const before = app->session.rows_generation;
        submit(view::k_data_filter_id, c.filter);
        EXPECT_EQ(app->data_controls.error, c.error);
        // Nothing was asked: the rows and the applied filter stay.
        EXPECT_EQ(app->session.rows_generation, before);
        EXPECT_EQ(app->session.data_view.filter, "v > 10 AND s <> 's12'");
        auto scene = draw();
        // The refusal is drawn as text with a ✕ in front of it.
        EXPECT_NE(scene.find_text(fmt::format("✕ {}", c.error)), nullptr);
    }
    // The count of t is still 250, so the DELETE written into the first refused filter never ran.
    EXPECT_EQ(server("SELECT COUNT(*) FROM t"), std::vector<std::string>{"250"});

    // Clear filters brings every row back.
    app->session.result_tab = ResultTab::Data;
    draw();
    // Its rect comes from the draw just above it. Pressing its centre clears both the filter and
    // the quick filter.
    EXPECT_TRUE(send(press(app->data_controls.clear_rect.center())));
    EXPECT_EQ(strip(), "main.t   ·   rows 1–100 of 250");
}

TEST_F(DataTab, QuickFilterBindsTheTypedValueOnTheCurrentColumn) {
    // These values hold quotes, comment marks and a semicolon. Because the quick filter binds the
    // value, each one matches only the row that holds exactly that text.
    run("INSERT INTO u VALUES (3, 'it''s'), (4, 'x'' OR ''1''=''1'), (5, '-- ;')");
    browse("u");
    app->data_grid.current = view::CurrentCell{0, 1}; // column b
    draw();
    struct Case {
        char const* value;
        char const* strip;
    };
    Case const cases[] = {
        {"it's", "main.u   ·   rows 1–1 of 1   ·   filtered"},
        {"x' OR '1'='1", "main.u   ·   rows 1–1 of 1   ·   filtered"},
        {"-- ;", "main.u   ·   rows 1–1 of 1   ·   filtered"},
        {"' OR 1=1 --", "main.u   ·   no rows   ·   filtered"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        // The row is left unset and the column is b, because the quick filter uses the current
        // column. It is reset before each case.
        app->data_grid.current = view::CurrentCell{std::nullopt, 1};
        submit(view::k_data_quick_filter_id, c.value);
        EXPECT_EQ(strip(), c.strip);
        // The last case matches no row, so a shown value is compared only when there is one.
        if (!app->session.table_rows->rows.empty()) {
            EXPECT_EQ(cell_display_text(app->session.table_rows->rows.at(0).at(1)), c.value);
        }
    }
    // An empty value takes the quick filter away.
    app->data_grid.current = view::CurrentCell{std::nullopt, 1};
    // With the quick filter gone, all five rows of u are shown.
    submit(view::k_data_quick_filter_id, "");
    EXPECT_EQ(strip(), "main.u   ·   rows 1–5 of 5");
}

} // namespace
} // namespace dbc
