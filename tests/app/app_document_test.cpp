// The document mode: connections and saved queries follow the workspace folder, which a
// second process (db-client-workspace) writes at the same time; the resource index follows.

#include "actions/payload_json.hpp"
#include "app/connections.hpp"
#include "app/responses.hpp"
#include "app/ui/accessibility.hpp"
#include "app/ui/connection_dialog.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/layout.hpp"
#include "platform/doc/persist.hpp"
#include "test_app.hpp"
#include "tree_input_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace dbc {
namespace {

// Runs db-client-workspace on the folder and returns what it printed (trimmed).
std::string workspace_cli(std::filesystem::path const& folder, std::string const& args) {
    // The folder is wrapped in single quotes so a path with spaces reaches the tool as one
    // argument, while args is pasted in unchanged, so callers quote their own values, as
    // add_sqlite and the save-query calls do.
    std::string const command = std::string(DBC_BINARY_DIR) + "/src/cli/db-client-workspace '" +
                                folder.string() + "' " + args;
    std::string out;
    // popen runs the command through the shell and reads its standard output; a null pipe fails
    // the test through EXPECT_NE but the function carries on and returns an empty string.
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::array<char, 256> buffer{};
    // fgets reads at most 255 characters and stops at each newline, so a long line arrives in
    // several pieces that are appended in order.
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe))
        out += buffer.data();
    // pclose gives the command's exit status, so a nonzero exit from the tool fails the test with
    // the full command shown; -1 marks a pipe that never opened.
    int const status = pipe ? pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command;
    // Only trailing newlines and spaces are dropped, so the id that add-connection prints can be
    // pasted straight into a later command such as remove-connection.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Fixture: an empty application attached to a TestApp over a fresh temporary folder, which the
// tests also write through workspace_cli from a separate process.
class DocumentApp : public ::testing::Test {
protected:
    // The session is built, the empty app is sized to width 1280, attached to the host and given
    // one frame, so every test starts from a drawn window.
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_empty_app(std::move(*session), 1280);
        app->attach(host);
        test::frame(*app, host);
    }

    // What the other process wrote reaches this one (the window's folder watch does this).
    void merge_and_frame() {
        // refresh merges into the stored document what the other process wrote; without it the
        // frame would still see the old contents, and a failed merge stops the test with its
        // error.
        auto merged = host.stored().refresh();
        ASSERT_TRUE(merged) << merged.error();
        test::frame(*app, host);
    }

    // Returns the tool's output, which the tests use as the new connection's id string.
    std::string add_sqlite(std::string const& name, std::filesystem::path const& file) {
        return workspace_cli(folder.path(), "add-connection --name '" + name +
                                                "' --engine sqlite --file-path '" + file.string() +
                                                "'");
    }

    // folder holds the workspace document; files is a second temporary folder for the SQLite files
    // the connections point at.
    test::TempFolder folder;
    test::TempFolder files;
    // host is built from folder.path(), so it must be declared after folder: members are
    // initialised in declaration order.
    test::TestApp host{folder.path()};
    // Filled in SetUp, once host exists to attach to.
    std::unique_ptr<DbClientApp> app;
};

