// The query tabs in the workspace document: their reading rules, a folder written before tabs
// existed, what an older build still reads, and tabs added, renamed and edited on two replicas.

#include "doc/query_tabs_document.hpp"
#include "doc/workspace_document.hpp"
#include "doc/workspace_seed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dbc;

// Each document applies every change of the other since empty heads, so both end up with the
// union. A failing ASSERT returns only from this helper, not from the test.
void exchange(doc::Document& a, doc::Document& b) {
    ASSERT_TRUE(a.apply_changes(b.changes_since({})));
    ASSERT_TRUE(b.apply_changes(a.changes_since({})));
}

// Names appear in the order read_query_tabs lists the tabs.
std::vector<std::string> names(doc::Document const& document) {
    std::vector<std::string> out;
    for (auto const& tab : read_query_tabs(document))
        out.push_back(tab.name);
    return out;
}

// Builds a tab entry with its last member left empty.
QueryTabEntry tab(std::string id, std::string name, double order) {
    return {std::move(id), std::move(name), order, {}};
}

// A document holding only editor text reads as one tab with the first tab's id and the name "Query
// 1". That tab's text is the editor text.
TEST(QueryTabsDocument, AFolderFromBeforeTabsOpensWithItsTextAsTheFirstTab) {
    doc::Document older;
    ASSERT_TRUE(replace_editor_text(older, "SELECT * FROM albums;"));
    ASSERT_TRUE(older.commit());
    auto const tabs = read_query_tabs(older);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].id, k_first_query_tab_id);
    EXPECT_EQ(tabs[0].name, "Query 1");
    EXPECT_EQ(read_query_tab_text(older, k_first_query_tab_id), "SELECT * FROM albums;");

    // An empty document (no editor map at all) reads the same way.
    doc::Document empty;
    EXPECT_EQ(names(empty), std::vector<std::string>{"Query 1"});
    EXPECT_EQ(read_query_tab_text(empty, k_first_query_tab_id), "");
}

// The first tab's text must stay in the editor text even after a rename and a reorder, so
// read_editor_text still returns it.
TEST(QueryTabsDocument, TheFirstTabsTextStaysWhereOlderBuildsReadIt) {
    doc::Document document;
    ASSERT_TRUE(apply_workspace_seed(document));
    ASSERT_TRUE(replace_editor_text(document, "SELECT 1;"));
    ASSERT_TRUE(add_query_tab(document, tab("b", "Query 2", 1.0)));
    auto second = ensure_query_tab_text(document, "b");
    ASSERT_TRUE(second);
    ASSERT_TRUE(document.splice_text(*second, 0, 0, "SELECT 2;"));
    // Renamed and moved behind the second: still the first tab's text in "editor"/"sql".
    ASSERT_TRUE(rename_query_tab(document, k_first_query_tab_id, "Totals"));
    ASSERT_TRUE(set_query_tab_order(document, k_first_query_tab_id, 2.0));
    ASSERT_TRUE(document.commit());
    EXPECT_EQ(read_editor_text(document), "SELECT 1;");
    EXPECT_EQ(read_query_tab_text(document, "b"), "SELECT 2;");
    EXPECT_EQ(names(document), (std::vector<std::string>{"Query 2", "Totals"}));
}

