// Query tabs on the real window state and a real workspace folder: tabs that survive a restart,
// each tab's own results and held statement, two windows on one folder with their own current
// tab and a teammate's edit merged into a shown tab, and a folder written before tabs existed.

#include "app/responses.hpp"
#include "app/ui/accessibility.hpp"
#include "doc/query_tabs_document.hpp"
#include "doc/workspace_document.hpp"
#include "test_app.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dbc {
namespace {

ui::Modifiers ctrl_shift() {
    return {.control = true, .shift = true};
}

// One window on a workspace folder: its toolkit application object and the sample window.
struct Window {
    explicit Window(std::filesystem::path const& folder) : host(folder) {
        auto session = new_session();
        EXPECT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        app->keyring = KeyringPasswords(nullptr);
        app->attach(host);
        app->layout.layout.window = {0, 0, 1280, 800};
        frame();
    }

    // One frame; what it wrote reaches the folder before the next window reads it.
    void frame() {
        test::frame(*app, host);
        auto flushed = host.stored().flush();
        ASSERT_TRUE(flushed) << flushed.error();
    }
    // What another window wrote reaches this one (the folder watch does this in the window).
    void merge() {
        auto merged = host.stored().refresh();
        ASSERT_TRUE(merged) << merged.error();
        frame();
    }
    bool send(ui::Event const& event) {
        bool const taken = test::send(*app, event);
        frame();
        return taken;
    }
    // Frames until the worker has answered what runs (as the window's frame loop does).
    void settle() {
        for (int i = 0; i < 500; ++i) {
            frame();
            if (!app->session.running_query && !app->results.script &&
                app->session.worker.outstanding() == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the worker did not answer";
    }
    void run(std::string const& sql) {
        app->editor.editor().set_text(sql);
        frame();
        send(test::key(ui::NamedKey::Enter, test::ctrl()));
        settle();
    }
    std::vector<std::string> tab_names() const {
        std::vector<std::string> names;
        for (auto const& tab : app->query_tabs.tabs())
            names.push_back(tab.name);
        return names;
    }
    std::string current_name() const {
        return app->query_tabs.entry(app->query_tabs.current())->name;
    }
    std::vector<std::string> result_columns() const {
        std::vector<std::string> names;
        if (app->session.query_result)
            for (auto const& column : app->session.query_result->columns)
                names.push_back(column);
        return names;
    }

    test::TestApp host;
    std::unique_ptr<DbClientApp> app;
};

class QueryTabs : public ::testing::Test {
protected:
    test::TempFolder folder;
};

TEST_F(QueryTabs, OpenedRenamedAndMovedTabsSurviveARestart) {
    std::string first_text;
    {
        Window w(folder.path());
        first_text = w.app->editor.editor().text();
        EXPECT_FALSE(first_text.empty()) << "the sample's query is in the first tab";
        EXPECT_FALSE(w.app->query_tabs.strip_shown());
        ASSERT_TRUE(w.send(test::chr("t", test::ctrl())));
        EXPECT_EQ(w.tab_names(), (std::vector<std::string>{"Query 1", "Query 2"}));
        EXPECT_EQ(w.current_name(), "Query 2");
        EXPECT_EQ(w.app->editor.editor().text(), "");
        EXPECT_TRUE(w.app->editor.editor().focused());
        for (char const* c : {"S", "E", "L", "E", "C", "T", " ", "2", ";"})
            w.send(test::chr(c));
        EXPECT_EQ(w.app->editor_text(), "SELECT 2;");
        ASSERT_TRUE(w.app->carry_out(db_operation::QueryTab{"rename", "  Totals "}));
        ASSERT_TRUE(w.send(test::key(ui::NamedKey::PageUp, ctrl_shift())));
        w.frame();
        EXPECT_EQ(w.tab_names(), (std::vector<std::string>{"Totals", "Query 1"}));
        // An empty name is refused.
        EXPECT_FALSE(w.app->carry_out(db_operation::QueryTab{"rename", "  "}));
        // The first tab's text is still where every build reads it.
        EXPECT_EQ(read_editor_text(w.host.doc()), first_text);
    }
    Window again(folder.path());
    EXPECT_EQ(again.tab_names(), (std::vector<std::string>{"Totals", "Query 1"}));
    EXPECT_EQ(again.current_name(), "Query 1");
    EXPECT_EQ(again.app->editor.editor().text(), first_text);
    ASSERT_TRUE(again.send(test::key(ui::NamedKey::Tab, test::ctrl())));
    EXPECT_EQ(again.current_name(), "Totals");
    EXPECT_EQ(again.app->editor.editor().text(), "SELECT 2;");
    // Closing shows the neighbour and the closed tab stays closed after a restart.
    ASSERT_TRUE(again.send(test::chr("w", test::ctrl())));
    EXPECT_EQ(again.tab_names(), std::vector<std::string>{"Query 1"});
    EXPECT_EQ(again.app->editor.editor().text(), first_text);
    ASSERT_TRUE(again.send(test::chr("w", test::ctrl())));
    EXPECT_EQ(again.app->session.status.text(), "The last query tab stays open");
}

TEST_F(QueryTabs, EachTabKeepsItsOwnResultsAndHeldStatement) {
    Window w(folder.path());
    w.run("SELECT 1 AS first_tab");
    ASSERT_EQ(w.result_columns(), std::vector<std::string>{"first_tab"});
    w.send(test::chr("t", test::ctrl()));
    EXPECT_FALSE(w.app->session.query_result) << "a new tab has no result yet";
    w.run("SELECT 2 AS second_a, 3 AS second_b");
    ASSERT_EQ(w.result_columns(), (std::vector<std::string>{"second_a", "second_b"}));
    w.app->editor.editor().set_text("DELETE FROM albums");
    w.send(test::key(ui::NamedKey::Enter, test::ctrl()));
    w.settle(); // SQLite's own check answers from the worker
    ASSERT_TRUE(w.app->session.pending_confirmation)
        << "the delete waits for confirmation: " << w.app->session.status.text();

    w.send(test::key(ui::NamedKey::Tab, ctrl_shift()));
    EXPECT_EQ(w.current_name(), "Query 1");
    EXPECT_EQ(w.result_columns(), std::vector<std::string>{"first_tab"});
    EXPECT_FALSE(w.app->session.pending_confirmation) << "the held statement is the other tab's";

    // A statement still running when its tab is left lands in its own tab.
    w.app->editor.editor().set_text("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                    "FROM n WHERE i < 3000000) SELECT count(*) AS counted FROM n");
    w.frame();
    w.send(test::key(ui::NamedKey::Enter, test::ctrl()));
    w.send(test::key(ui::NamedKey::Tab, test::ctrl()));
    EXPECT_EQ(w.current_name(), "Query 2");
    w.settle();
    EXPECT_EQ(w.result_columns(), (std::vector<std::string>{"second_a", "second_b"}));
    EXPECT_TRUE(w.app->session.pending_confirmation);
    w.send(test::key(ui::NamedKey::Tab, test::ctrl()));
    EXPECT_EQ(w.result_columns(), std::vector<std::string>{"counted"});
}

// A folder whose first tab holds `text`, as a window left it.
void seed_first_tab(std::filesystem::path const& folder, std::string_view text) {
    auto stored = open_workspace_document(folder);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(replace_editor_text((*stored)->document(), text));
    ASSERT_TRUE((*stored)->document().commit());
}

TEST_F(QueryTabs, TwoWindowsOnOneFolderEachKeepTheirOwnCurrentTab) {
    std::string const first_text = "SELECT 1 AS shared;";
    seed_first_tab(folder.path(), first_text);
    Window a(folder.path());
    Window b(folder.path());
    ASSERT_EQ(a.app->editor.editor().text(), first_text);
    a.send(test::chr("t", test::ctrl()));
    a.app->editor.editor().set_text("SELECT 'from a';");
    a.frame();
    b.merge();
    EXPECT_EQ(b.tab_names(), (std::vector<std::string>{"Query 1", "Query 2"}));
    EXPECT_EQ(b.current_name(), "Query 1") << "the other window's choice is not this one's";
    EXPECT_EQ(b.app->editor.editor().text(), first_text);

    // B shows the same tab and types into it; A, showing it, sees the edit merged in.
    b.send(test::key(ui::NamedKey::Tab, test::ctrl()));
    EXPECT_EQ(b.app->editor.editor().text(), "SELECT 'from a';");
    auto const end = b.app->editor.editor().text().size();
    b.app->editor.editor().set_selection(end, end);
    b.app->editor.editor().insert_text(" -- checked by b");
    b.frame();
    a.merge();
    EXPECT_EQ(a.current_name(), "Query 2");
    EXPECT_EQ(a.app->editor.editor().text(), "SELECT 'from a'; -- checked by b");

    // A goes back to the first tab and renames it; B stays where it was.
    a.send(test::key(ui::NamedKey::Tab, ctrl_shift()));
    ASSERT_TRUE(a.app->carry_out(db_operation::QueryTab{"rename", "Checks"}));
    a.frame();
    b.merge();
    EXPECT_EQ(b.current_name(), "Query 2");
    EXPECT_EQ(b.tab_names(), (std::vector<std::string>{"Checks", "Query 2"}));

    // A closes the tab B shows: B falls back to its neighbour.
    a.send(test::key(ui::NamedKey::Tab, test::ctrl()));
    a.send(test::chr("w", test::ctrl()));
    b.merge();
    EXPECT_EQ(b.tab_names(), std::vector<std::string>{"Checks"});
    EXPECT_EQ(b.app->editor.editor().text(), first_text);
}

TEST_F(QueryTabs, AFolderWrittenBeforeTabsOpensAsItsFirstTab) {
    seed_first_tab(folder.path(), "SELECT * FROM kept;");
    Window w(folder.path());
    EXPECT_EQ(w.tab_names(), std::vector<std::string>{"Query 1"});
    EXPECT_EQ(w.app->editor.editor().text(), "SELECT * FROM kept;");
    auto tree = view::workspace_accessibility(*w.app);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->find("db.query-tabs"), nullptr) << "one tab: no strip";

    w.send(test::chr("t", test::ctrl()));
    w.app->editor.editor().set_text("SELECT 2;");
    w.frame();
    EXPECT_EQ(read_editor_text(w.host.doc()), "SELECT * FROM kept;")
        << "an older build still reads the first tab's text";
    tree = view::workspace_accessibility(*w.app);
    auto const* list = tree->find("db.query-tabs");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->label, "Query tabs");
    ASSERT_EQ(list->children.size(), 2u);
    EXPECT_EQ(list->children[1].label, "Query 2");
    EXPECT_TRUE(list->children[1].flags.selected);

    // The palette offers every command; activating a page tab shows it.
    auto const resource = w.app->resources()->lookup_resource("database");
    ASSERT_TRUE(resource);
    for (char const* verb :
         {"new_query_tab", "close_query_tab", "next_query_tab", "previous_query_tab",
          "move_query_tab_left", "move_query_tab_right", "rename_query_tab"})
        EXPECT_NE(resource->action(verb), nullptr) << verb;
    EXPECT_EQ(w.app->semantic_action("db.query-tab:0", ui::SemanticAction::activate()),
              ui::ActionResult::Handled);
    EXPECT_EQ(w.current_name(), "Query 1");
    EXPECT_EQ(w.app->editor.editor().text(), "SELECT * FROM kept;");
}

} // namespace
} // namespace dbc
