/*
 * Checks two flows against the harness's SQLite sample: holding destructive SQL until it is
 * confirmed, and exporting the current result to CSV. Small helpers set the editor text through
 * the workspace document, run a statement and read back the run log. The confirmation tests call
 * request_run, settle_and_apply, confirm_pending and dismiss_pending in that order and check what
 * actually ran. Each export test installs a scripted portal backend before it starts and removes
 * it afterwards. It then calls start_export, waits for the portal thread to answer, and calls
 * poll_export once before it reads the written file and the status. The drawing test's expected
 * positions assume a 1280 by 800 window.
 */
#include "app/ui/confirmation_export.hpp"
#include "held_support.hpp"

#include "dialog_support.hpp"

#include "actions/payload_json.hpp"
#include "app/responses.hpp"
#include "doc/workspace_document.hpp"
#include "engines/sql_text.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>

namespace dbc::view {
namespace {

using testing::AppHarness;
using testing::key;

// The text goes in through the workspace document, and update() lets the app pick up the change.
// The final check proves the editor now shows exactly this text. An ASSERT inside this void helper
// returns from the helper only, not from the calling test.
void set_editor(AppHarness& h, std::string const& sql) {
    ASSERT_TRUE(replace_editor_text(h.document(), sql).has_value());
    h.update();
    ASSERT_EQ(h.app->editor_text(), sql);
}

// Returns the SQL of the newest run record, or an empty string while the log is empty, so callers
// can compare before anything has run.
std::string last_run_sql(AppHarness& h) {
    auto const& records = h.app->session.run_log.records();
    return records.empty() ? std::string() : records.back().sql;
}

// Runs `sql` in the sample and waits for its result.
void run_now(AppHarness& h, std::string const& sql) {
    // The text must not need confirmation: a held statement would never reach the run log, and the
    // last check would fail.
    set_editor(h, sql);
    ASSERT_FALSE(needs_confirmation(sql, EngineKind::Sqlite)) << sql;
    request_run(*h.app);
    settle_and_apply(h.app->session);
    ASSERT_TRUE(h.app->session.query_result.has_value()) << h.app->session.status.text();
    ASSERT_EQ(last_run_sql(h), sql) << h.app->session.status.text();
}

// The count comes back as the first cell of the first row, read as a 64-bit integer.
std::int64_t count_tracks(AppHarness& h) {
    run_now(h, "SELECT count(*) FROM tracks");
    return std::get<std::int64_t>(h.app->session.query_result->rows.at(0).at(0));
}

// The sample is SQLite: its engine tells a writing statement from the prepared statement, so
// a write is held once the worker answered, and nothing of it ran.
TEST(Confirmation, SafeTextRunsAtOnceAndDestructiveWaitsForRun) {
    AppHarness h;
    set_editor(h, "SELECT 7 AS seven");
    request_run(*h.app);
    // A SELECT is not held, so no confirmation is pending right after request_run.
    EXPECT_FALSE(h.app->session.pending_confirmation);
    settle_and_apply(h.app->session);
    EXPECT_EQ(last_run_sql(h), "SELECT 7 AS seven");

    // This baseline lets the test prove later that only the confirmed run removed a row, and the
    // held one removed nothing.
    std::int64_t const before = count_tracks(h);
    std::string const del = "DELETE FROM tracks WHERE track_id = 1";
    set_editor(h, del);
    request_run(*h.app);
    // The hold is set only once the worker has answered, so settling is needed before the held SQL
    // can be checked.
    settle_and_apply(h.app->session);
    ASSERT_EQ(test::held_sql(h.app->session), del);
    // The held request records the connection it was made for, here the active profile's id.
    EXPECT_EQ(h.app->session.pending_confirmation->connection_id,
              h.app->session.active_profile()->id);
    // Nothing ran: the status still tells of the count.
    EXPECT_EQ(h.app->session.status.kind(), AppStatus::Kind::Done);
    EXPECT_EQ(last_run_sql(h), "SELECT count(*) FROM tracks");

    // Confirming clears the hold at once, but the statement only runs during the next settle.
    confirm_pending(*h.app);
    EXPECT_FALSE(h.app->session.pending_confirmation);
    settle_and_apply(h.app->session);
    EXPECT_EQ(last_run_sql(h), del);
    // Held, the statement had not run: only the confirmed run deleted the row.
    EXPECT_EQ(count_tracks(h), before - 1);

    set_editor(h, "DROP TABLE nothing_here");
    request_run(*h.app);
    settle_and_apply(h.app->session);
    // Dismissing drops the held statement, and outstanding() being zero shows that nothing was
    // left queued with the worker.
    dismiss_pending(*h.app);
    EXPECT_FALSE(h.app->session.pending_confirmation);
    EXPECT_EQ(h.app->session.worker.outstanding(), 0u);
}

// A second destructive request replaces the held one. A safe SELECT runs immediately and leaves
// the held UPDATE in place.
TEST(Confirmation, ANewRequestReplacesThePendingTextOrRunsBesideIt) {
    AppHarness h;
    set_editor(h, "DELETE FROM tracks WHERE track_id = -1");
    request_run(*h.app);
    settle_and_apply(h.app->session);
    set_editor(h, "UPDATE tracks SET name = name WHERE track_id = -2");
    request_run(*h.app);
    settle_and_apply(h.app->session);
    EXPECT_EQ(test::held_sql(h.app->session), "UPDATE tracks SET name = name WHERE track_id = -2");

    set_editor(h, "SELECT 3 AS three");
    request_run(*h.app);
    settle_and_apply(h.app->session);
    EXPECT_EQ(last_run_sql(h), "SELECT 3 AS three");
    EXPECT_EQ(test::held_sql(h.app->session), "UPDATE tracks SET name = name WHERE track_id = -2");
}

TEST(Confirmation, ControlEnterRunsThePendingStatementNotTheEditorText) {
    AppHarness h;
    test::hold(h.app->session, "DELETE FROM tracks WHERE track_id = -3");
    set_editor(h, "SELECT 1 AS other");
    // Control+Enter while a statement is held confirms it. The run uses the held SQL and ignores
    // the editor's SELECT.
    EXPECT_TRUE(h.send(key(ui::NamedKey::Enter, ui::Modifiers{.control = true})));
    EXPECT_FALSE(h.app->session.pending_confirmation);
    settle_and_apply(h.app->session);
    EXPECT_EQ(last_run_sql(h), "DELETE FROM tracks WHERE track_id = -3");
}

TEST(Confirmation, DrawsTheBoxAndRecordsItsButtons) {
    AppHarness h;
    // The 300 added characters make the statement longer than the preview, which
    // confirmation_preview cuts to 220 characters.
    std::string sql = "DELETE FROM tracks WHERE name = '";
    sql += std::string(300, 'x');
    sql += "'";
    test::hold(h.app->session, sql);
    // Clearing the hit rectangles means the checks below only see what this draw records.
    h.app->layout.hits = {};
    h.scene.clear();
    draw_confirmation(*h.app, h.scene, h.text, h.theme);

    // The 520 by 238 box is centred in the 1280 by 800 window, giving x0 = 380 and y0 = 281.
    double const x0 = (1280 - 520) / 2.0;
    double const y0 = (800 - 238) / 2.0;
    auto const* title = h.scene.find_text("Run destructive statement?");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->origin, (ui::Point{x0 + 24, y0 + 22}));
    auto const* active = h.app->session.active_profile();
    ASSERT_NE(active, nullptr);
    auto const line =
        fmt::format("Connection: {} · {}", active->name, connection_subtitle(*active));
    ASSERT_NE(h.scene.find_text(line), nullptr) << line;
    EXPECT_NE(h.scene.find_text("This cannot be undone by the database client."), nullptr);
    EXPECT_EQ(confirmation_preview(sql).size(), 220u);
    bool preview = false;
    for (auto const& t : h.scene.texts())
        if (t.text.starts_with("DELETE FROM tracks")) {
            preview = true;
            EXPECT_EQ(t.origin, (ui::Point{x0 + 34, y0 + 84}));
            // The preview line must fit inside the box width less 48 and 20, which is 452 pixels.
            EXPECT_LE(h.text.measure(t.text, 12.0f).width, 520 - 48 - 20);
        }
    EXPECT_TRUE(preview);
    // Worked out, Cancel spans x 706 to 794 and Run spans x 804 to 880, both from y 471 to 503.
    EXPECT_EQ(h.app->layout.hits.confirm_cancel,
              (ui::Rect{x0 + 520 - 194, y0 + 238 - 48, x0 + 520 - 106, y0 + 238 - 16}));
    EXPECT_EQ(h.app->layout.hits.confirm_run,
              (ui::Rect{x0 + 520 - 96, y0 + 238 - 48, x0 + 520 - 20, y0 + 238 - 16}));

