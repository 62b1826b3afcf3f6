// Cancelling the running query from the window (the toolbar's Cancel and Control+Period) and
// paging through a relation on the Data tab, on the sample application with its real worker.

#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/query_cancel.hpp"
#include "app/ui/workspace_draw.hpp"
#include "platform/ui/recording_scene.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dbc {
namespace {

// The recursive CTE has no stopping condition, so count(*) never finishes and the statement keeps
// running until it is cancelled.
constexpr char const* k_endless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

// Builds a key event for a named key with only the control modifier set; the paging tests send
// PageDown and PageUp through it.
ui::Event ctrl_key(ui::NamedKey k) {
    ui::KeyEvent e;
    e.key = k;
    e.modifiers.control = true;
    return e;
}

// Builds a character key event with control held; the cancel test sends "." through it as
// Control+Period.
ui::Event ctrl_char(std::string c) {
    ui::KeyEvent e;
    e.character = std::move(c);
    e.modifiers.control = true;
    return e;
}

// Builds a button event at a physical point; callers aim at the center of a hit rectangle recorded
// by the most recent draw().
ui::Event press(ui::Point at) {
    ui::ButtonEvent e;
    e.physical = at;
    return e;
}

// Each test gets a fresh sample application, 1280 wide, attached to a test host that lives in its
// own temporary folder.
class WindowExtras : public ::testing::Test {
protected:
    // A failed assertion here ends SetUp, and gtest then skips the test body; the closing frame
    // lets the app settle once before the test starts.
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        app->attach(host);
        test::frame(*app, host);
    }

    // Lays out and draws one frame, which records the hit rectangles.
    ui::RecordingScene draw() {
        test::frame(*app, host);
        // The layout is rebuilt at a fixed 1280 by 800 from the origin on every call, so
        // layout.hits only reflects the session after draw() runs again.
        ui::LayoutTree tree;
        ui::NodeId const node = app->build_layout(tree);
        tree.compute(node, {1280.0, 800.0});
        app->apply_layout(tree, node, {0.0, 0.0});
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        app->draw(scene, text, ui::Theme::light());
        return scene;
    }

    // Reports whether the app marked the event handled; the tests use this to tell whether a
    // shortcut was taken at all.
    bool send(ui::Event const& event) {
        ui::EventContext ctx;
        app->handle_event(event, ctx);
        return ctx.handled;
    }

