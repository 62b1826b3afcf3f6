// The document mode: connections and saved queries follow the workspace folder, which a
// second process (db-client-workspace) writes at the same time; the resource index follows.

#include "actions/payload_json.hpp"
#include "app/connections.hpp"
#include "app/responses.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace dbc {
namespace {

// Runs db-client-workspace on the folder and returns what it printed (trimmed).
std::string workspace_cli(std::filesystem::path const& folder, std::string const& args) {
    std::string const command = std::string(DBC_BINARY_DIR) + "/src/cli/db-client-workspace '" +
                                folder.string() + "' " + args;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::array<char, 256> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe))
        out += buffer.data();
    int const status = pipe ? pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

class DocumentApp : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_empty_app(std::move(*session), 1280);
        app->attach(host);
        test::frame(*app, host);
    }

    // What the other process wrote reaches this one (the window's folder watch does this).
    void merge_and_frame() {
        auto merged = host.stored().refresh();
        ASSERT_TRUE(merged) << merged.error();
        test::frame(*app, host);
    }

    std::string add_sqlite(std::string const& name, std::filesystem::path const& file) {
        return workspace_cli(folder.path(), "add-connection --name '" + name +
                                                "' --engine sqlite --file-path '" + file.string() +
                                                "'");
    }

    test::TempFolder folder;
    test::TempFolder files;
    test::TestApp host{folder.path()};
    std::unique_ptr<DbClientApp> app;
};

TEST_F(DocumentApp, CollaboratorRemovingTheActiveConnectionResetsIt) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    auto const b = add_sqlite("Beta", files.path() / "b.db");
    merge_and_frame();
    ASSERT_EQ(app->session.profiles.size(), 2u);
    // Connect Beta and run something, so there is state to reset.
    ASSERT_TRUE(app->carry_out(db_operation::Connect{b}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->session.connected) << app->session.status.text();
    ASSERT_TRUE(app->carry_out(db_operation::RunQuery{b, "CREATE TABLE t(x)"}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->carry_out(db_operation::RunQuery{b, "SELECT 1"}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->session.query_result);
    ASSERT_FALSE(app->session.catalog.empty());
    test::frame(*app, host);
    EXPECT_EQ(app->session.active_index, 1u);
    EXPECT_TRUE(app->session.connected);
    EXPECT_TRUE(app->session.profiles[1].connected);

    workspace_cli(folder.path(), "remove-connection " + b);
    merge_and_frame();
    ASSERT_EQ(app->session.profiles.size(), 1u);
    EXPECT_EQ(app->session.profiles[0].id.to_string(), a);
    EXPECT_EQ(app->session.active_index, 0u);
    EXPECT_FALSE(app->session.connected);
    EXPECT_FALSE(app->session.query_result);
    EXPECT_FALSE(app->session.table_rows);
    EXPECT_TRUE(app->session.catalog.empty());
}

TEST_F(DocumentApp, PasswordsFollowTheirConnectionAndVanishWithIt) {
    auto const a = add_sqlite("Alpha", files.path() / "a.db");
    merge_and_frame();
    auto const id = *Uuid::parse(a);
    remember_password(app->session, id, "hunter2");
    test::frame(*app, host);
    EXPECT_EQ(app->session.profiles.at(0).password, "hunter2");
    remember_password(app->session, id, "");
    EXPECT_FALSE(app->session.passwords.contains(id));
    remember_password(app->session, id, "again");
    workspace_cli(folder.path(), "remove-connection " + a);
    merge_and_frame();
    EXPECT_TRUE(app->session.passwords.empty());
}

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
    auto address = page->results[0].action_address();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->resource_id, "connection:" + a);
    EXPECT_EQ(address->verb, "connect");
    auto resource = index->lookup_resource("connection:" + a);
    ASSERT_TRUE(resource);
    // The document mode offers removing and renaming.
    ASSERT_EQ(resource->actions.size(), 3u);
    EXPECT_EQ(resource->actions[1].verb(), "remove");
    EXPECT_TRUE(resource->actions[1].is_destructive());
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
    ASSERT_TRUE(query->unavailability());
    EXPECT_EQ(query->unavailability()->reason_code, "not_connected");
    EXPECT_EQ(query->unavailability()->message, "Open a saved connection before running SQL");
    EXPECT_EQ(query->parameter()->label, "SQL query");
    EXPECT_EQ(query->parameter()->hint, "SELECT …");
    // A blank editor offers no "save_query".
    ASSERT_TRUE(replace_editor_text(host.doc(), "  \n "));
    test::frame(*app, host);
    EXPECT_EQ(index->lookup_resource("database")->action("save_query"), nullptr);
    ASSERT_TRUE(replace_editor_text(host.doc(), " SELECT 2 "));
    test::frame(*app, host);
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
    RunRecord foreign{"SELECT 1", "1 rows · 0.1 ms", app->session.profiles[1].id, 42};
    app->session.run_log.record(foreign);
    test::frame(*app, host);
    EXPECT_EQ(index->builds(), builds + 1);
    for (auto const& id : index->resource_ids())
        EXPECT_EQ(id.find("/42"), std::string::npos) << id;
}

} // namespace
} // namespace dbc
