/*
 * Tests the accessibility tree and semantic actions of the database client: each test builds the
 * app through AppHarness, sometimes draws a frame, then reads the tree from
 * workspace_accessibility or drives it through semantic_action by node id. The tree mirrors the
 * current app state, so tests mutate session, dialog, layout or grid state and rebuild the tree to
 * see the change. Some rect-dependent checks (dialog save rect, confirmation run button, header
 * bounds) draw the relevant layer first so the hit rects exist before the tree is read. Actions
 * answer Handled or NotHandled, and the tests check both the answer and the state it changed.
 */
#include "app/ui/accessibility.hpp"
#include "held_support.hpp"

#include "dialog_support.hpp"

#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/ui/accessibility_tables.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/workspace_draw.hpp"
#include "doc/sample.hpp"
#include "doc/workspace_document.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace dbc::view {
namespace {

using testing::AppHarness;
using ui::ActionResult;
using ui::SemanticAction;
using ui::a11y::AccessNode;
using ui::a11y::Role;

// Builds the tree for the harness's app. A missing tree is recorded as a test failure and replaced
// by an empty node, so the caller keeps running instead of dereferencing an empty optional.
AccessNode tree_of(AppHarness& h) {
    auto tree = workspace_accessibility(*h.app);
    EXPECT_TRUE(tree.has_value());
    return tree ? *tree : AccessNode{};
}

// Looks up a node by id anywhere in the tree. When the id is absent the failure names it, and a
// function-local static empty node is returned so the reference stays valid for the caller's later
// expectations.
AccessNode const& must_find(AccessNode const& tree, std::string_view id) {
    static AccessNode const none;
    auto const* n = tree.find(id);
    EXPECT_NE(n, nullptr) << "no node " << id;
    return n ? *n : none;
}

// Sends a semantic action to the node with this id; with no action given it activates the node, as
// a click or a screen reader's default action would.
ActionResult act(AppHarness& h, std::string_view id,
                 SemanticAction a = SemanticAction::activate()) {
    return h.app->semantic_action(id, a);
}

// Every value in the tree, depth first.
void collect_values(AccessNode const& n, std::vector<std::string>& out) {
    // Collects the value (when present) and the label of this node and of every descendant, parent
    // before children. Hints are not gathered, so a scan of the result only covers values and
    // labels.
    if (n.value)
        out.push_back(*n.value);
    out.push_back(n.label);
    for (auto const& c : n.children)
        collect_values(c, out);
}

// Checks the whole default window: the root application node, a table of fixed nodes, the tab
// panel's child order, state flags, the connection list and the schema tree, then the sidebar
// toggle that only appears while the sidebar slides.
TEST(AccessibilityTree, TheSampleWindowHasEveryNodeWithItsRoleLabelHintAndValue) {
    AppHarness h;
    h.draw();
    auto const tree = tree_of(h);
    auto const& s = h.app->session;
    EXPECT_EQ(tree.role, Role::Application);
    EXPECT_EQ(tree.label, "Database Client");
    EXPECT_EQ(tree.hint, "Collaborative database connections and SQL workspace");
    // The root node covers exactly the laid-out window rectangle.
    EXPECT_EQ(tree.bounds, h.app->layout.layout.window);

    struct Case {
        char const* id;
        Role role;
        char const* label;
        std::optional<std::string> hint;
    } const cases[] = {
        {"db.sidebar", Role::Navigation, "Database navigator", std::nullopt},
        {"db.connections", Role::List, "Connections", std::nullopt},
        {"db.new-connection", Role::Button, "New connection", "Shortcut: Control N"},
        {"db.schema-tree", Role::Tree, "Schema", std::nullopt},
        {"db.schema:main", Role::TreeItem, "main", std::nullopt},
        {"db.workspace", Role::Group, "Database workspace", std::nullopt},
        {"db.tabs", Role::TabList, "Workspace views", std::nullopt},
        {"db.tab:query", Role::Tab, "Query", std::nullopt},
        {"db.tab:data", Role::Tab, "Data", std::nullopt},
        {"db.tab:structure", Role::Tab, "Structure", std::nullopt},
        {"db.tab-panel", Role::TabPanel, "Query", std::nullopt},
        {"db.query-toolbar", Role::Toolbar, "Query tools", std::nullopt},
        {"db.query.run", Role::Button, "Run query", "Shortcut: Control Enter"},
        {"db.query.snippets", Role::MenuButton, "SQL snippets", std::nullopt},
        {"db.editor.sql", Role::TextInput, "SQL query",
         "Control+Enter runs the statement at the caret or the selection. Control+Shift+F "
         "formats it."},
        {"db.query-results", Role::Table, "Query results", std::nullopt},
    };
    // SCOPED_TRACE tags any failing expectation in this loop with the node id being checked; a
    // hint of nullopt means the node must carry no hint at all.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        auto const& n = must_find(tree, c.id);
        EXPECT_EQ(n.role, c.role);
        EXPECT_EQ(n.label, c.label);
        EXPECT_EQ(n.hint, c.hint);
    }
    // The parents of the table.
    EXPECT_EQ(tree.children.at(0).id, "db.sidebar");
    // The sidebar and the workspace are the root's first two children, in that order.
    EXPECT_EQ(tree.children.at(1).id, "db.workspace");
    auto const& panel = must_find(tree, "db.tab-panel");
    std::vector<std::string> panel_ids;
    for (auto const& c : panel.children)
        panel_ids.push_back(c.id);
    // The panel's children are compared in order, so the reading order toolbar, editor, results,
    // status is part of the contract.
    EXPECT_EQ(panel_ids, (std::vector<std::string>{"db.query-toolbar", "db.editor.sql",
                                                   "db.query-results", "db.status"}));

