// Actions taken the way the platform's surfaces take them: a resource's "rename" handed to the
// application's action sink replicates to another instance on the folder; an "export_csv"
// started as a tracked task completes through the frame's task polling.

#include "actions/payload_json.hpp"
#include "app/responses.hpp"
#include "doc/workspace_document.hpp"
#include "platform/ui/portal.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace dbc {
namespace {

// Answers every save request with one path, at once.
class PathPortal final : public ui::PortalBackend {
public:
    // Keeps the one path that every save request is answered with.
    explicit PathPortal(std::filesystem::path path) : m_path(std::move(path)) {}
    // Ignores what the request asks for and answers synchronously with the stored path, so the
    // export's save step needs no dialog and no waiting.
    void pick(ui::PickRequest const&, ui::PickReply reply) override { reply.path(m_path); }

private:
    std::filesystem::path m_path;
};

TEST(PlatformPaths, RenameThroughTheActionSinkReachesAnotherInstance) {
    test::TempFolder folder;
    test::TestApp host(folder.path());
    auto session = new_session();
    ASSERT_TRUE(session);
    auto app = build_empty_app(std::move(*session), 1280);
    app->attach(host);
    auto profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.name = "Before";
    // An in-memory SQLite file keeps the test to the profile itself, with no database file on
    // disk.
    profile.file_path = ":memory:";
    app->save_connection(profile);
    test::frame(*app, host);
    // The lookup comes after a frame, and the key is "connection:" followed by the saved profile's
    // id.
    auto resource = app->resources()->lookup_resource("connection:" + profile.id.to_string());
    ASSERT_TRUE(resource);
    auto const* rename = resource->action("rename");
    ASSERT_NE(rename, nullptr);
    // Firing with a "value" text argument gives back an encoded action, not an applied one, so the
    // name stays "Before" until the sink receives it.
    auto encoded = rename->fire(actions::ActionArgs().with_text("value", "After"));
    ASSERT_TRUE(encoded);
    ASSERT_TRUE(host.action_sink());
    // The encoded action goes in through the host's sink, as a platform surface would send it, and
    // the next frame applies it.
    host.action_sink()(*encoded);
    test::frame(*app, host);
    EXPECT_EQ(app->session.profiles.at(0).name, "After");
    // Flushing the host's stored document before a second reader opens the folder makes the rename
    // visible on disk.
    ASSERT_TRUE(host.stored().flush());

    // Another instance on the folder reads the rename.
    auto other = open_workspace_document(folder.path());
    ASSERT_TRUE(other) << other.error();
    auto const listed = read_connections((*other)->document());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "After");
}

TEST(PlatformPaths, TrackedExportCompletesThroughTheFramesTaskPolling) {
    test::TempFolder folder;
    test::TempFolder out;
    test::TestApp host(folder.path());
    auto session = new_session();
    ASSERT_TRUE(session);
    auto app = build_sample_app(std::move(*session), 1280, test::env_of({}));
    app->attach(host);
    test::frame(*app, host);
    // The CSV target sits in its own temporary folder, so the workspace folder is left untouched.
    auto const target = out.path() / "albums.csv";
    // The portal is installed before the task starts, so the export's save request resolves to the
    // target at once.
    ui::set_portal_backend(std::make_shared<PathPortal>(target));

    auto resource = app->resources()->lookup_resource(
        "query-result/" + app->session.profiles[0].id.to_string() + "/" +
        std::to_string(app->session.result_generation));
    ASSERT_TRUE(resource);
    auto const* export_csv = resource->action("export_csv");
    ASSERT_NE(export_csv, nullptr);
    EXPECT_EQ(export_csv->execution_setting(), actions::Execution::Tracked);
    auto started =
        host.task_runner()->start(*export_csv->fixed_action(), actions::TaskMode::Tracked);
    // Pending means the export is still running when start returns, and frames must drive it to
    // its end.
    ASSERT_EQ(started.answer.kind, actions::TaskAnswer::Kind::Pending);
    // At most 5000 rounds of a frame plus a 1 ms sleep, which is at least five seconds, then the
    // loop stops once the runner no longer reports the task live.
    for (int i = 0; i < 5000 && host.task_runner()->is_live(started.id); ++i) {
        test::frame(*app, host);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The portal is reset before any assertion, so a failing check cannot leave it installed.
    ui::set_portal_backend(nullptr);
    ASSERT_TRUE(host.last_task_answer());
    EXPECT_EQ(*host.last_task_answer(), actions::TaskAnswer::success(started.id, 0));
    EXPECT_EQ(app->session.status.kind(), AppStatus::Kind::Done) << app->session.status.text();
    std::ifstream in(target, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first line is the quoted header of the four columns, ending in a bare "\n".
    EXPECT_TRUE(bytes.starts_with("\"album\",\"artist\",\"rating\",\"release_date\"\n")) << bytes;
    // Nine newlines means the header plus eight rows, provided each row ends in one newline and no
    // field holds one.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 9);
}

} // namespace
} // namespace dbc