TEST_F(DocumentApp, CollaboratorRemovingTheActiveConnectionResetsIt) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    auto const b = add_sqlite("Beta", files.path() / "b.db");
    merge_and_frame();
    // The two connections written by the tool reach the session only through merge_and_frame.
    ASSERT_EQ(app->session.profiles.size(), 2u);
    // Connect Beta and run something, so there is state to reset.
    ASSERT_TRUE(app->carry_out(db_operation::Connect{b}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->session.connected) << app->session.status.text();
    // Creating a table gives the catalog content, so its being emptied by the removal can be
    // checked.
    ASSERT_TRUE(app->carry_out(db_operation::RunQuery{b, "CREATE TABLE t(x)"}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->carry_out(db_operation::RunQuery{b, "SELECT 1"}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->session.query_result);
    ASSERT_FALSE(app->session.catalog.empty());
    test::frame(*app, host);
    // Beta was added second, so it sits at index 1.
    EXPECT_EQ(app->session.active_index, 1u);
    EXPECT_TRUE(app->session.connected);
    EXPECT_TRUE(app->session.profiles[1].connected);

    // The removal comes from the other process, so the app learns of it only at the next merge.
    workspace_cli(folder.path(), "remove-connection " + b);
    merge_and_frame();
    // After the merge Alpha is alone at index 0; the active index falls back to it and the
    // connection state, query result, table rows and catalog are all cleared.
    ASSERT_EQ(app->session.profiles.size(), 1u);
    EXPECT_EQ(app->session.profiles[0].id.to_string(), a);
    EXPECT_EQ(app->session.active_index, 0u);
    EXPECT_FALSE(app->session.connected);
    EXPECT_FALSE(app->session.query_result);
    EXPECT_FALSE(app->session.table_rows);
    EXPECT_TRUE(app->session.catalog.empty());
}

// The nodes under `node` whose id starts with `prefix`.
std::size_t count_ids(ui::a11y::AccessNode const& node, std::string_view prefix) {
    // Counts the node itself when its id matches, then adds the count from every child
    // recursively; a tree with no match yields 0.
    std::size_t n = node.id.starts_with(prefix) ? 1 : 0;
    for (auto const& child : node.children)
        n += count_ids(child, prefix);
    return n;
}

// The node whose child has the id `id`.
ui::a11y::AccessNode const* find_item_holding(ui::a11y::AccessNode const& node,
                                              std::string_view id) {
    // The direct children are checked before descending, so the nearest parent of the matching
    // node is returned; the search is depth-first and yields null when no node has the id.
    for (auto const& child : node.children) {
        if (child.id == id)
            return &node;
        if (auto const* found = find_item_holding(child, id))
            return found;
    }
    return nullptr;
}

// A teammate adds a thousand connections in one change while the window runs: the list, the
// palette's search and the accessibility tree follow; the tree names only the rows on screen
// (and the active one), each with its place in the whole list.
TEST_F(DocumentApp, AThousandConnectionsFromATeammateArriveWhileTheWindowRuns) {
    // Alpha is connected and given a remembered password first, so the test can check both survive
    // the teammate's change.
    auto const first = add_sqlite("Alpha", files.path() / "a.db");
    merge_and_frame();
    ASSERT_TRUE(app->carry_out(db_operation::Connect{first}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->session.connected) << app->session.status.text();
    remember_password(app->session, *Uuid::parse(first), "kept");
    {
        // A second handle on the same folder writes the thousand connections as one commit and
        // flushes it; the handle is closed at the end of the block, before the app merges.
        auto teammate = persist::open(folder.path());
        ASSERT_TRUE(teammate) << teammate.error();
        auto& document = (*teammate)->document();
        for (int i = 0; i < 1000; ++i) {
            ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
            // Zero padding to four digits makes "Teammate 0999" the name of the last of the
            // thousand.
            profile.name = fmt::format("Teammate {:04}", i);
            profile.host = fmt::format("db{}.example.net", i);
            profile.database = "sales";
            ASSERT_TRUE(apply_db_action(document, add_connection_action(profile)));
        }
        ASSERT_TRUE(document.commit());
        ASSERT_TRUE((*teammate)->flush());
    }
    merge_and_frame();
    // One own connection plus the teammate's thousand.
    ASSERT_EQ(app->session.profiles.size(), 1001u);
    // The connection that was active stays active, connected, with its password.
    EXPECT_EQ(app->session.profiles[app->session.active_index].id.to_string(), first);
    EXPECT_TRUE(app->session.connected);
    EXPECT_EQ(app->session.profiles[app->session.active_index].password, "kept");

    auto const index = app->resources();
    // The index is built to completion first, so the search sees the thousand new entries.
    ASSERT_TRUE(index->finish_building());
    auto page = index->search_page("Teammate 0999", 5, std::nullopt);
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->results.empty());
    EXPECT_EQ(page->results[0].title, "Teammate 0999");

    test::frame(*app, host);
    auto const tree = view::workspace_accessibility(*app);
    ASSERT_TRUE(tree);
    // Although 1001 profiles exist, fewer than 100 connection nodes are named, and the active
    // Alpha appears exactly once.
    std::size_t const items = count_ids(*tree, "db.connection:");
    EXPECT_LT(items, 100u);
    EXPECT_EQ(count_ids(*tree, "db.connection:" + first), 1u);
    // The list's last row, once the keyboard is on it, is named with its place.
    app->focus.connection_row = 1000;
    auto const focused = view::workspace_accessibility(*app);
    ASSERT_TRUE(focused);
    std::string const last_id = "db.connection:" + app->session.profiles[1000].id.to_string();
    // The place in the list is read from the item holding the id node, that is its parent, not the
    // id node itself.
    ui::a11y::AccessNode const* item = find_item_holding(*focused, last_id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->position_in_set, 1001);
    EXPECT_EQ(item->set_size, 1001);

    // Every row is in reach: the list scrolls by wheel and follows the keyboard, and the schema
    // tree stays on screen under it.
    auto const draw = [&] {
        // Lays out the workspace at 1280 by 800 and draws it into a recording scene; drawing
        // refills layout.hits.connection_rows with the rows on screen.
        view::apply_workspace_rect(*app, {0, 0, 1280, 800}, ui::Clock::now());
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        view::draw_workspace(*app, scene, text, ui::Theme::light());
    };
    auto const drawn_rows = [&] {
        std::vector<std::size_t> rows;
        // The drawn row indices, in the order the hits list them.
        for (auto const& hit : app->layout.hits.connection_rows)
            rows.push_back(hit.index);
        return rows;
    };
    draw();
    auto const& l = app->layout.layout;
    // The schema area must start at least 100 pixels above the window's bottom edge.
    EXPECT_LT(l.schema_area.y0 + 100.0, l.window.y1);
    // shown is how many rows fit in the list; every step below expects exactly this many drawn
    // rows.
    std::size_t const shown = drawn_rows().size();
    ASSERT_GT(shown, 1u);
    // Puts the keyboard on the connection list, so the key events below go to it.
    ASSERT_TRUE(view::focus_stop(*app, view::k_connections_stop));
    struct Step {
        char const* name;
        ui::Event event;
        std::size_t keyboard_row; // where the keyboard stands after the step
        std::size_t first_drawn;
    };
    ui::Point const over_list = l.connection_list.center();
    // With shown rows visible, say 20: two wheel lines down scroll six rows, five lines up clamp
    // at row 0, End puts the keyboard on 1000 and draws 981 to 1000, Page Up moves both to 980,
    // ArrowUp to 979, and a large wheel down clamps back to 981 while the keyboard stays on 979.
    Step const steps[] = {
        {"Home", test::key(ui::NamedKey::Home), 0, 0},
        {"the wheel scrolls three rows a line", test::wheel_lines(over_list, -2.0), 0, 6},
        {"the wheel stops at the top", test::wheel_lines(over_list, 5.0), 0, 0},
        {"End shows the last row at the bottom", test::key(ui::NamedKey::End), 1000, 1001 - shown},
        {"Page Up moves by the rows shown", test::key(ui::NamedKey::PageUp), 1000 - shown,
         1000 - shown},
        {"an arrow past the top row scrolls one row", test::key(ui::NamedKey::ArrowUp), 999 - shown,
         999 - shown},
        {"the wheel stops at the bottom", test::wheel_lines(over_list, -500.0), 999 - shown,
         1001 - shown},
    };
    // Each event must be handled, then a fresh draw must show a contiguous run of shown rows
    // starting at first_drawn, every hit centred inside the list's rect.
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(test::send(*app, step.event));
        draw();
        EXPECT_EQ(app->focus.connection_row, step.keyboard_row);
        auto const rows = drawn_rows();
        ASSERT_EQ(rows.size(), shown);
        EXPECT_EQ(rows.front(), step.first_drawn);
        EXPECT_EQ(rows.back(), step.first_drawn + shown - 1);
        for (auto const& hit : app->layout.hits.connection_rows)
            EXPECT_TRUE(l.connection_list.contains(hit.rect.center()));
    }
    // The accessibility list holds the rows drawn (each with its place in the whole list), the
    // active row and the keyboard's, both scrolled away.
    auto const scrolled = view::workspace_accessibility(*app);
    ASSERT_TRUE(scrolled);
    // After the last step the active row and the keyboard's row both lie above the drawn run, so
    // two nodes are named beyond the shown ones.
    EXPECT_EQ(count_ids(*scrolled, "db.connection:"), shown + 2);
    // Row 1000 is among the drawn rows, so its node carries non-empty bounds.
    std::string const bottom_id = "db.connection:" + app->session.profiles[1000].id.to_string();
    ui::a11y::AccessNode const* bottom = find_item_holding(*scrolled, bottom_id);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->position_in_set, 1001);
    EXPECT_FALSE(bottom->bounds.is_empty());
}