    EXPECT_TRUE(must_find(tree, "db.tab:query").flags.selected);
    EXPECT_FALSE(must_find(tree, "db.tab:data").flags.selected);
    EXPECT_FALSE(must_find(tree, "db.query.run").flags.disabled);
    EXPECT_EQ(must_find(tree, "db.query.snippets").flags.expanded, false);
    // The editor's value is the full editor text, and the results node's value is the same summary
    // the result area shows.
    EXPECT_EQ(must_find(tree, "db.editor.sql").value, h.app->editor_text());
    EXPECT_TRUE(must_find(tree, "db.editor.sql").flags.multi_line);
    EXPECT_EQ(must_find(tree, "db.query-results").value, result_summary(*s.query_result));
    EXPECT_EQ(must_find(tree, "db.status").label, pill_text(s));
    EXPECT_EQ(must_find(tree, "db.status").role, Role::Status);

    // Connection items: position and count, the active one's state, remove buttons.
    auto const& list = must_find(tree, "db.connections");
    // ASSERT rather than EXPECT: the loop below indexes list children and profiles in parallel, so
    // a size mismatch must stop the test before an out-of-range index.
    ASSERT_EQ(list.children.size(), s.profiles.size());
    for (std::size_t i = 0; i < s.profiles.size(); ++i) {
        SCOPED_TRACE(i);
        auto const& item = list.children[i];
        auto const& p = s.profiles[i];
        EXPECT_EQ(item.role, Role::ListItem);
        // position_in_set is one-based and set_size is the profile count; with three profiles the
        // items read 1 of 3, 2 of 3 and 3 of 3.
        EXPECT_EQ(item.position_in_set, int(i) + 1);
        EXPECT_EQ(item.set_size, int(s.profiles.size()));
        auto const& button = item.children.at(0);
        EXPECT_EQ(button.id, "db.connection:" + p.id.to_string());
        EXPECT_EQ(button.label, p.name);
        EXPECT_EQ(button.hint, connection_subtitle(p));
        // The sample profile gets only its connect button and is shown selected; every other
        // profile also carries a remove button whose id repeats the profile's UUID.
        if (p.is_sample) {
            EXPECT_EQ(item.children.size(), 1u) << "the sample cannot be removed";
            EXPECT_TRUE(button.flags.selected) << "the active sample is connected";
        } else {
            ASSERT_EQ(item.children.size(), 2u);
            EXPECT_EQ(item.children[1].id, "db.connection.remove:" + p.id.to_string());
            EXPECT_EQ(item.children[1].label, "Remove " + p.name);
        }
    }

    // Relations under their schema, with their kind and the NUL-separated id.
    auto const& main = must_find(tree, "db.schema:main");
    // The main schema starts expanded in the default harness, which later tests rely on when they
    // toggle it.
    EXPECT_EQ(main.flags.expanded, true);
    auto const& tracks = must_find(tree, table_node_id("main", "tracks"));
    EXPECT_EQ(tracks.role, Role::TreeItem);
    EXPECT_EQ(tracks.label, "tracks");
    EXPECT_EQ(tracks.hint, "Table");
    // A relation id is "db.table:" plus schema, a NUL byte, then the relation name. The explicit
    // length 20 is needed because a C string literal would stop at the NUL: 9 for the prefix, 4
    // for main, 1 for the NUL and 6 for tracks.
    EXPECT_EQ(table_node_id("main", "tracks"), std::string("db.table:main\0tracks", 20));