// Tabs sort by their order value, and equal orders sort by id. Closed tabs are left out. When
// every tab is closed, the first tab is listed again, as in an empty document.
TEST(QueryTabsDocument, ReadingRules) {
    struct Case {
        char const* name;
        std::vector<QueryTabEntry> added;
        std::vector<std::string> closed;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        {"order decides, not creation",
         {tab("x", "Query 2", 5.0), tab("y", "Query 3", 0.5)},
         {},
         {"Query 1", "Query 3", "Query 2"}},
        {"equal orders fall back to the id",
         {tab("b", "B", 0.0), tab("a", "A", 0.0)},
         {},
         {"A", "B", "Query 1"}},
        {"closed tabs are not listed", {tab("x", "Query 2", 1.0)}, {"x"}, {"Query 1"}},
        {"the first tab can be closed", {tab("x", "Query 2", 1.0)}, {"first"}, {"Query 2"}},
        {"every tab closed leaves the first listed",
         {tab("x", "Query 2", 1.0)},
         {"first", "x"},
         {"Query 1"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        doc::Document document;
        ASSERT_TRUE(apply_workspace_seed(document));
        for (auto const& t : c.added)
            ASSERT_TRUE(add_query_tab(document, t));
        for (auto const& id : c.closed)
            ASSERT_TRUE(close_query_tab(document, id));
        ASSERT_TRUE(document.commit());
        EXPECT_EQ(names(document), c.expected);
    }
}

// Edits to an unknown tab succeed but record nothing: no pending change and the same heads. Adding
// a tab whose id already exists fails.
TEST(QueryTabsDocument, EditsOfTabsThatDoNotExistChangeNothing) {
    doc::Document document;
    ASSERT_TRUE(apply_workspace_seed(document));
    ASSERT_TRUE(document.commit());
    auto const heads = document.heads();
    ASSERT_TRUE(rename_query_tab(document, "nobody", "X"));
    ASSERT_TRUE(set_query_tab_order(document, "nobody", 3.0));
    ASSERT_TRUE(close_query_tab(document, "nobody"));
    // The first tab's map is not created only to say it has no connection.
    ASSERT_TRUE(set_query_tab_connection(document, k_first_query_tab_id, ""));
    EXPECT_FALSE(document.has_pending());
    EXPECT_FALSE(ensure_query_tab_text(document, "nobody"));
    EXPECT_FALSE(add_query_tab(document, tab(std::string(k_first_query_tab_id), "again", 1.0)));
    EXPECT_EQ(document.heads(), heads);
}

// Additions made on two replicas before an exchange are all kept. The merged list sorts by order,
// and the rename from a survives.
TEST(QueryTabsDocument, TabsAddedOnTwoReplicasBeforeTheyMeetAreAllKept) {
    doc::Document a;
    doc::Document b;
    ASSERT_TRUE(apply_workspace_seed(a));
    ASSERT_TRUE(apply_workspace_seed(b));
    ASSERT_TRUE(add_query_tab(a, tab("from-a", "Query 2", 1.0)));
    ASSERT_TRUE(rename_query_tab(a, k_first_query_tab_id, "Renamed in a"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(add_query_tab(b, tab("from-b", "Query 3", 2.0)));
    ASSERT_TRUE(b.commit());
    exchange(a, b);
    EXPECT_EQ(names(a), (std::vector<std::string>{"Renamed in a", "Query 2", "Query 3"}));
    EXPECT_EQ(names(a), names(b));

    // Both type into one tab at once: both insertions are kept, in one text on both sides.
    auto text_a = ensure_query_tab_text(a, "from-b");
    auto text_b = ensure_query_tab_text(b, "from-b");
    ASSERT_TRUE(text_a && text_b);
    ASSERT_TRUE(a.splice_text(*text_a, 0, 0, "SELECT 1;"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(b.splice_text(*text_b, 0, 0, "SELECT 2;"));
    ASSERT_TRUE(b.commit());
    exchange(a, b);
    EXPECT_EQ(read_query_tab_text(a, "from-b"), read_query_tab_text(b, "from-b"));
    // Both nine-byte insertions at position 0 survive, giving 9 + 9 = 18 bytes, in the same order
    // on both replicas.
    EXPECT_EQ(read_query_tab_text(a, "from-b").size(), 18u);
}

TEST(QueryTabsDocument, NamesAndOrders) {
    // The next name is one more than the highest "Query N" whose N is only digits. "Query 7b" and
    // "Totals" do not count, so the result is "Query 8".
    EXPECT_EQ(next_query_tab_name({tab("first", "Query 1", 0)}), "Query 2");
    EXPECT_EQ(next_query_tab_name({tab("first", "Query 1", 0), tab("b", "Query 7", 1),
                                   tab("c", "Query 7b", 2), tab("d", "Totals", 3)}),
              "Query 8");
    EXPECT_EQ(next_query_tab_name({}), "Query 1");
    // order_between gives the midpoint of two bounds. With only an upper bound it gives one less,
    // with only a lower bound one more, and 0 with neither.
    EXPECT_EQ(order_between(1.0, 2.0), 1.5);
    EXPECT_EQ(order_between(std::nullopt, 2.0), 1.0);
    EXPECT_EQ(order_between(2.0, std::nullopt), 3.0);
    EXPECT_EQ(order_between(std::nullopt, std::nullopt), 0.0);
}

} // namespace