    // Without an active profile, and in a window narrower than the box.
    h.app->session.active_index = h.app->session.profiles.size();
    // In the 400 by 300 window, the expected Run rectangle puts the box's right edge at 400 and
    // its top at (300 − 238) / 2 = 31.
    h.app->layout.layout.window = {0, 0, 400, 300};
    h.scene.clear();
    draw_confirmation(*h.app, h.scene, h.text, h.theme);
    EXPECT_NE(h.scene.find_text("No active connection"), nullptr);
    EXPECT_EQ(h.app->layout.hits.confirm_run,
              (ui::Rect{400 - 96, 31 + 238 - 48, 400 - 20, 31 + 238 - 16}));

    // With nothing pending, draw_confirmation draws nothing and records no Run button.
    h.app->session.pending_confirmation.reset();
    h.scene.clear();
    draw_confirmation(*h.app, h.scene, h.text, h.theme);
    EXPECT_TRUE(h.scene.items().empty());
    EXPECT_FALSE(h.app->layout.hits.confirm_run);
}

// ---- export

// Answers every save request as told, on the portal thread, and records what it was asked.
class ScriptedPortal final : public ui::PortalBackend {
public:
    // Path replies with `path`. Cancel and Error send those replies. Disconnect drops the reply
    // unanswered. Never keeps it in m_held, so no answer ever arrives.
    enum class Answer { Path, Cancel, Error, Disconnect, Never };
    Answer answer = Answer::Path;
    std::filesystem::path path;