    // A wide window with the sidebar fully open shows no toggle button.
    EXPECT_EQ(tree.find("db.sidebar.toggle"), nullptr);
    // A flap progress of 0.5 puts the sidebar mid-slide; that alone makes the toggle appear, and
    // it reports expanded because the sidebar is still partly open.
    h.app->layout.flap.progress = 0.5;
    auto const sliding = tree_of(h);
    auto const& toggle = must_find(sliding, "db.sidebar.toggle");
    EXPECT_EQ(toggle.role, Role::ToggleButton);
    EXPECT_EQ(toggle.label, "Toggle database navigator");
    EXPECT_EQ(toggle.flags.expanded, true);
}

// Tree items anywhere under `node`.
std::size_t tree_items(AccessNode const& node) {
    // Counts this node if it is a tree item, then adds the counts of all descendants recursively.
    std::size_t n = node.role == Role::TreeItem ? 1 : 0;
    for (auto const& child : node.children)
        n += tree_items(child);
    return n;
}

TEST(AccessibilityTree, TheSchemaTreeHoldsItsVisibleRowsEachWithItsPlace) {
    AppHarness h;
    // 2000 relations named t0000 to t1999 by the four-digit format, each with a row estimate of
    // its index times 1000, so t1499 estimates 1,499,000 rows.
    constexpr std::size_t k_relations = 2000;
    SchemaInfo big{"public", {}};
    for (std::size_t i = 0; i < k_relations; ++i) {
        TableInfo table;
        table.name = fmt::format("t{:04}", i);
        table.row_estimate = static_cast<std::int64_t>(i) * 1000;
        big.tables.push_back(std::move(table));
    }
    // The catalog is replaced by a large public schema followed by an empty zeta schema, and the
    // catalog version is incremented alongside the replacement.
    h.app->session.catalog = {big, SchemaInfo{"zeta", {}}};
    ++h.app->session.catalog_version;
    // Public starts collapsed for the first case. The cases run in order on the same harness, so
    // the second and third cases see public expanded and the third adds only the scroll.
    h.app->tree.expanded_schemas.erase("public");
    struct Case {
        char const* name;
        bool expanded;
        std::size_t scrolled;
    } const cases[] = {
        {"collapsed", false, 0},
        {"expanded", true, 0},
        {"expanded and scrolled", true, 1500},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expanded)
            h.app->tree.expanded_schemas.insert("public");
        // first_row is a display-row index in which the schema header itself takes a row; the draw
        // lays out the tree before the accessibility tree is read.
        h.app->tree.first_row = c.scrolled;
        h.draw();
        auto const tree = tree_of(h);
        auto const& node = must_find(tree, "db.schema-tree");
        std::size_t const visible = h.app->tree.visible_rows();
        // Guards against a degenerate layout; with three or fewer rows the bound below would prove
        // little.
        ASSERT_GT(visible, 3u);
        // The rows on screen and at most the schema they hang under.
        EXPECT_LE(tree_items(node), visible + 1);
        auto const& schema = must_find(tree, "db.schema:public");
        EXPECT_EQ(schema.flags.expanded, c.expanded);
        // The schema's place is among the two schemas, whether or not it is expanded.
        EXPECT_EQ(schema.position_in_set, 1);
        EXPECT_EQ(schema.set_size, 2);
        // Collapsed, public has no child nodes and zeta, the next row, is on screen.
        if (!c.expanded) {
            EXPECT_TRUE(schema.children.empty());
            EXPECT_NE(tree.find("db.schema:zeta"), nullptr);
            continue;
        }
        // The first relation on screen: display row first_row is relation first_row - 1.
        std::size_t const first = h.app->tree.first_row == 0 ? 0 : h.app->tree.first_row - 1;
        auto const& shown = must_find(tree, table_node_id("public", fmt::format("t{:04}", first)));
        // A shown relation still reports its place among all 2000 relations, not among the visible
        // rows.
        EXPECT_EQ(shown.position_in_set, static_cast<int>(first) + 1);
        EXPECT_EQ(shown.set_size, static_cast<int>(k_relations));
        EXPECT_FALSE(shown.bounds.is_empty());
        if (c.scrolled == 1500) {
            EXPECT_EQ(shown.value, "about 1,499,000 rows");
        }
        // t1999 is the last relation and zeta follows all 2000 relations, so in both expanded
        // cases neither falls within the visible rows.
        EXPECT_EQ(tree.find(table_node_id("public", "t1999")), nullptr);
        EXPECT_EQ(tree.find("db.schema:zeta"), nullptr);
    }
}

