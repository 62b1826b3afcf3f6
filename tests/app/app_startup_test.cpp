// The start-up modes and their environment presets, built the way the launcher builds them.

#include "actions/payload_json.hpp"
#include "app/startup.hpp"
#include "doc/sample.hpp"
#include "held_support.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

using test::env_of;

// Builds the application through build_root the way the launcher does and checks the state each
// start leaves behind. The first test walks a table of StartupCase rows, each giving launch
// switches, an environment map and an optional window width together with the mode, tab, dialog,
// held statement, selection, loaded rows, flap position and failure text the resulting DbClientApp
// must show. The other tests check three things: the first frame of a sample start writes
// default_sql into an empty editor only once, the descriptor's fields and the actions it
// registers, and how document mode reports a workspace that could not be opened.
struct StartupCase {
    char const* name;
    std::vector<std::string> switches{};
    std::map<std::string, std::string> env{};
    // Window width handed to ui::LaunchArgs; the 819 and 820 cases expect a closed flap below 820
    // and an open one from 820 up.
    std::optional<std::uint32_t> width{};
    // Expectations.
    AppMode mode = AppMode::Sample;
    // The remaining fields are what the built app must show; their defaults describe the plain
    // sample start.
    ResultTab tab = ResultTab::Query;
    // Expected value of pill_forced_hover, which only the --status cases expect to be set.
    bool forced_pill = false;
    bool dialog_open = false;
    // SQL the session must hold for confirmation, read through test::held_sql; nullopt means
    // nothing is held.
    std::optional<std::string> pending{};
    // When unset, the selection must equal the one the first sample-mode case made.
    std::optional<std::string> table{}; // selected relation's name
    // Size of the first page of rows to load; zero means table_rows must stay empty.
    std::size_t data_rows = 0;
    // Also decides the expected flap mode: any value above zero means Open, zero means Closed.
    double flap_progress = 1.0;
    // When set, the status must equal AppStatus::failed with this text; when unset, the status is
    // not checked in sample mode.
    std::optional<std::string> failed{};
};