    // Runs on the portal thread. It records the request and the thread name under the mutex, then
    // answers. m_done is set last, so wait() returns only after the reply has been handled. A
    // promise can be set only once, so each ScriptedPortal serves one pick, and tests make a fresh
    // one for each further export.
    void pick(ui::PickRequest const& request, ui::PickReply reply) override {
        {
            std::lock_guard lock(m_mutex);
            // Linux thread names hold at most 15 bytes plus the terminator, so 32 bytes is enough.
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            m_thread = name;
            m_title = request.title();
            m_accept = request.accept_label();
            m_suggested = request.suggested_name();
            if (!request.filters().empty()) {
                m_filter = request.filters().front().name;
                m_globs = request.filters().front().globs;
            }
        }
        {
            // Moving the reply into a local means that, for Disconnect, it is destroyed unanswered
            // at the end of this block, before m_done is set.
            ui::PickReply r = std::move(reply);
            switch (answer) {
            case Answer::Path:
                r.path(path);
                break;
            case Answer::Cancel:
                r.cancelled();
                break;
            case Answer::Error:
                r.error("the portal is not running");
                break;
            case Answer::Disconnect:
                break; // dropped unanswered
            case Answer::Never:
                m_held = std::make_unique<ui::PickReply>(std::move(r));
                break;
            }
        }
        m_done.set_value();
    }

    // Waits until the portal thread has answered.
    void wait() { m_done.get_future().wait(); }