// The tree is rebuilt without drawing after each state change: no result removes the results node,
// disconnecting disables Run, and the Structure tab relabels the panel and gives it three
// children.
TEST(AccessibilityTree, ResultsNodeFollowsTheResultAndRunFollowsTheConnection) {
    AppHarness h;
    h.app->session.query_result.reset();
    auto const tree = tree_of(h);
    EXPECT_EQ(tree.find("db.query-results"), nullptr);
    h.app->session.connected = false;
    EXPECT_TRUE(must_find(tree_of(h), "db.query.run").flags.disabled);
    h.app->session.result_tab = ResultTab::Structure;
    auto const structure = tree_of(h);
    EXPECT_EQ(must_find(structure, "db.tab-panel").label, "Structure");
    EXPECT_EQ(must_find(structure, "db.tab-panel").children.size(), 3u);
}

// An empty harness has no profiles, so the whole accessibility tree is absent rather than an empty
// root.
TEST(AccessibilityTree, WithoutProfilesTheApplicationDescribesNothing) {
    AppHarness h(AppHarness::Mode::Empty);
    EXPECT_FALSE(workspace_accessibility(*h.app).has_value());
}

// While the connection dialog is open it replaces the workspace as the root. Its children follow
// the engine's field set, and the password field exposes neither its text nor its caret.
TEST(AccessibilityTree, TheOpenDialogIsTheWholeTreeAndHidesThePassword) {
    AppHarness h;
    auto& dialog = h.app->dialog;
    dialog.open_with_defaults();
    dialog.input(DialogField::Password).set_text("hunter2-secret");
    h.draw();
    // The dialog is drawn after the workspace so its rects, including save_rect compared below,
    // are filled before the tree is read.
    draw_connection_dialog(*h.app, h.scene, h.text, h.theme);
    auto const tree = tree_of(h);
    EXPECT_EQ(tree.role, Role::Dialog);
    EXPECT_EQ(tree.label, "New database connection");
    EXPECT_EQ(tree.hint, "Enter connection details. Passwords stay on this device.");
    EXPECT_EQ(tree.find("db.sidebar"), nullptr);

    std::vector<std::string> ids;
    for (auto const& c : tree.children)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"db.modal.engine", "db.modal.field:name",
                                             "db.modal.field:host", "db.modal.field:port",
                                             "db.modal.field:database", "db.modal.field:user",
                                             "db.modal.field:password", "db.modal.keyring",
                                             "db.modal.security",
                                             "db.modal.cancel", "db.modal.save"}));
    // Engine choices come in the order SQLite, PostgreSQL, then a third. The defaults select
    // PostgreSQL, which is why the host field holds localhost.
    auto const& engines = tree.children[0];
    EXPECT_EQ(engines.label, "Database engine");
    ASSERT_EQ(engines.children.size(), 3u);
    EXPECT_EQ(engines.children[0].id, "db.modal.engine:sqlite");
    EXPECT_EQ(engines.children[0].label, "SQLite");
    EXPECT_EQ(engines.children[1].label, "PostgreSQL");
    EXPECT_TRUE(engines.children[1].flags.selected);
    EXPECT_FALSE(engines.children[2].flags.selected);
    EXPECT_EQ(must_find(tree, "db.modal.field:name").label, "Connection name");
    EXPECT_EQ(must_find(tree, "db.modal.field:name").value, "New connection");
    // The name field takes focus when the dialog opens with defaults.
    EXPECT_TRUE(must_find(tree, "db.modal.field:name").flags.focused);
    EXPECT_EQ(must_find(tree, "db.modal.field:host").value, "localhost");
    auto const& password = must_find(tree, "db.modal.field:password");
    EXPECT_EQ(password.label, "Password");
    // is_protected marks the field as a password to assistive technology; the absent value and
    // caret keep the typed text and its length out of the tree.
    EXPECT_TRUE(password.flags.is_protected);
    EXPECT_FALSE(password.value);
    EXPECT_FALSE(password.text_caret);
    EXPECT_EQ(must_find(tree, "db.modal.save").label, "Save connection");
    EXPECT_EQ(must_find(tree, "db.modal.save").bounds, dialog.save_rect);

    // Searching every value and label for part of the typed password catches a leak anywhere in
    // the dialog, not just in the password node.
    std::vector<std::string> values;
    collect_values(tree, values);
    for (auto const& v : values)
        EXPECT_EQ(v.find("hunter2"), std::string::npos) << v;

    // Switching to SQLite swaps the host, port, database, user, password, keyring and security
    // nodes for a single file-path field; name, cancel and save remain.
    dialog.set_engine(EngineKind::Sqlite);
    auto const sqlite = tree_of(h);
    ids.clear();
    for (auto const& c : sqlite.children)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"db.modal.engine", "db.modal.field:name",
                                             "db.modal.field:file-path", "db.modal.cancel",
                                             "db.modal.save"}));
    EXPECT_EQ(must_find(sqlite, "db.modal.field:file-path").label, "SQLite file path");
}

