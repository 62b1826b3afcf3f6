// Names from the document and the server drawn in the window: a connection, a table and a
// column named with RIGHT-TO-LEFT OVERRIDE show the control as an escape, in the recorded scene
// and in the accessibility labels; a cell value keeps its characters in a text run of its own.

#include "actions/model.hpp"
#include "app/connections.hpp"
#include "app/startup.hpp"
#include "app/ui/accessibility.hpp"
#include "platform/ui/recording_scene.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace dbc {
namespace {

constexpr char const* k_disguised = "Prod\u202Egnp.exe";
constexpr char const* k_shown = "Prod\\u202Egnp.exe";
constexpr char const* k_override = "\u202E";

TEST(DisguisedNames, AreDrawnAndLabelledInStoredOrder) {
    // The host outlives the application, which detaches from it when destroyed.
    test::TempFolder folder;
    test::TestApp host(folder.path());
    auto session = new_session();
    ASSERT_TRUE(session);
    auto app = build_sample_app(std::move(*session), 1280, test::env_of({}));
    app->attach(host);
    test::frame(*app, host);

    auto& s = app->session;
    auto profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.name = k_disguised;
    profile.database = "db\u202Eeman";
    // Listed as a teammate's connection is: through the workspace document.
    app->dispatch_db_action(add_connection_action(profile));
    test::frame(*app, host);
    TableInfo table;
    table.name = std::string("t") + k_override + "elbat";
    table.columns.push_back(make_column(k_disguised, "text", false, std::nullopt, false));
    s.catalog = {SchemaInfo{.name = "main", .tables = {table}}};
    ++s.catalog_version;
    QueryResult result;
    result.returns_rows = true;
    result.columns = {k_disguised};
    std::string const value = std::string("value") + k_override + "eulav";
    result.rows = {{Cell(value)}};
    s.query_result = result;
    ++s.result_generation;

    test::frame(*app, host);
    ui::LayoutTree tree;
    ui::NodeId const node = app->build_layout(tree);
    tree.compute(node, {1280.0, 800.0});
    app->apply_layout(tree, node, {0.0, 0.0});
    ui::RecordingScene scene;
    ui::FixedTextRenderer text;
    app->draw(scene, text, ui::Theme::light());

    auto const texts = scene.texts();
    auto const drawn = [&](std::string const& wanted) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](auto const& t) { return t.text == wanted; });
    };
    // The connection row and its subtitle, the table in the tree (the column header is
    // elided in its narrow column).
    EXPECT_TRUE(drawn(k_shown));
    EXPECT_TRUE(drawn("t\\u202Eelbat"));
    EXPECT_TRUE(drawn("localhost:5432/db\\u202Eeman"));
    // The override itself reaches the screen only inside the cell, as a run of its own.
    for (auto const& t : texts) {
        if (t.text.find(k_override) != std::string::npos) {
            EXPECT_EQ(t.text, value);
        }
    }
    EXPECT_TRUE(drawn(value));

    auto const access = view::workspace_accessibility(*app);
    ASSERT_TRUE(access);
    auto const* button = access->find("db.connection:" + profile.id.to_string());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->label, k_shown);
}

} // namespace
} // namespace dbc