// Passwords live in session memory keyed by connection id and appear on the matching profile after
// a frame.
TEST_F(DocumentApp, PasswordsFollowTheirConnectionAndVanishWithIt) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    merge_and_frame();
    auto const id = *Uuid::parse(a);
    remember_password(app->session, id, "hunter2");
    test::frame(*app, host);
    EXPECT_EQ(app->session.profiles.at(0).password, "hunter2");
    // An empty password removes the entry rather than storing an empty string.
    remember_password(app->session, id, "");
    EXPECT_FALSE(app->session.passwords.contains(id));
    // The password is set again so that what clears the map is the removal merged from the other
    // process.
    remember_password(app->session, id, "again");
    workspace_cli(folder.path(), "remove-connection " + a);
    merge_and_frame();
    EXPECT_TRUE(app->session.passwords.empty());
}

// builds counts the index's rebuilds; frames with no change leave it unchanged, and one rename
// from the tool adds exactly one.
TEST_F(DocumentApp, ResourceIndexRebuildsOnlyWhenItsInputsChange) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    merge_and_frame();
    auto const index = app->resources();
    auto const builds = index->builds();
    test::frame(*app, host);
    test::frame(*app, host);
    EXPECT_EQ(index->builds(), builds);

    workspace_cli(folder.path(), "rename-connection " + a + " 'Zebra stripes'");
    merge_and_frame();
    EXPECT_EQ(index->builds(), builds + 1);
    auto page = index->search_page("zebra", 10, std::nullopt);
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->results.empty());
    EXPECT_EQ(page->results[0].title, "Zebra stripes");
    EXPECT_EQ(page->results[0].provider, "Database");
    // The first hit's address names the resource "connection:" plus the id, with the verb connect.
    auto address = page->results[0].action_address();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->resource_id, "connection:" + a);
    EXPECT_EQ(address->verb, "connect");
    auto resource = index->lookup_resource("connection:" + a);
    ASSERT_TRUE(resource);
    // The document mode offers removing and renaming, editing and duplicating.
    ASSERT_EQ(resource->actions.size(), 5u);
    EXPECT_EQ(resource->actions[3].verb(), "edit");
    EXPECT_EQ(resource->actions[4].verb(), "duplicate");
    EXPECT_EQ(resource->actions[1].verb(), "remove");
    EXPECT_TRUE(resource->actions[1].is_destructive());
    // Firing the rename with a "value" text returns an encoded payload of type db_client.action.
    auto renamed = resource->actions[2].fire(actions::ActionArgs().with_text("value", "X"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->type_name, "db_client.action");

    // Saved queries written elsewhere appear as resources.
    workspace_cli(folder.path(), "save-query 'Busy hours' 'SELECT 1'");
    merge_and_frame();
    auto found = index->search_page("busy", 10, std::nullopt);
    ASSERT_TRUE(found && !found->results.empty());
    EXPECT_EQ(found->results[0].subtitle, "Collaborative saved query");
}