// While the dialog is open, workspace ids answer NotHandled and change nothing, so the result tab
// stays on Query.
TEST(SemanticActions, TheDialogIsModalAndFilledThroughItsIds) {
    AppHarness h;
    std::size_t const before = h.app->session.profiles.size();
    EXPECT_EQ(act(h, "db.new-connection"), ActionResult::Handled);
    ASSERT_TRUE(h.app->dialog.is_open());
    EXPECT_EQ(act(h, "db.query.run"), ActionResult::NotHandled);
    EXPECT_EQ(act(h, "db.tab:data"), ActionResult::NotHandled);
    EXPECT_EQ(h.app->session.result_tab, ResultTab::Query);

    EXPECT_EQ(act(h, "db.modal.engine:sqlite"), ActionResult::Handled);
    EXPECT_EQ(h.app->dialog.engine(), EngineKind::Sqlite);
    // An engine suffix the dialog does not offer is refused.
    EXPECT_EQ(act(h, "db.modal.engine:oracle"), ActionResult::NotHandled);
    // Fields hidden by the current engine cannot be set through their ids.
    EXPECT_EQ(act(h, "db.modal.field:host", SemanticAction::set_value("x")),
              ActionResult::NotHandled)
        << "hidden for SQLite";
    EXPECT_EQ(act(h, "db.modal.field:file-path", SemanticAction::set_value(":memory:")),
              ActionResult::Handled);
    // Setting a field's value also moves focus to that field.
    EXPECT_EQ(h.app->dialog.focused(), DialogField::FilePath);
    EXPECT_EQ(act(h, "db.modal.field:name", SemanticAction::set_value("Through AT")),
              ActionResult::Handled);
    // Focusing the name field afterwards leaves the text set through it intact.
    EXPECT_EQ(act(h, "db.modal.field:name", SemanticAction::focus()), ActionResult::Handled);
    EXPECT_EQ(h.app->dialog.input(DialogField::Name).text(), "Through AT");
    EXPECT_EQ(act(h, "db.modal.save"), ActionResult::Handled);
    EXPECT_FALSE(h.app->dialog.is_open());
    // Save closes the dialog at once, but the new profile only reaches session.profiles after the
    // next update applies the saved workspace document.
    h.update(); // saved into the workspace document, listed from the next frame
    ASSERT_EQ(h.app->session.profiles.size(), before + 1);
    EXPECT_EQ(h.app->session.profiles.back().name, "Through AT");

    // Cancel closes the dialog without adding a profile; the count stays at its value after the
    // save.
    act(h, "db.new-connection");
    EXPECT_EQ(act(h, "db.modal.cancel"), ActionResult::Handled);
    EXPECT_FALSE(h.app->dialog.is_open());
    EXPECT_EQ(h.app->session.profiles.size(), before + 1);
}

