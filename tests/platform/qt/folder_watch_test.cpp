// The window's watch of the workspace folder: collaborators' changes are merged whether
// inotify reports them or only the poll finds them, and the window's own appends cost
// nothing.

#include "platform/qt/folder_watch.hpp"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using dbc::ui::qt::FolderNotices;
using dbc::ui::qt::FolderWatch;
using doc::ObjId;

namespace {

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dbc-folder-watch-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_own = open();
        m_collaborator = open();
        ASSERT_TRUE(m_own && m_collaborator);
        // Both logs exist before the watch starts.
        write(*m_own, "own-start");
        write(*m_collaborator, "collaborator-start");
        ASSERT_TRUE(m_own->refresh());
    }
    void TearDown() override {
        m_own.reset();
        m_collaborator.reset();
        fs::remove_all(m_folder);
    }

    std::unique_ptr<persist::StoredDocument> open() {
        auto stored = persist::open(m_folder);
        EXPECT_TRUE(stored) << stored.error();
        if (!stored)
            return nullptr;
        (*stored)->set_auto_compaction(false);
        return std::move(*stored);
    }

    // One durable change.
    static void write(persist::StoredDocument& stored, std::string const& key) {
        ASSERT_TRUE(stored.document().put(ObjId::root(), key, true));
        ASSERT_TRUE(stored.document().commit());
        ASSERT_TRUE(stored.flush());
    }

    std::unique_ptr<FolderWatch> watch(std::chrono::milliseconds interval, FolderNotices notices) {
        auto w = std::make_unique<FolderWatch>([this] { return m_own.get(); }, m_folder / "changes",
                                               [] {}, interval, notices);
        w->start();
        return w;
    }

    // Runs the event loop until `done` or a generous limit (which only guards against a
    // hang; nothing here measures time).
    static bool run_until(std::function<bool()> const& done) {
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    bool own_has(std::string const& key) const {
        return m_own->document().get(ObjId::root(), key).has_value();
    }

    fs::path m_folder;
    std::unique_ptr<persist::StoredDocument> m_own;
    std::unique_ptr<persist::StoredDocument> m_collaborator;
};

} // namespace

// Each round appends to the window's own log first, then to a collaborator's; notices
// arrive in order, so by the time the collaborator's change is merged, any notice of the
// own append has been handled. Every look at the folder must be one that found something.
TEST_F(FolderWatchTest, OwnAppendsCostNoLookAndCollaboratorsWakeOncePerAppend) {
    auto w = watch(std::chrono::hours(1), FolderNotices::WatchAndPoll);
    int const rounds = 8;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 5; ++k)
            ASSERT_NO_FATAL_FAILURE(write(*m_own, "own-" + std::to_string(round * 10 + k)));
        std::string const key = "theirs-" + std::to_string(round);
        ASSERT_NO_FATAL_FAILURE(write(*m_collaborator, key));
        ASSERT_TRUE(run_until([&] { return own_has(key); }));
    }
    EXPECT_EQ(w->wake_count(), std::size_t(rounds));
    EXPECT_EQ(w->poll_count(), std::size_t(rounds));
}

// A share on another machine gives no notices: the poll alone brings the change in.
TEST_F(FolderWatchTest, WithoutNoticesThePollMergesACollaboratorsChange) {
    auto w = watch(std::chrono::milliseconds(50), FolderNotices::PollOnly);
    std::size_t looks = 0;
    w->set_after_look([&] { ++looks; });
    ASSERT_NO_FATAL_FAILURE(write(*m_collaborator, "theirs"));
    ASSERT_TRUE(run_until([&] { return own_has("theirs"); }));
    EXPECT_EQ(w->wake_count(), 1u);
    // Later looks find nothing new and wake nothing.
    std::size_t const polls = w->poll_count();
    ASSERT_TRUE(run_until([&] { return w->poll_count() >= polls + 3; }));
    EXPECT_EQ(w->wake_count(), 1u);
    // Problems a look finds are passed on after every look, not only after merges.
    EXPECT_EQ(looks, w->poll_count());
}