// With no filter and a limit of 1 exactly one resource is listed; the filter "x" and a limit of 0
// each list none.
TEST_F(DocumentApp, WorkspaceResourceOffersQueryAndSaveQuery) {
    auto const index = app->resources();
    EXPECT_EQ(index->list_resources(std::nullopt, 1).size(), 1u);
    EXPECT_TRUE(index->list_resources(std::string("x"), 1).empty());
    EXPECT_TRUE(index->list_resources(std::nullopt, 0).empty());
    auto workspace = index->lookup_resource("database");
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->kind, "database.workspace");
    auto const* query = workspace->action("query");
    ASSERT_NE(query, nullptr);
    // With no connection open, query is offered but unavailable, with a reason code and a message
    // for the user.
    ASSERT_TRUE(query->unavailability());
    EXPECT_EQ(query->unavailability()->reason_code, "not_connected");
    EXPECT_EQ(query->unavailability()->message, "Open a saved connection before running SQL");
    EXPECT_EQ(query->parameter()->label, "SQL query");
    EXPECT_EQ(query->parameter()->hint, "SELECT …");
    // A blank editor offers no "save_query".
    ASSERT_TRUE(replace_editor_text(host.doc(), "  \n "));
    test::frame(*app, host);
    EXPECT_EQ(index->lookup_resource("database")->action("save_query"), nullptr);
    // Once the editor holds text, save_query appears after a frame; its payload decodes to a
    // SaveQuery that keeps the name given and the editor text with its spaces untrimmed.
    ASSERT_TRUE(replace_editor_text(host.doc(), " SELECT 2 "));
    test::frame(*app, host);
    // The resource is looked up again after the frame.
    auto const with_text = index->lookup_resource("database");
    auto const* save = with_text->action("save_query");
    ASSERT_NE(save, nullptr);
    auto fired = save->fire(actions::ActionArgs().with_text("value", "Two"));
    ASSERT_TRUE(fired);
    auto decoded = decode_action(fired->payload);
    ASSERT_TRUE(decoded);
    auto const& saved = std::get<db_action::SaveQuery>(*decoded);
    EXPECT_EQ(saved.name, "Two");
    EXPECT_EQ(saved.sql, " SELECT 2 ");
}