    // Polls once a millisecond, at most 5000 times (about five seconds), until the worker's cancel
    // slot names the running query's key. A timeout returns quietly, and the later expectations
    // then fail.
    void wait_until_executing() {
        auto const key = app->session.running_query;
        ASSERT_TRUE(key);
        for (int i = 0; i < 5000 && app->session.worker.cancel_slot().current() != *key; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Runs the test's own setup, confirming it when the check holds it.
    void run(std::string const& sql) {
        app->run_editor_sql(sql);
        settle_and_apply(app->session);
        // Some statements stop for confirmation; confirming and settling again lets the confirmed
        // statement finish before the status is checked.
        if (app->session.pending_confirmation) {
            view::confirm_pending(*app);
            settle_and_apply(app->session);
        }
        ASSERT_NE(app->session.status.kind(), AppStatus::Kind::Failed)
            << app->session.status.text();
    }

    // The relation is looked up in schema main; switching to the Data tab before settling makes
    // the session load its rows.
    void browse(std::string const& table) {
        select_relation(app->session, "main", table);
        app->session.result_tab = ResultTab::Data;
        settle_and_apply(app->session);
        ASSERT_TRUE(app->session.table_rows);
    }

    // Stands in "(none)" when there is no strip, so a failed comparison prints a readable value.
    std::string strip() { return view::data_strip_text(app->session).value_or("(none)"); }

    // Members are built in declaration order, so folder must precede host, which takes its path.
    test::TempFolder folder;
    test::TestApp host{folder.path()};
    // Declared last, so it is destroyed first, before the host it is attached to.
    std::unique_ptr<DbClientApp> app;
};

TEST_F(WindowExtras, TheToolbarCancelAppearsOnlyWhileAQueryRunsAndCancelsIt) {
    auto scene = draw();
    EXPECT_EQ(scene.find_text(view::k_cancel_query_label), nullptr);
    EXPECT_FALSE(app->layout.hits.cancel_button);
    EXPECT_FALSE(view::query_cancel_access_node(*app));

    // Starting the endless statement is enough for the toolbar to show Cancel, placed to the right
    // of the snippets button.
    app->run_editor_sql(k_endless);
    scene = draw();
    ASSERT_TRUE(app->layout.hits.cancel_button);
    ASSERT_TRUE(app->layout.hits.snippets_button);
    EXPECT_GT(app->layout.hits.cancel_button->x0, app->layout.hits.snippets_button->x1);
    EXPECT_NE(scene.find_text(view::k_cancel_query_label), nullptr);
    auto const node = view::query_cancel_access_node(*app);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id, "db.query.cancel");
    EXPECT_EQ(node->label, "Cancel query");

    // The press only goes out once the worker is executing this query.
    wait_until_executing();
    EXPECT_TRUE(send(press(app->layout.hits.cancel_button->center())));
    EXPECT_EQ(app->session.status.text(), "Cancelling query…");
    // A cancelled run must leave the last completed result in place, so it is captured before
    // settling.
    auto const before = app->session.query_result;
    settle_and_apply(app->session);
    EXPECT_FALSE(app->session.running_query);
    EXPECT_EQ(app->session.query_result, before); // the previous result stays
    // Redraws so that layout.hits reflects the idle session.
    draw();
    EXPECT_FALSE(app->layout.hits.cancel_button);
}

TEST_F(WindowExtras, ControlPeriodCancelsTheRunningQuery) {
    // With no query running, the shortcut is left unhandled.
    EXPECT_FALSE(send(ctrl_char("."))); // nothing runs: not taken
    app->run_editor_sql(k_endless);
    wait_until_executing();
    EXPECT_TRUE(send(ctrl_char(".")));
    EXPECT_EQ(app->session.status.text(), "Cancelling query…");
    settle_and_apply(app->session);
    EXPECT_FALSE(app->session.running_query);
    // The accessible button does the same.
    app->run_editor_sql(k_endless);
    wait_until_executing();
    EXPECT_EQ(
        view::query_cancel_semantic_action(*app, "db.query.cancel", ui::SemanticAction::activate()),
        ui::ActionResult::Handled);
    settle_and_apply(app->session);
    EXPECT_FALSE(app->session.running_query);
}

// With 100 rows per page, offsets 0, 100 and 200 show rows 1–100, 101–200 and 201–250.
TEST_F(WindowExtras, PagesThroughA250RowTable) {
    run("CREATE TABLE t250 AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
        "WHERE x < 250) SELECT x FROM c");
    browse("t250");
    EXPECT_EQ(strip(), "main.t250   ·   rows 1–100 of 250");
    auto paging = view::data_paging(app->session);
    ASSERT_TRUE(paging);
    EXPECT_FALSE(paging->previous);
    EXPECT_TRUE(paging->next);

    // The controls at the right end of the strip, by mouse.
    auto scene = draw();
    ASSERT_TRUE(app->layout.hits.next_page);
    ASSERT_TRUE(app->layout.hits.previous_page);
    EXPECT_LT(app->layout.hits.previous_page->x1, app->layout.hits.next_page->x0);
    EXPECT_NE(scene.find_text(view::k_next_page_label), nullptr);
    EXPECT_TRUE(send(press(app->layout.hits.next_page->center())));
    settle_and_apply(app->session);
    EXPECT_EQ(strip(), "main.t250   ·   rows 101–200 of 250");
    // The first cell of the second page holds x = 101.
    EXPECT_EQ(std::get<std::int64_t>(app->session.table_rows->rows.at(0).at(0)), 101);

    // And by keyboard.
    EXPECT_TRUE(send(ctrl_key(ui::NamedKey::PageDown)));
    settle_and_apply(app->session);
    EXPECT_EQ(strip(), "main.t250   ·   rows 201–250 of 250");
    EXPECT_FALSE(view::data_paging(app->session)->next);
    // On the last page page_next refuses, and the offset stays at 200.
    EXPECT_FALSE(view::page_next(app->session)); // never past the last page
    EXPECT_EQ(app->session.page_offset, 200u);

    EXPECT_TRUE(send(ctrl_key(ui::NamedKey::PageUp)));
    settle_and_apply(app->session);
    EXPECT_EQ(strip(), "main.t250   ·   rows 101–200 of 250");
    EXPECT_TRUE(view::page_previous(app->session));
    settle_and_apply(app->session);
    EXPECT_EQ(app->session.page_offset, 0u);
    EXPECT_FALSE(view::page_previous(app->session)); // never below 0

    // Nodes 1 and 2 are the previous and next controls; at offset 0 only previous is disabled.
    auto const nodes = view::data_paging_access_nodes(*app);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1].id, "db.data.previous-page");
    EXPECT_TRUE(nodes[1].flags.disabled);
    EXPECT_EQ(nodes[2].id, "db.data.next-page");
    EXPECT_FALSE(nodes[2].flags.disabled);
    EXPECT_EQ(view::data_paging_semantic_action(*app, "db.data.next-page",
                                                ui::SemanticAction::activate()),
              ui::ActionResult::Handled);
    settle_and_apply(app->session);
    EXPECT_EQ(app->session.page_offset, 100u);

    // Selecting the relation again starts from its first page.
    browse("t250");
    EXPECT_EQ(app->session.page_offset, 0u);
    EXPECT_EQ(strip(), "main.t250   ·   rows 1–100 of 250");
}