    // Reads the recorded thread name under the same lock that pick writes it with.
    std::string thread() {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }
    // These are written under the lock and read without it, only after wait() has returned.
    std::string m_title, m_accept, m_suggested, m_filter;
    std::vector<std::string> m_globs;

private:
    std::mutex m_mutex;
    std::string m_thread;
    std::promise<void> m_done;
    // Keeps a Never reply alive for as long as the portal lives, so the export stays pending.
    std::unique_ptr<ui::PickReply> m_held;
};

// Reads the file as raw bytes. A missing file gives an empty string, because a failed stream
// yields no characters.
std::string read_file(std::filesystem::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Export : public ::testing::Test {
protected:
    // Every test writes to out.csv in the harness's own directory. TearDown clears the backend so
    // that later tests do not reach this portal.
    void SetUp() override {
        portal = std::make_shared<ScriptedPortal>();
        ui::set_portal_backend(portal);
        out = h.dir.path() / "out.csv";
        portal->path = out;
    }
    void TearDown() override { ui::set_portal_backend(nullptr); }

    // Starts, lets the portal answer, and polls once.
    void export_once() {
        // Right after the start, the status must ask for a destination. One poll after the
        // portal's answer must finish the export, leaving nothing pending.
        ASSERT_TRUE(start_export(*h.app).has_value());
        EXPECT_EQ(h.app->session.status.kind(), AppStatus::Kind::Working);
        EXPECT_EQ(h.app->session.status.text(), "Choose where to save the CSV…");
        portal->wait();
        poll_export(*h.app);
        EXPECT_FALSE(h.app->pending_export);
    }

    AppHarness h;
    std::shared_ptr<ScriptedPortal> portal;
    std::filesystem::path out;
};

TEST_F(Export, WritesTheExactBytesOfEveryKindOfCell) {
    run_now(h, "SELECT '=1+2' AS formula, 'say \"hi\"' AS quoted, NULL AS nil, 42 AS n, "
               "'' AS empty, 2.5 AS r, ' -x' AS spaced");
    export_once();
    // Values starting with '=' or a space get a leading apostrophe, inner quotes are doubled and
    // NULL is an empty unquoted field. The empty string and the numbers are quoted.
    EXPECT_EQ(read_file(out),
              "\"formula\",\"quoted\",\"nil\",\"n\",\"empty\",\"r\",\"spaced\"\n"
              "\"'=1+2\",\"say \"\"hi\"\"\",,\"42\",\"\",\"2.5\",\"' -x\"\n");
    EXPECT_EQ(h.app->session.status.kind(), AppStatus::Kind::Done);
    EXPECT_EQ(h.app->session.status.text(), "Exported 1 rows to " + out.string());

    EXPECT_EQ(portal->thread(), "db-client-expor"); // the name, cut to Linux's 15 bytes
    EXPECT_EQ(portal->m_title, "Export query results");
    EXPECT_EQ(portal->m_accept, "Export CSV");
    EXPECT_EQ(portal->m_suggested, "query-results.csv");
    EXPECT_EQ(portal->m_filter, "CSV (comma-separated values)");
    EXPECT_EQ(portal->m_globs, std::vector<std::string>{"*.csv"});

    // 0666 before the umask.
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    mode_t const mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Export, KeepsTheStoredOrderWhateverTheGridShows) {
    // The rows are stored as b, a, c. The grid is made to show them sorted through order {1, 0,
    // 2}, and the export still writes the stored order.
    run_now(h, "SELECT column1 AS v FROM (VALUES ('b'), ('a'), ('c'))");
    h.app->query_grid.sort_column = 0;
    h.app->query_grid.order = {1, 0, 2};
    export_once();
    EXPECT_EQ(read_file(out), "\"v\"\n\"b\"\n\"a\"\n\"c\"\n");
    EXPECT_EQ(h.app->session.status.text(), "Exported 3 rows to " + out.string());
}

TEST_F(Export, ZeroRowsWriteTheHeaderOnly) {
    // WHERE 0 selects no rows, so only the header line is written.
    run_now(h, "SELECT 1 AS a, 2 AS b WHERE 0");
    export_once();
    EXPECT_EQ(read_file(out), "\"a\",\"b\"\n");
    EXPECT_EQ(h.app->session.status.text(), "Exported 0 rows to " + out.string());
}

TEST_F(Export, AnExistingFileIsNeverTouched) {
    run_now(h, "SELECT 1 AS a");
    {
        std::ofstream f(out, std::ios::binary);
        f << "keep me";
    }
    export_once();
    EXPECT_EQ(read_file(out), "keep me");
    // The existing file makes the export fail with the system's EEXIST message, and its bytes stay
    // as they were.
    EXPECT_EQ(h.app->session.status.kind(), AppStatus::Kind::Failed);
    EXPECT_EQ(h.app->session.status.text(),
              "CSV export failed: " + std::system_category().message(EEXIST));
}

TEST_F(Export, TheOtherAnswersOfThePortal) {
    struct Case {
        char const* name;
        ScriptedPortal::Answer answer;
        AppStatus::Kind kind;
        char const* text;
    } const cases[] = {
        {"cancelled", ScriptedPortal::Answer::Cancel, AppStatus::Kind::Ready, ""},
        {"error", ScriptedPortal::Answer::Error, AppStatus::Kind::Failed,
         "Couldn't open the save dialog: the portal is not running"},
        {"disconnected", ScriptedPortal::Answer::Disconnect, AppStatus::Kind::Failed,
         "CSV save dialog closed unexpectedly"},
    };
    // One result serves every case. Each case then gets a new portal, because a portal answers
    // only once.
    run_now(h, "SELECT 1 AS a");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        portal = std::make_shared<ScriptedPortal>();
        portal->answer = c.answer;
        ui::set_portal_backend(portal);
        export_once();
        EXPECT_EQ(h.app->session.status.kind(), c.kind);
        EXPECT_EQ(h.app->session.status.text(), c.text);
        // None of these answers creates the output file.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(Export, RefusalsComeInTheirOrder) {
    // No result.
    h.app->session.query_result.reset();
    EXPECT_EQ(start_export(*h.app).error(), "there is no query result to export");
    // A statement without rows.
    set_editor(h, "CREATE TEMP TABLE scratch (a INTEGER)");
    request_run(*h.app);
    settle_and_apply(h.app->session); // held by the sample's engine
    confirm_pending(*h.app);
    settle_and_apply(h.app->session);
    ASSERT_TRUE(h.app->session.query_result) << h.app->session.status.text();
    // Clearing returns_rows makes this refusal depend on that flag alone.
    h.app->session.query_result->returns_rows = false;
    EXPECT_EQ(start_export(*h.app).error(),
              "only row-returning query results can be exported as CSV");
    // A dialog already open.
    run_now(h, "SELECT 1 AS a");
    // With the reply held, poll_export cannot finish, so pending_export stays set and a second
    // start is refused.
    portal->answer = ScriptedPortal::Answer::Never;
    ASSERT_TRUE(start_export(*h.app).has_value());
    portal->wait();
    poll_export(*h.app);
    EXPECT_TRUE(h.app->pending_export);
    EXPECT_EQ(start_export(*h.app).error(), "an export destination is already being selected");
}

TEST_F(Export, AnUntrackedExportCompletesThroughTheFrameUpdate) {
    run_now(h, "SELECT 'x' AS a");
    auto const* active = h.app->session.active_profile();
    auto const op = encode_operation(
        db_operation::ExportCsv{active->id.to_string(), h.app->session.result_generation});
    // An untracked task reports Success at once and leaves no pending operation. The export itself
    // is still waiting on the portal.
    auto const answer = h.app->start_task(actions::TaskId{}, op, actions::TaskMode::Untracked);
    EXPECT_EQ(answer.kind, actions::TaskAnswer::Kind::Success);
    EXPECT_FALSE(h.app->pending_operation());
    portal->wait();
    h.update(); // nobody polls a task: the frame advances the export
    EXPECT_FALSE(h.app->pending_export);
    EXPECT_EQ(read_file(out), "\"a\"\n\"x\"\n");

    // And the next export is not refused.
    std::filesystem::remove(out);
    // A fresh portal is needed because the previous one has already answered its single pick.
    portal = std::make_shared<ScriptedPortal>();
    portal->path = out;
    ui::set_portal_backend(portal);
    EXPECT_TRUE(h.app
                    ->carry_out(db_operation::ExportCsv{active->id.to_string(),
                                                        h.app->session.result_generation})
                    .has_value());
}

} // namespace
} // namespace dbc::view