// The sample app has a history entry, a transaction, a relation and a result for its first
// connection, each with its own resource id.
TEST(ResourceIndex, OtherConnectionsHistoryEntersTheFingerprintButIsNotListed) {
    // The application object outlives the widget attached to it.
    test::TempFolder folder;
    test::TestApp host(folder.path());
    auto session = new_session();
    ASSERT_TRUE(session);
    auto app = build_sample_app(std::move(*session), 1280, test::env_of({}));
    app->attach(host);
    test::frame(*app, host);
    auto const index = app->resources();
    auto const ids = index->resource_ids();
    auto const sample = app->session.profiles[0].id.to_string();
    auto has = [&](std::string const& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_TRUE(has("query-history-entry/" + sample + "/1"));
    EXPECT_TRUE(has("transaction/" + sample));
    EXPECT_TRUE(has("relation/" + sample + "/main/tracks"));
    EXPECT_TRUE(has("query-result/" + sample + "/1"));
    // Sample mode: connections carry only "connect".
    EXPECT_EQ(index->lookup_resource("connection:" + sample)->actions.size(), 1u);

    auto const builds = index->builds();
    // A run recorded for the second profile, numbered 42, changes the index's inputs and so causes
    // one rebuild, yet no resource id ends in that number.
    RunRecord foreign{"SELECT 1", "1 rows · 0.1 ms", app->session.profiles[1].id, 42};
    app->session.run_log.record(foreign);
    test::frame(*app, host);
    EXPECT_EQ(index->builds(), builds + 1);
    for (auto const& id : index->resource_ids())
        EXPECT_EQ(id.find("/42"), std::string::npos) << id;
}

// A sample start on a folder: the sample application attached to a workspace document.
struct SampleStart {
    // Same order of steps as the fixture, with the sample app and an empty environment.
    explicit SampleStart(std::filesystem::path const& folder) : host(folder) {
        auto session = new_session();
        EXPECT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        app->attach(host);
        test::frame(*app, host);
    }
    // The profile names in session order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto const& p : app->session.profiles)
            out.push_back(p.name);
        return out;
    }

    test::TestApp host;
    std::unique_ptr<DbClientApp> app;
};

// The three built-in rows a sample start lists ahead of any saved connection.
std::vector<std::string> const k_sample_rows = {"Sample · chinook", "Analytics · prod",
                                                "Shop · staging"};