// A log that appears after the watch started is merged, then watched like the others.
TEST_F(FolderWatchTest, ANewCollaboratorIsMergedAndThenWatched) {
    auto w = watch(std::chrono::hours(1), FolderNotices::WatchAndPoll);
    auto newcomer = open();
    ASSERT_TRUE(newcomer);
    ASSERT_NO_FATAL_FAILURE(write(*newcomer, "new-1"));
    ASSERT_TRUE(run_until([&] { return own_has("new-1"); }));
    std::size_t const wakes = w->wake_count();
    ASSERT_NO_FATAL_FAILURE(write(*newcomer, "new-2"));
    ASSERT_TRUE(run_until([&] { return own_has("new-2"); }));
    EXPECT_EQ(w->wake_count(), wakes + 1);
}

// What a sync tool does to a collaborator's log that is written on another machine: it
// copies the log under a temporary name and renames it over the old copy, or appends the
// new bytes in place; and a compaction elsewhere removes logs. Notices alone (no poll) must
// follow each of these, the replaced file included.
TEST_F(FolderWatchTest, LogsRenamedIntoPlaceReplacedAppendedAndRemovedAreFollowed) {
    auto w = watch(std::chrono::hours(1), FolderNotices::WatchAndPoll);
    fs::path const elsewhere = m_folder.string() + "-elsewhere";
    auto remote_stored = persist::open(elsewhere);
    ASSERT_TRUE(remote_stored) << remote_stored.error();
    auto& remote = **remote_stored;
    remote.set_auto_compaction(false);
    fs::path const source = remote.log_path();
    fs::path const target = m_folder / "changes" / source.filename();
    auto copy_into_place = [&] {
        fs::path const temporary = m_folder / "changes" / ".sync-tmp";
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
        fs::rename(temporary, target);
    };
    auto append_new_bytes = [&] {
        auto const have = fs::file_size(target);
        std::ifstream in(source, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(have));
        std::string const rest((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(target, std::ios::binary | std::ios::app);
        out << rest;
    };

    ASSERT_NO_FATAL_FAILURE(write(remote, "synced-1"));
    copy_into_place();
    ASSERT_TRUE(run_until([&] { return own_has("synced-1"); }));
    ASSERT_NO_FATAL_FAILURE(write(remote, "synced-2"));
    copy_into_place(); // over the copy that is watched
    ASSERT_TRUE(run_until([&] { return own_has("synced-2"); }));
    ASSERT_NO_FATAL_FAILURE(write(remote, "synced-3"));
    append_new_bytes(); // to the file that replaced the watched one
    ASSERT_TRUE(run_until([&] { return own_has("synced-3"); }));

    fs::remove(target);
    auto newcomer = open();
    ASSERT_TRUE(newcomer);
    ASSERT_NO_FATAL_FAILURE(write(*newcomer, "after-removal"));
    ASSERT_TRUE(run_until([&] { return own_has("after-removal"); }));
    EXPECT_TRUE(own_has("synced-3")); // what a removed log held stays
    remote_stored->reset();
    fs::remove_all(elsewhere);
}

// A folder that cannot be read fails every look; it is told once, not at every poll, and
// told again when it fails anew after a good look.
TEST_F(FolderWatchTest, AnUnreadableFolderIsToldOncePerSpellOfFailures) {
    auto w = watch(std::chrono::hours(1), FolderNotices::PollOnly);
    fs::path const changes = m_folder / "changes";
    fs::path const away = m_folder / "changes-away";
    struct Step {
        bool readable;
        std::size_t told;
    };
    Step const steps[] = {{true, 0}, {false, 1}, {false, 1}, {false, 1},
                          {true, 1}, {false, 2}, {false, 2}, {true, 2}};
    int index = 0;
    for (auto const& step : steps) {
        SCOPED_TRACE(index++);
        if (step.readable && fs::exists(away))
            fs::rename(away, changes);
        if (!step.readable && fs::exists(changes))
            fs::rename(changes, away);
        w->poll();
        EXPECT_EQ(w->failures_told(), step.told);
    }
}