// A view's strip shows no total, so next is offered only while the current page is full.
TEST_F(WindowExtras, PagesThroughAViewWithoutACountWhilePagesAreFull) {
    run("CREATE TABLE t250 AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
        "WHERE x < 250) SELECT x FROM c");
    run("CREATE VIEW v250 AS SELECT x FROM t250");
    browse("v250");
    // A view's rows are read-only, and the strip says why.
    EXPECT_EQ(strip(), "main.v250   ·   rows 1–100   ·   read-only: view");
    EXPECT_TRUE(view::page_next(app->session));
    settle_and_apply(app->session);
    // After two steps the offset is 200, and the page holds rows 201–250 (50 rows, fewer than
    // 100).
    EXPECT_TRUE(view::page_next(app->session));
    settle_and_apply(app->session);
    EXPECT_EQ(strip(), "main.v250   ·   rows 201–250   ·   read-only: view");
    // The page is not full: no further page is offered.
    EXPECT_FALSE(view::data_paging(app->session)->next);
    // The expectation holds whether or not PageDown is taken, as long as the offset does not move.
    EXPECT_FALSE(send(ctrl_key(ui::NamedKey::PageDown)) && app->session.page_offset != 200u);
    EXPECT_EQ(app->session.page_offset, 200u);
}

// Paging shortcuts are ignored on the Query tab; the return value of send is deliberately not
// checked.
TEST_F(WindowExtras, PagingKeysBelongToTheDataTab) {
    run("CREATE TABLE t250 AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
        "WHERE x < 250) SELECT x FROM c");
    browse("t250");
    app->session.result_tab = ResultTab::Query;
    // Only the offset matters here: it must stay at 0.
    send(ctrl_key(ui::NamedKey::PageDown));
    EXPECT_EQ(app->session.page_offset, 0u);
}

} // namespace
} // namespace dbc