// Expected list: the built-in rows followed by the given own names.
std::vector<std::string> with_sample_rows(std::vector<std::string> const& own) {
    auto all = k_sample_rows;
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

TEST(SampleStartConnections, AddedConnectionIsKeptInTheDocumentAndListedAfterTheSampleRows) {
    test::TempFolder folder;
    test::TempFolder files;
    {
        SampleStart start(folder.path());
        auto profile = ConnectionProfile::create(EngineKind::Sqlite);
        profile.name = "Shop file";
        profile.file_path = (files.path() / "shop.db").string();
        // save_connection writes the profile to the document; the frame brings it into the list
        // after the built-in rows.
        start.app->save_connection(profile);
        test::frame(*start.app, start.host);
        EXPECT_EQ(start.names(), with_sample_rows({"Shop file"}));
        // Saved connections connect, as in the document mode.
        settle_and_apply(start.app->session);
        EXPECT_EQ(start.app->session.active_profile()->name, "Shop file");
        EXPECT_TRUE(start.app->session.connected) << start.app->session.status.text();
        // The sample's built-in rows stay out of the document.
        auto const stored = read_connections(start.host.doc());
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].id, profile.id);
    }
    // The tool, run after the first start has closed, still lists the saved connection.
    EXPECT_EQ(workspace_cli(folder.path(), "connections").find("Shop file") != std::string::npos,
              true);
    // The next start, in either mode, lists it.
    {
        // A second sample start on the same folder lists it again, and the first built-in row
        // stays active.
        SampleStart again(folder.path());
        EXPECT_EQ(again.names(), with_sample_rows({"Shop file"}));
        EXPECT_EQ(again.app->session.active_index, 0u) << "the sample stays the active row";
    }
    // A document-mode app on the same folder lists only the saved connection, since the built-in
    // rows were never stored.
    test::TestApp host(folder.path());
    auto session = new_session();
    ASSERT_TRUE(session);
    auto document_mode = build_empty_app(std::move(*session), 1280);
    document_mode->attach(host);
    test::frame(*document_mode, host);
    ASSERT_EQ(document_mode->session.profiles.size(), 1u);
    EXPECT_EQ(document_mode->session.profiles[0].name, "Shop file");
}

TEST(SampleStartConnections, RemovingASampleRowTouchesNoDocumentAndRemovingOwnOneWritesIt) {
    test::TempFolder folder;
    SampleStart start(folder.path());
    auto own = ConnectionProfile::create(EngineKind::Sqlite);
    own.name = "Mine";
    own.file_path = ":memory:";
    start.app->save_connection(own);
    test::frame(*start.app, start.host);
    ASSERT_EQ(start.names(), with_sample_rows({"Mine"}));

    // Index 1 is a built-in row: it leaves the list while the document keeps its one entry.
    start.app->remove_connection(1); // "Analytics · prod", built in
    test::frame(*start.app, start.host);
    test::frame(*start.app, start.host);
    EXPECT_EQ(start.names(),
              (std::vector<std::string>{"Sample · chinook", "Shop · staging", "Mine"}));
    EXPECT_EQ(read_connections(start.host.doc()).size(), 1u);

    // After the first removal "Mine" has moved to index 2; removing it empties the document.
    start.app->remove_connection(2); // "Mine"
    test::frame(*start.app, start.host);
    EXPECT_EQ(start.names(), (std::vector<std::string>{"Sample · chinook", "Shop · staging"}));
    EXPECT_TRUE(read_connections(start.host.doc()).empty());
}

TEST_F(DocumentApp, EditReplacesTheSavedConnectionForEveryReaderOfTheFolder) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    merge_and_frame();
    auto const id = *Uuid::parse(a);
    remember_password(app->session, id, "kept-in-memory");
    // EditConnection opens the dialog filled from the stored profile, with the password field left
    // empty.
    ASSERT_TRUE(app->carry_out(db_operation::EditConnection{a}));
    auto& dialog = app->dialog;
    ASSERT_TRUE(dialog.is_open());
    EXPECT_EQ(dialog.title(), "Edit connection");
    EXPECT_EQ(dialog.engine(), EngineKind::Sqlite);
    EXPECT_EQ(dialog.input(view::DialogField::Name).text(), "Alpha");
    EXPECT_EQ(dialog.input(view::DialogField::FilePath).text(), (files.path() / "a.db").string());
    EXPECT_EQ(dialog.input(view::DialogField::Password).text(), "") << "never the password";

    // Switching the engine to Postgres brings in the host, port and user fields set next.
    dialog.set_engine(EngineKind::Postgres);
    dialog.input(view::DialogField::Name).set_text("Alpha on the server");
    dialog.input(view::DialogField::Host).set_text("db.example.org");
    dialog.input(view::DialogField::Port).set_text("6543");
    dialog.input(view::DialogField::User).set_text("ada");
    // save_dialog followed by a frame brings the edit into the session.
    view::save_dialog(*app);
    test::frame(*app, host);

    ASSERT_EQ(app->session.profiles.size(), 1u);
    auto const& edited = app->session.profiles[0];
    EXPECT_EQ(edited.id, id) << "edited in place, not added";
    EXPECT_EQ(edited.name, "Alpha on the server");
    EXPECT_EQ(edited.engine, EngineKind::Postgres);
    EXPECT_EQ(edited.port, 6543);
    // Saving with an empty password field keeps the remembered password in memory.
    EXPECT_EQ(app->session.passwords.at(id), "kept-in-memory")
        << "an empty password field keeps the remembered one";
    // Another process reading the folder sees the edit.
    auto const listed = workspace_cli(folder.path(), "connections");
    EXPECT_NE(listed.find("Alpha on the server"), std::string::npos) << listed;
    EXPECT_NE(listed.find("db.example.org"), std::string::npos) << listed;
}