// Cases run in order, and the first sample-mode case ("plain sample") sets the baseline selection
// that later cases without a table expectation are compared against.
TEST(Startup, ModesAndPresets) {
    StartupCase const cases[] = {
        {.name = "plain sample"},
        {.name = "empty wins over status",
         .switches = {"--status", "--empty"},
         .mode = AppMode::Document},
        {.name = "empty ignores every variable",
         .switches = {"--empty"},
         .env = {{"DB_CLIENT_TABLE", "tracks"},
                 {"DB_CLIENT_TAB", "data"},
                 {"DB_CLIENT_MODAL", "1"},
                 {"DB_CLIENT_ERROR", "1"},
                 {"DB_CLIENT_CONFIRM", "1"}},
         .mode = AppMode::Document},
        {.name = "status wins over confirm",
         .switches = {"--confirm", "--status"},
         .forced_pill = true},
        {.name = "connect opens the dialog", .switches = {"--connect"}, .dialog_open = true},
        {.name = "confirm replaces the variable's statement",
         .switches = {"--confirm"},
         .env = {{"DB_CLIENT_CONFIRM", "1"}},
         .pending = "DROP TABLE albums;"},
        {.name = "confirm variable",
         .env = {{"DB_CLIENT_CONFIRM", ""}},
         .pending = "DELETE FROM tracks"},
        {.name = "modal variable", .env = {{"DB_CLIENT_MODAL", "x"}}, .dialog_open = true},
        {.name = "error variable",
         .env = {{"DB_CLIENT_ERROR", "1"}},
         .failed = "Connection refused — retry when the server is reachable"},
        {.name = "tab comparison is exact", .env = {{"DB_CLIENT_TAB", "Data"}}},
        {.name = "structure tab",
         .env = {{"DB_CLIENT_TAB", "structure"}},
         .tab = ResultTab::Structure},
        {.name = "tracks on the data tab",
         .env = {{"DB_CLIENT_TABLE", "tracks"}, {"DB_CLIENT_TAB", "data"}},
         .tab = ResultTab::Data,
         .table = "tracks",
         .data_rows = 100},
        {.name = "data tab shows the first table",
         .env = {{"DB_CLIENT_TAB", "data"}},
         .tab = ResultTab::Data,
         .data_rows = 100},
        {.name = "unknown table keeps the first table", .env = {{"DB_CLIENT_TABLE", "nope"}}},
        {.name = "819 starts narrow", .width = 819, .flap_progress = 0.0},
        {.name = "820 starts wide", .width = 820, .flap_progress = 1.0},
    };
    // Filled by the first sample-mode case; moving a case with DB_CLIENT_TABLE ahead of "plain
    // sample" would change the baseline.
    std::optional<TableRef> first_table;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment comes in as a map through env_of, so each case sees only its own
        // variables.
        auto root = build_root(ui::LaunchArgs(c.switches, c.width), env_of(c.env));
        auto* app = dynamic_cast<DbClientApp*>(root.get());
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->mode(), c.mode);
        auto const& s = app->session;
        // Document mode must ignore every variable and switch: no profiles, nothing held, dialog
        // closed, ready status; none of the sample checks apply.
        if (c.mode == AppMode::Document) {
            EXPECT_TRUE(s.profiles.empty());
            EXPECT_FALSE(app->session.pending_confirmation);
            EXPECT_FALSE(app->dialog.is_open());
            EXPECT_EQ(s.status, AppStatus::ready());
            continue;
        }
        // Every sample start has three profiles, the sample one connected and the second not, and
        // one query result at generation 1.
        ASSERT_EQ(s.profiles.size(), 3u);
        EXPECT_EQ(s.profiles[0].name, "Sample · chinook");
        EXPECT_TRUE(s.connected);
        EXPECT_FALSE(s.profiles[1].connected);
        ASSERT_TRUE(s.query_result);
        EXPECT_EQ(s.result_generation, 1u);
        EXPECT_EQ(s.result_tab, c.tab);
        EXPECT_EQ(app->pill_forced_hover, c.forced_pill);
        EXPECT_EQ(app->dialog.is_open(), c.dialog_open);
        EXPECT_EQ(test::held_sql(app->session), c.pending);
        // An exact comparison is fine because the expected progress is either 0.0 or 1.0.
        EXPECT_DOUBLE_EQ(app->layout.flap.progress, c.flap_progress);
        EXPECT_EQ(app->layout.flap.mode,
                  c.flap_progress > 0 ? ui::FlapMode::Open : ui::FlapMode::Closed);
        if (c.failed) {
            EXPECT_EQ(s.status, AppStatus::failed(*c.failed));
        }
        // A selection exists on every sample start, including the one where DB_CLIENT_TABLE names
        // a relation that does not exist.
        ASSERT_TRUE(s.selected_table);
        if (!first_table)
            first_table = s.selected_table;
        if (c.table)
            EXPECT_EQ(s.selected_table->table, *c.table);
        else
            EXPECT_EQ(s.selected_table, first_table);
        // The expected row count is the smaller of the page size and the table's row count in the
        // first schema's listing: with a page of 100, a table of 40 rows gives 40 and one of 3000
        // gives 100.
        if (c.data_rows > 0) {
            ASSERT_TRUE(s.table_rows);
            // The first page: up to 100 rows of the table (the sample's tables are small).
            std::optional<std::int64_t> count;
            // Searches only the first schema of the catalog for the selected table's listed row
            // count.
            for (auto const& t : s.catalog.at(0).tables)
                if (t.name == s.selected_table->table)
                    count = t.row_count;
            ASSERT_TRUE(count);
            EXPECT_EQ(s.table_rows->rows.size(),
                      std::min<std::size_t>(c.data_rows, static_cast<std::size_t>(*count)));
            // Rules out a selected table that is empty, where the min above would pass trivially
            // with zero rows.
            EXPECT_GT(s.table_rows->rows.size(), 0u);
        } else {
            // Tabs other than Data load no table rows.
            EXPECT_FALSE(s.table_rows);
        }
    }
}

// The sample query goes into the host document's editor and into the app's editor on the first
// frame only; a later frame must not refill an editor the user emptied.
TEST(Startup, SampleStartWritesTheSampleQueryIntoAnEmptyEditorOnce) {
    test::TempFolder folder;
    test::TestApp host(folder.path());
    auto root = build_root(ui::LaunchArgs({}, std::nullopt), env_of({}));
    auto& app = dynamic_cast<DbClientApp&>(*root);
    // One frame of the app against the host, which holds the stored document.
    test::frame(app, host);
    EXPECT_EQ(read_editor_text(host.doc()), default_sql);
    EXPECT_EQ(app.editor.editor().text(), default_sql);
    // A later frame leaves an emptied editor empty.
    ASSERT_TRUE(replace_editor_text(host.doc(), ""));
    test::frame(app, host);
    EXPECT_EQ(read_editor_text(host.doc()), "");
}