// Walks the workspace ids: connection removal by UUID, schema toggling, relation selection through
// NUL ids, tabs, editor text and focus, the snippets menu, the sidebar toggle, and an unknown id.
TEST(SemanticActions, ConnectionsSchemasTablesTabsAndTheEditor) {
    AppHarness h;
    auto& s = h.app->session;
    // Not a UUID, an unknown UUID.
    EXPECT_EQ(act(h, "db.connection:not-a-uuid"), ActionResult::NotHandled);
    EXPECT_EQ(act(h, "db.connection.remove:" + Uuid::random().to_string()),
              ActionResult::NotHandled);
    // Removing an example connection.
    ASSERT_GE(s.profiles.size(), 2u);
    // The second profile is removed by its UUID, and no profile with that id remains afterwards.
    auto const removed = s.profiles[1].id;
    EXPECT_EQ(act(h, "db.connection.remove:" + removed.to_string()), ActionResult::Handled);
    for (auto const& p : s.profiles)
        EXPECT_NE(p.id, removed);

    // Activating main, which starts expanded, collapses it: activate toggles.
    EXPECT_EQ(act(h, "db.schema:main"), ActionResult::Handled);
    EXPECT_FALSE(h.app->tree.expanded_schemas.contains("main"));
    // Expand only expands and Collapse only collapses, so repeating Expand leaves main expanded.
    EXPECT_EQ(act(h, "db.schema:main", {ui::ActionKind::Expand, {}}), ActionResult::Handled);
    EXPECT_TRUE(h.app->tree.expanded_schemas.contains("main"));
    EXPECT_EQ(act(h, "db.schema:main", {ui::ActionKind::Expand, {}}), ActionResult::Handled);
    EXPECT_TRUE(h.app->tree.expanded_schemas.contains("main")) << "expand never collapses";
    EXPECT_EQ(act(h, "db.schema:main", {ui::ActionKind::Collapse, {}}), ActionResult::Handled);
    EXPECT_FALSE(h.app->tree.expanded_schemas.contains("main"));
    // An unknown schema name is refused.
    EXPECT_EQ(act(h, "db.schema:nope"), ActionResult::NotHandled);

    // A relation whose name holds a dot is addressed by the NUL.
    TableInfo odd;
    // A relation named with a dot is added to the first schema. Its NUL-separated id selects it,
    // while the dotted form could not tell schema from name and is refused.
    odd.name = "odd.name";
    s.catalog.at(0).tables.push_back(odd);
    EXPECT_EQ(act(h, table_node_id("main", "odd.name")), ActionResult::Handled);
    ASSERT_TRUE(s.selected_table);
    EXPECT_EQ(s.selected_table->table, "odd.name");
    EXPECT_EQ(act(h, "db.table:main.odd.name"), ActionResult::NotHandled);
    EXPECT_EQ(act(h, table_node_id("main", "tracks")), ActionResult::Handled);
    EXPECT_EQ(s.selected_table->table, "tracks");
    // Lets the work started by selecting tracks settle and apply before the tabs are switched.
    settle_and_apply(s);

    EXPECT_EQ(act(h, "db.tab:data"), ActionResult::Handled);
    EXPECT_EQ(s.result_tab, ResultTab::Data);
    EXPECT_EQ(act(h, "db.tab:elsewhere"), ActionResult::NotHandled);
    EXPECT_EQ(act(h, "db.tab:query"), ActionResult::Handled);

    // Setting the editor's value writes the workspace document and the live editor together.
    EXPECT_EQ(act(h, "db.editor.sql", SemanticAction::set_value("SELECT 42")),
              ActionResult::Handled);
    EXPECT_EQ(read_editor_text(h.document()), "SELECT 42");
    EXPECT_EQ(h.app->editor.editor().text(), "SELECT 42");
    EXPECT_EQ(act(h, "db.editor.sql", SemanticAction::focus()), ActionResult::Handled);
    EXPECT_TRUE(h.app->editor.editor().focused());

    // Activating the snippets button opens the menu; its items exist in the tree only while it is
    // open, with ids carrying their index into sample_snippets.
    EXPECT_EQ(act(h, "db.query.snippets"), ActionResult::Handled);
    EXPECT_TRUE(h.app->input.snippets_open);
    auto const with_menu = tree_of(h);
    auto const& menu = must_find(with_menu, k_snippets_menu_id);
    EXPECT_EQ(menu.role, Role::Menu);
    ASSERT_EQ(menu.children.size(), sample_snippets.size());
    EXPECT_EQ(menu.children[2].id, "db.snippet:2");
    EXPECT_EQ(menu.children[2].label, sample_snippets[2].title);
    // Choosing a snippet inserts its SQL at the caret, which sits after SELECT 42, and closes the
    // menu.
    EXPECT_EQ(act(h, "db.snippet:2"), ActionResult::Handled);
    EXPECT_FALSE(h.app->input.snippets_open);
    // Inserted at the caret (after the text set above), never in place of it.
    EXPECT_EQ(read_editor_text(h.document()), "SELECT 42" + std::string(sample_snippets[2].sql));
    // Once the menu is closed its item ids answer NotHandled.
    EXPECT_EQ(act(h, "db.snippet:2"), ActionResult::NotHandled) << "the menu is closed";

    bool const open = sidebar_effectively_open(*h.app);
    // The toggle flips the sidebar whatever its state was before.
    EXPECT_EQ(act(h, "db.sidebar.toggle"), ActionResult::Handled);
    EXPECT_NE(sidebar_effectively_open(*h.app), open);

    EXPECT_EQ(act(h, "db.something-else"), ActionResult::NotHandled);
}