TEST_F(DocumentApp, EditOfAConnectionRemovedMeanwhileDoesNotBringItBack) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    merge_and_frame();
    ASSERT_TRUE(app->carry_out(db_operation::EditConnection{a}));
    workspace_cli(folder.path(), "remove-connection " + a);
    // The removal is merged into the document, but no frame has run, so the session still lists
    // Alpha when the dialog saves.
    ASSERT_TRUE(host.stored().refresh());
    app->dialog.input(view::DialogField::Name).set_text("Late edit");
    // The profile is still listed until the next frame; the edit reaches the document.
    view::save_dialog(*app);
    test::frame(*app, host);
    // After the frame the connection is gone from both the session and the document; the late edit
    // does not re-add it.
    EXPECT_TRUE(app->session.profiles.empty());
    EXPECT_TRUE(read_connections(host.doc()).empty());
}

TEST_F(DocumentApp, DuplicateSavesACopyUnderANewIdWithTheRememberedPassword) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    merge_and_frame();
    auto const id = *Uuid::parse(a);
    remember_password(app->session, id, "same-secret");
    // The copy gets a new id, the name with " (copy)" appended, the same file path and the
    // remembered password under its own id.
    ASSERT_TRUE(app->carry_out(db_operation::DuplicateConnection{a}));
    test::frame(*app, host);
    ASSERT_EQ(app->session.profiles.size(), 2u);
    auto const& copy = app->session.profiles[1];
    EXPECT_NE(copy.id, id);
    EXPECT_EQ(copy.name, "Alpha (copy)");
    EXPECT_EQ(copy.file_path, app->session.profiles[0].file_path);
    EXPECT_EQ(app->session.passwords.at(copy.id), "same-secret");
    // Duplicating an id that matches no connection returns false.
    EXPECT_FALSE(app->carry_out(db_operation::DuplicateConnection{Uuid::random().to_string()}));
}