// Checks the descriptor's fields, then runs register_actions against a stand-alone registry and
// title.
TEST(Startup, DescriptorIsTheApplicationsOwn) {
    auto const d = make_descriptor();
    EXPECT_EQ(d.application_id, "so.vask.db-client");
    // Both the order and the exact set of switches are compared.
    EXPECT_EQ(d.switches,
              (std::vector<std::string>{"--empty", "--status", "--connect", "--confirm"}));
    // default_size and max_windows are checked for presence before they are called.
    ASSERT_TRUE(d.default_size);
    EXPECT_EQ(d.default_size().width, 1280u);
    EXPECT_EQ(d.default_size().height, 800u);
    ASSERT_TRUE(d.max_windows);
    EXPECT_EQ(d.max_windows(), 1);
    EXPECT_TRUE(d.resizable);
    EXPECT_FALSE(d.transparent);
    EXPECT_TRUE(d.decorated);
    EXPECT_TRUE(d.accessible);

    test::TempFolder folder;
    test::TestApp host(folder.path());
    actions::ActionRegistry fresh;
    // Forwards storage, workspace and waker to the TestApp but keeps its own ActionRegistry and
    // title, so whatever register_actions adds can be seen apart from the host's own.
    struct Registering final : ui::App {
        test::TestApp& base;
        actions::ActionRegistry& registry;
        std::string title;
        Registering(test::TestApp& b, actions::ActionRegistry& r) : base(b), registry(r) {}
        actions::ActionRegistry& action_registry_mut() override { return registry; }
        void set_window_title(std::string t) override { title = std::move(t); }
        std::string const& window_title() const override { return title; }
        persist::StoredDocument* document() override { return base.document(); }
        std::string const& document_error() const override { return base.document_error(); }
        std::filesystem::path const& workspace() const override { return base.workspace(); }
        ui::FrameWaker frame_waker() const override { return base.frame_waker(); }
    } registering(host, fresh);
    // Registration sets the window title and adds the application's actions to the fresh registry.
    d.register_actions(registering);
    EXPECT_EQ(registering.title, "Database Client");
    // Decoding succeeds only if the fresh registry knows the remove-connection action; any Uuid
    // value will do here.
    EXPECT_TRUE(fresh.decode(encode_action(remove_connection_action(Uuid{}))).has_value());
}

// With no stored document, document mode reports the open error in its status, and saving a
// connection repeats the error and keeps no password in memory.
TEST(Startup, DocumentModeWithoutItsDocumentSaysSoAndKeepsNothingSilently) {
    test::TempFolder folder;
    test::TestApp base(folder.path());
    // An application object whose workspace could not be opened.
    struct NoDocument final : ui::App {
        test::TestApp& base;
        std::string error = "Permission denied";
        explicit NoDocument(test::TestApp& b) : base(b) {}
        actions::ActionRegistry& action_registry_mut() override {
            return base.action_registry_mut();
        }
        void set_window_title(std::string) override {}
        // set_window_title discards its argument, so window_title returns the stored error string
        // only to satisfy the reference return type.
        std::string const& window_title() const override { return error; }
        persist::StoredDocument* document() override { return nullptr; }
        std::string const& document_error() const override { return error; }
        std::filesystem::path const& workspace() const override { return base.workspace(); }
        ui::FrameWaker frame_waker() const override { return base.frame_waker(); }
    } host(base);
    // --empty selects document mode, which is the mode that needs the document.
    auto root = build_root(ui::LaunchArgs({"--empty"}, std::nullopt), env_of({}));
    auto& app = dynamic_cast<DbClientApp&>(*root);
    ui::UpdateContext ctx{ui::Clock::now(), &host};
    // A single update is enough for the missing document to show up as a failed status carrying
    // the prefixed error.
    app.update(ctx);
    auto const expected =
        AppStatus::failed("The workspace folder could not be opened: Permission denied");
    EXPECT_EQ(app.session.status, expected);
    auto profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.password = "secret";
    // Resetting the status to ready shows that save_connection sets the failure again by itself.
    app.session.status = AppStatus::ready();
    app.save_connection(profile);
    EXPECT_EQ(app.session.status, expected);
    // With nothing saved, connect_after_save must be false, and the password given on the profile
    // must not end up in session.passwords.
    EXPECT_FALSE(app.connect_after_save());
    EXPECT_TRUE(app.session.passwords.empty());
}

} // namespace
} // namespace dbc