// A destructive statement waits for confirmation; the alert's two buttons either drop it without
// running or run it.
TEST(SemanticActions, TheConfirmationNodesDismissAndConfirm) {
    AppHarness h;
    auto& s = h.app->session;
    // With nothing pending, the run button of the confirmation is refused.
    EXPECT_EQ(act(h, k_confirm_run_id), ActionResult::NotHandled) << "nothing pending";

    // The DELETE only gets as far as a pending confirmation, so the test can both cancel and
    // confirm the same statement.
    ASSERT_TRUE(replace_editor_text(h.document(), "DELETE FROM tracks WHERE track_id = -9"));
    h.update();
    EXPECT_EQ(act(h, "db.query.run"), ActionResult::Handled);
    // The sample's engine holds the write once it answered.
    settle_and_apply(s);
    ASSERT_TRUE(h.app->session.pending_confirmation);
    h.draw();
    // The confirmation is drawn so layout.hits.confirm_run exists; the Run node's bounds are
    // compared with it below.
    draw_confirmation(*h.app, h.scene, h.text, h.theme);
    auto const tree = tree_of(h);
    auto const& box = must_find(tree, "db.confirm");
    EXPECT_EQ(box.role, Role::AlertDialog);
    EXPECT_EQ(box.label, "Run destructive statement?");
    EXPECT_EQ(box.hint, confirmation_connection_line(*h.app));
    EXPECT_EQ(box.value, "DELETE FROM tracks WHERE track_id = -9");
    ASSERT_EQ(box.children.size(), 2u);
    // Cancel comes before Run in the alert's children.
    EXPECT_EQ(box.children[0].id, k_confirm_cancel_id);
    EXPECT_EQ(box.children[0].label, "Cancel");
    EXPECT_EQ(box.children[1].id, k_confirm_run_id);
    EXPECT_EQ(box.children[1].label, "Run");
    EXPECT_EQ(box.children[1].bounds, *h.app->layout.hits.confirm_run);
    EXPECT_FALSE(box.bounds.is_empty());

    // Cancelling clears the pending statement, removes the alert node and leaves no work
    // outstanding on the worker.
    EXPECT_EQ(act(h, k_confirm_cancel_id), ActionResult::Handled);
    EXPECT_FALSE(h.app->session.pending_confirmation);
    EXPECT_EQ(tree_of(h).find("db.confirm"), nullptr);
    EXPECT_EQ(s.worker.outstanding(), 0u);

    // Running again brings back the confirmation; confirming runs the DELETE, and after settling
    // it is the last record in the run log.
    act(h, "db.query.run");
    settle_and_apply(s);
    EXPECT_EQ(act(h, k_confirm_run_id), ActionResult::Handled);
    EXPECT_FALSE(h.app->session.pending_confirmation);
    settle_and_apply(s);
    EXPECT_EQ(s.run_log.records().back().sql, "DELETE FROM tracks WHERE track_id = -9");
}

// Builds a three-row result with a NULL, then checks header and cell nodes and sorting by
// activating column headers.
TEST(ResultTables, CellsHeadersSortStateAndSortingThroughTheHeaders) {
    AppHarness h;
    auto& s = h.app->session;
    ASSERT_TRUE(replace_editor_text(h.document(),
                                    "SELECT column1 AS name, column2 AS n FROM (VALUES ('b', 2), "
                                    "('a', NULL), ('C', 10))"));
    h.update();
    act(h, "db.query.run");
    settle_and_apply(s);
    ASSERT_EQ(s.query_result->rows.size(), 3u);
    // An identity row order and a fixed grid rect give the grid a row order and a place before the
    // tree is read.
    h.app->query_grid.order = {0, 1, 2};
    h.app->query_grid.rect = {200, 300, 1200, 780};

    auto table = must_find(tree_of(h), k_query_results_id);
    // Row nodes begin with the header row, so data row r is child r; the third data row reports
    // position 3.
    ASSERT_EQ(table.children.size(), 4u); // header row + 3 rows
    auto const& header = table.children[0];
    EXPECT_EQ(header.role, Role::TableRow);
    ASSERT_EQ(header.children.size(), 2u);
    EXPECT_EQ(header.children[0].role, Role::ColumnHeader);
    EXPECT_EQ(header.children[0].label, "name");
    EXPECT_FALSE(header.children[0].hint);
    // The second data row is ('a', NULL): its NULL cell is labelled NULL, and each cell's hint
    // names its column, here n.
    EXPECT_EQ(table.children[2].children[1].label, "NULL");
    EXPECT_EQ(table.children[2].children[1].hint, "n");
    EXPECT_EQ(table.children[3].position_in_set, 3);

    // Activating the header of column n sorts ascending by it: NULL first, then 2 and 10, so names
    // read a, b, C.
    EXPECT_EQ(act(h, column_header_id(ResultGrid::Query, 1)), ActionResult::Handled);
    table = must_find(tree_of(h), k_query_results_id);
    EXPECT_EQ(table.children[0].children[1].hint, "Sorted ascending");
    std::vector<std::string> names;
    for (std::size_t r = 1; r < table.children.size(); ++r)
        names.push_back(table.children[r].children[0].label);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C"})) << "NULL first, then 2, 10";

    // Two activations on the name header: the first sorts by it ascending, the second reverses to
    // descending. Case is folded, so C sorts above b and a.
    act(h, column_header_id(ResultGrid::Query, 0));
    act(h, column_header_id(ResultGrid::Query, 0));
    table = must_find(tree_of(h), k_query_results_id);
    EXPECT_EQ(table.children[0].children[0].hint, "Sorted descending");
    names.clear();
    for (std::size_t r = 1; r < table.children.size(); ++r)
        names.push_back(table.children[r].children[0].label);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "b", "a"})) << "case folded";
    // A column index beyond the two result columns is refused.
    EXPECT_EQ(act(h, column_header_id(ResultGrid::Query, 7)), ActionResult::NotHandled);
}