TEST_F(DocumentApp, SavedQueriesOpenInTheEditorAreRenamedAndTakeTheEditorsText) {
    workspace_cli(folder.path(), "save-query 'Busy hours' 'SELECT 1'");
    workspace_cli(folder.path(), "save-query 'Purge' 'DELETE FROM t'");
    merge_and_frame();
    // queries[0] is taken to be Busy hours; the names checked after the update show
    // read_saved_queries keeps the saving order.
    auto const queries = read_saved_queries(host.doc());
    ASSERT_EQ(queries.size(), 2u);
    auto const busy = queries[0].id.to_string();
    auto const index = app->resources();

    struct Case {
        char const* name;
        std::string id;
        bool destructive_run;
    };
    // The palette asks nothing of its own: running goes through the confirmation check, whose
    // box holds the DELETE (app_palette_tests).
    Case const cases[] = {
        {"a SELECT runs without the warning", busy, false},
        {"a DELETE is held by the check, not the palette", queries[1].id.to_string(), false}};
    // Neither run action is flagged destructive, not even for the DELETE, and each saved query
    // also offers open.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto resource = index->lookup_resource("saved-query:" + c.id);
        ASSERT_TRUE(resource);
        auto const* run = resource->action("run");
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->is_destructive(), c.destructive_run);
        EXPECT_NE(resource->action("open"), nullptr);
    }

    // Opening a saved query puts its SQL into the editor and selects the Query tab without running
    // it.
    ASSERT_TRUE(app->carry_out(db_operation::OpenSavedQuery{busy}));
    test::frame(*app, host);
    EXPECT_EQ(read_editor_text(host.doc()), "SELECT 1");
    EXPECT_EQ(app->session.result_tab, ResultTab::Query);
    EXPECT_FALSE(app->session.query_result) << "opened, not run";

    // The rename payload is fired from the index and then dispatched to the app, which applies it.
    auto renamed = index->lookup_resource("saved-query:" + busy)
                       ->action("rename")
                       ->fire(actions::ActionArgs().with_text("value", "Quiet hours"));
    ASSERT_TRUE(renamed);
    app->dispatch_encoded(*renamed);
    // UpdateSavedQuery copies the current editor text into the saved query, so the editor is
    // changed first and framed.
    ASSERT_TRUE(replace_editor_text(host.doc(), "SELECT 2"));
    test::frame(*app, host);
    ASSERT_TRUE(app->carry_out(db_operation::UpdateSavedQuery{busy}));
    test::frame(*app, host);
    auto const after = read_saved_queries(host.doc());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].name, "Quiet hours");
    EXPECT_EQ(after[0].sql, "SELECT 2");
    // Opening an id that matches no saved query returns false.
    EXPECT_FALSE(app->carry_out(db_operation::OpenSavedQuery{Uuid::random().to_string()}));
}

} // namespace
} // namespace dbc

namespace dbc {
namespace {

// A real SQLite file with two tables, written through the library itself.
void make_sqlite_file(std::filesystem::path const& file) {
    // The ASSERT macros here return from this helper only; the calling test goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Two tables are created; the test below expects albums to be the one selected after opening.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE albums(id INTEGER); CREATE TABLE tracks(id INTEGER);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(DocumentApp, FileOpenedAtStartIsSavedConnectedWithItsFirstTableAndNeverDuplicated) {
    auto const file = files.path() / "shop.db";
    make_sqlite_file(file);
    // Opening the same file a second time must leave a single profile, still connected and with
    // albums selected.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch == 0 ? "first launch" : "the same file again");
        app->open_files({file});
        test::frame(*app, host);
        test::frame(*app, host);
        settle_and_apply(app->session);
        ASSERT_EQ(app->session.profiles.size(), 1u);
        auto const& profile = app->session.profiles[0];
        EXPECT_EQ(profile.name, "shop.db");
        EXPECT_EQ(profile.engine, EngineKind::Sqlite);
        EXPECT_EQ(profile.file_path, file.string());
        EXPECT_TRUE(app->session.connected) << app->session.status.text();
        ASSERT_TRUE(app->session.selected_table);
        EXPECT_EQ(app->session.selected_table->table, "albums");
    }
}

TEST_F(DocumentApp, FilesThatAreNoSqliteDatabaseAreRefusedAndNothingIsCreated) {
    // Three inputs that must be refused: a missing path, a directory named like a database, and a
    // text file that is not an SQLite database.
    std::filesystem::create_directory(files.path() / "folder.db");
    std::ofstream(files.path() / "notes.txt") << "just some text, longer than a header";
    struct Case {
        char const* name;
        std::filesystem::path file;
        std::string error;
    };
    auto const missing = files.path() / "missing.db";
    Case const cases[] = {
        {"missing", missing,
         "Cannot open " + missing.string() + ": no such file (nothing was created)"},
        {"a folder", files.path() / "folder.db",
         "Cannot open " + (files.path() / "folder.db").string() + ": not a file"},
        {"not SQLite", files.path() / "notes.txt",
         "Cannot open " + (files.path() / "notes.txt").string() + ": not an SQLite database"},
    };
    // Each refusal sets a failed status with the exact message and adds no profile to the session
    // or the document.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        app->open_files({c.file});
        test::frame(*app, host);
        EXPECT_EQ(app->session.status, AppStatus::failed(c.error));
        EXPECT_TRUE(app->session.profiles.empty());
        EXPECT_TRUE(read_connections(host.doc()).empty());
    }
    // Trying to open the missing path must not create it.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace dbc