// A pointer taken to the middle of a header, as assistive technology and automation place it,
// lands on that header's column; the browsed rows say what the strip above them says.
TEST(ResultTables, HeadersSitWhereTheyAreClickedAndTheRowsCarryTheStripText) {
    // Loads the tracks table into the data grid, then checks query and data grids in a narrow
    // window, including a horizontally scrolled query grid.
    AppHarness h;
    auto& s = h.app->session;
    act(h, "db.tab:data");
    ASSERT_EQ(act(h, table_node_id("main", "tracks")), ActionResult::Handled);
    settle_and_apply(s);
    ASSERT_TRUE(s.table_rows);

    struct Case {
        char const* name;
        ResultGrid grid;
        ResultTab tab;
        double scroll_x;
    } const cases[] = {
        {"query grid", ResultGrid::Query, ResultTab::Query, 0.0},
        {"query grid scrolled", ResultGrid::Query, ResultTab::Query, 90.0},
        {"data grid", ResultGrid::Data, ResultTab::Data, 0.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        s.result_tab = c.tab;
        // A 400-wide window makes the columns overflow the grid, so some headers can scroll out;
        // the workspace is laid out again for it.
        h.app->layout.layout.window = {0, 0, 400, 800};
        relayout_workspace(*h.app);
        h.draw();
        GridState& grid = c.grid == ResultGrid::Query ? h.app->query_grid : h.app->data_grid;
        // The wanted scroll is clamped to the grid's maximum, so a narrow result may not scroll at
        // all.
        grid.scroll_x = std::min(c.scroll_x, max_scroll_x(grid));
        auto const tree = tree_of(h);
        auto const& table =
            must_find(tree, c.grid == ResultGrid::Query ? k_query_results_id : k_table_rows_id);
        ASSERT_FALSE(table.children.empty());
        auto const& headers = table.children[0].children;
        ASSERT_FALSE(headers.empty());
        std::size_t placed = 0;
        for (std::size_t column = 0; column < headers.size(); ++column) {
            ui::Rect const b = headers[column].bounds;
            // Headers scrolled fully out of view have empty bounds and are skipped; at least one
            // must remain placed.
            if (b.is_empty())
                continue; // scrolled out of the grid
            ++placed;
            EXPECT_GE(b.x0, grid.rect.x0);
            EXPECT_LE(b.x1, grid.rect.x1);
            // Hit-testing the header centre returns that header's own column, so a pointer placed
            // there by assistive technology lands on the right column even after scrolling.
            EXPECT_EQ(grid_header_hit(grid, b.center()), column) << headers[column].label;
        }
        EXPECT_GT(placed, 0u);
        // Only the data grid's table node carries a hint, the same text as the strip above it; the
        // query grid's has none.
        if (c.grid == ResultGrid::Data)
            EXPECT_EQ(table.hint, data_strip_text(s));
        else
            EXPECT_FALSE(table.hint);
    }
    // Once the loop ends, the strip names the schema-qualified table and its full 15-row span.
    EXPECT_EQ(*data_strip_text(s), "main.tracks   ·   rows 1–15 of 15");
}

} // namespace
} // namespace dbc::view
