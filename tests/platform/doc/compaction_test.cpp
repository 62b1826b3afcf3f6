// Compaction: snapshots hold every change, logs go only when that is safe, and crashes,
// concurrent compactions and partial folders lose nothing.

#include "doc_test_util.hpp"

#include "platform/doc/log_format.hpp"
#include "platform/doc/persist.hpp"
#include "platform/doc/snapshot.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using doc::ObjId;
using doc::ObjType;
using Options = persist::StoredDocument::CompactOptions;

namespace {

// Zero minimum age: compact(k_now) removed logs written moments ago, while the default Options{}
// kept them in LogsThatMayStillGrow.
Options const k_now{std::chrono::seconds(0)};

class CompactionTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so `pattern` then holds the new folder's path, one per
    // test.
    void SetUp() override {
        char pattern[] = "/tmp/dbc-compaction-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Auto compaction is switched off so that only explicit compact calls change the folder. On
    // failure the error is recorded and the result is null.
    std::unique_ptr<persist::StoredDocument> open() {
        auto stored = persist::open(m_folder);
        EXPECT_TRUE(stored) << stored.error();
        if (stored)
            (*stored)->set_auto_compaction(false);
        return stored ? std::move(*stored) : nullptr;
    }

    // One session: opens, writes `n` keys named after `tag`, closes.
    void session(std::string const& tag, int n) {
        // `stored` is destroyed at the end of the session, so each session leaves one closed log;
        // five sessions give the five logs removed below.
        auto stored = open();
        auto& d = stored->document();
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(d.put(ObjId::root(), fmt::format("{}-{}", tag, i), std::int64_t{i}));
            ASSERT_TRUE(d.commit());
        }
    }

    // Counts files in changes/ whose extension matches exactly, such as ".log" or ".snap".
    std::size_t count(std::string const& extension) const {
        std::size_t n = 0;
        for (auto const& e : fs::directory_iterator(m_folder / "changes"))
            n += e.path().extension() == extension ? 1 : 0;
        return n;
    }

    fs::path m_folder;
};

} // namespace

// Five sessions of 20 commits each: 100 changes spread over 5 logs.
TEST_F(CompactionTest, ASnapshotReplacesClosedLogsAndKeepsEveryChangeAndHead) {
    for (int s = 0; s < 5; ++s)
        session(fmt::format("s{}", s), 20);
    std::string dump;
    std::vector<doc::ChangeHash> heads;
    {
        auto stored = open();
        dump = doc_test::dump(stored->document());
        heads = stored->document().heads();
        auto result = stored->compact(k_now);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->changes, 100u);
        EXPECT_EQ(result->logs_removed, 5u);
        EXPECT_EQ(result->logs_kept, 0u);
    }
    EXPECT_EQ(count(".log"), 0u);
    EXPECT_EQ(count(".snap"), 1u);
    // After compaction the reopened document is read from the single snapshot and must match the
    // earlier dump and heads.
    auto stored = open();
    EXPECT_TRUE(stored->problems().empty()) << stored->problems().at(0);
    EXPECT_EQ(doc_test::dump(stored->document()), dump);
    EXPECT_EQ(stored->document().heads(), heads);
    EXPECT_EQ(stored->document().change_count(), 100u);

    // A replica that was offline with an old log merges as before: a second compaction
    // replaces the first snapshot.
    session("later", 3);
    {
        // The new log of 3 changes plus the old snapshot are folded into one new snapshot: 100 + 3
        // = 103 changes.
        auto again = open();
        auto result = again->compact(k_now);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->snapshots_removed, 1u);
    }
    EXPECT_EQ(count(".snap"), 1u);
    EXPECT_EQ(open()->document().change_count(), 103u);
}

TEST_F(CompactionTest, LogsThatMayStillGrowAreKept) {
    session("closed", 3);
    auto live = open(); // holds its log
    ASSERT_TRUE(live->document().put(ObjId::root(), "live", true));
    ASSERT_TRUE(live->document().commit());
    // Flushing puts the live change on disk, so the compactor sees the live log.
    ASSERT_TRUE(live->flush());
    {
        auto compactor = open();
        // Written moments ago: a collaborator elsewhere may still be writing it.
        auto recent = compactor->compact(Options{});
        ASSERT_TRUE(recent) << recent.error();
        EXPECT_EQ(recent->logs_removed, 0u);
        auto now = compactor->compact(k_now);
        ASSERT_TRUE(now) << now.error();
        EXPECT_EQ(now->logs_removed, 1u); // the closed one; the live one is locked
        EXPECT_EQ(now->logs_kept, 1u);
    }
    // The live instance keeps appending to its kept log after the compaction, and a reader sees
    // the old and new changes alike.
    ASSERT_TRUE(live->document().put(ObjId::root(), "after", true));
    ASSERT_TRUE(live->document().commit());
    ASSERT_TRUE(live->flush());
    auto reader = open();
    EXPECT_TRUE(reader->document().get(ObjId::root(), "live"));
    EXPECT_TRUE(reader->document().get(ObjId::root(), "after"));
    EXPECT_TRUE(reader->document().get(ObjId::root(), "closed-2"));
}

TEST_F(CompactionTest, DamagedAndForeignSnapshotsAreReportedAndSkipped) {
    session("a", 10);
    std::string snapshot;
    std::string dump;
    {
        auto stored = open();
        dump = doc_test::dump(stored->document());
        auto result = stored->compact(k_now);
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->logs_removed, 1u); // the snapshot is now the only copy
        // The snapshot's file name, used to spoil it in place.
        snapshot = result->snapshot;
    }
    fs::path const path = m_folder / "changes" / snapshot;
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Overwrites the snapshot file with the given bytes.
    auto write = [&](std::vector<char> const& content) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    };
    struct Case {
        char const* name;
        std::function<void(std::vector<char>&)> spoil;
        char const* message;
    };
    // Three spoilings: one flipped bit near the end, seven bytes cut off, and the first eight
    // bytes overwritten.
    Case const cases[] = {
        {"a flipped byte in the body", [](auto& b) { b[b.size() - 5] ^= 0x10; }, "is damaged"},
        {"cut short", [](auto& b) { b.resize(b.size() - 7); }, "is damaged"},
        {"not a snapshot", [](auto& b) { std::fill(b.begin(), b.begin() + 8, 'x'); },
         "is not a snapshot of this workspace"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto spoiled = bytes;
        c.spoil(spoiled);
        write(spoiled);
        auto stored = open();
        ASSERT_EQ(stored->problems().size(), 1u);
        EXPECT_NE(stored->problems()[0].find(c.message), std::string::npos)
            << stored->problems()[0];
        EXPECT_NE(stored->problems()[0].find("it was skipped and left untouched"),
                  std::string::npos);
        EXPECT_EQ(stored->document().change_count(), 0u); // nothing of it is trusted
        // Nor removed or replaced by a compaction that cannot read it.
        auto result = stored->compact(k_now);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->snapshots_removed, 0u);
        // The spoiled file is still byte for byte what was written.
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}), spoiled);
    }
    // Restoring the original bytes brings the whole content back.
    write(bytes);
    auto stored = open();
    EXPECT_TRUE(stored->problems().empty()) << stored->problems().at(0);
    EXPECT_EQ(doc_test::dump(stored->document()), dump);
}

TEST_F(CompactionTest, APartialFolderNeverLosesAChangeNoSnapshotHolds) {
    // Three sessions; a sync tool has brought the first and third log, not the second.
    session("one", 3);
    // A folder outside changes/ stands in for the log the sync has not yet delivered.
    fs::path const hidden = m_folder.string() + "-second";
    fs::create_directories(hidden);
    session("two", 3);
    std::vector<fs::path> logs;
    for (auto const& e : fs::directory_iterator(m_folder / "changes"))
        logs.push_back(e.path());
    // Sorted by modification time, the newest log before session three runs is session two's.
    std::sort(logs.begin(), logs.end(), [](auto const& a, auto const& b) {
        return fs::last_write_time(a) < fs::last_write_time(b);
    });
    fs::path const second = logs.back(); // the newest
    session("three", 3);                 // depends on the second session's changes
    // The third session's log was written while the second log was present, so its changes depend
    // on changes that are now missing.
    fs::rename(second, hidden / second.filename());
    {
        auto partial = open();
        // The third session's three changes wait for their missing dependencies.
        EXPECT_EQ(partial->document().waiting_change_count(), 3u);
        auto result = partial->compact(k_now);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->logs_removed, 1u); // the first; the third waits for the second
        EXPECT_EQ(result->logs_kept, 1u);
    }
    fs::rename(hidden / second.filename(), second); // the copy completes
    fs::remove_all(hidden);
    auto stored = open();
    EXPECT_TRUE(stored->problems().empty()) << stored->problems().at(0);
    for (char const* tag : {"one", "two", "three"})
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(stored->document().get(ObjId::root(), fmt::format("{}-{}", tag, i)))
                << tag << i;
}

// ---- real processes

namespace {

// Root keys as a set, so that content can be compared regardless of order.
std::set<std::string> keys_of(persist::StoredDocument const& stored) {
    auto const keys = stored.document().keys(ObjId::root());
    return {keys.begin(), keys.end()};
}

} // namespace

// Eight rounds. Each writes 30 keys, forks a child that compacts, and kills it after a random
// delay under 20 ms. The fixed seed makes the delays repeat. After each kill, every key from every
// round must still be readable.
TEST_F(CompactionTest, AKilledCompactionLosesNothing) {
    std::mt19937 rng(5);
    std::set<std::string> expected;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        session(fmt::format("r{}", round), 30);
        for (int i = 0; i < 30; ++i)
            expected.insert(fmt::format("r{}-{}", round, i));
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto stored = persist::open(m_folder);
            if (stored)
                (void)(*stored)->compact(k_now);
            // _exit skips the atexit handlers and static destructors that the child shares with
            // the test process.
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        auto stored = open();
        EXPECT_EQ(keys_of(*stored), expected);
    }
}

TEST_F(CompactionTest, TwoCompactionsAtOnceWhileAThirdWritesConverge) {
    for (int s = 0; s < 10; ++s)
        session(fmt::format("s{}", s), 10);
    // Forks, runs `body` in the child and exits there with 0 unless the body exits first; the
    // parent gets the child's pid.
    auto const run = [](auto body) {
        pid_t const child = ::fork();
        if (child == 0) {
            body();
            _exit(0);
        }
        return child;
    };
    fs::path const folder = m_folder;
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c)
        children.push_back(run([&] {
            for (int i = 0; i < 15; ++i) {
                auto stored = persist::open(folder);
                if (!stored)
                    _exit(2);
                auto result = (*stored)->compact(k_now);
                // A compaction refused because another is running is expected; any other error
                // ends the child with 3.
                if (!result && result.error() != "Another compaction of this workspace is running")
                    _exit(3);
            }
        }));
    children.push_back(run([&] {
        for (int batch = 0; batch < 10; ++batch) {
            auto stored = persist::open(folder); // a new log each batch
            if (!stored)
                _exit(2);
            for (int i = 0; i < 10; ++i) {
                (void)(*stored)->document().put(ObjId::root(), fmt::format("w{}-{}", batch, i),
                                                std::int64_t{i});
                (void)(*stored)->document().commit();
            }
            if (!(*stored)->flush())
                _exit(4);
        }
    }));
    // Each child must have exited normally with 0; exit codes 2, 3 and 4 mark failures to open,
    // compact or flush.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    auto stored = open();
    EXPECT_TRUE(stored->problems().empty()) << stored->problems().at(0);
    auto const keys = keys_of(*stored);
    for (int s = 0; s < 10; ++s)
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(keys.contains(fmt::format("s{}-{}", s, i))) << s << " " << i;
            EXPECT_TRUE(keys.contains(fmt::format("w{}-{}", s, i))) << s << " " << i;
        }
    // 10 sessions × 10 keys plus 10 batches × 10 keys: 200 changes.
    EXPECT_EQ(stored->document().change_count(), 200u);
}

TEST(CompactionPolicy, DueOnManyLogsOrManyChangesInLogsOnceIdle) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // As the cases show: due at 64 logs or 100'000 changes in logs, only once writes are 10s old
    // and 10 minutes after the last compaction.
    persist::CompactionPolicy const policy{64, 100'000, 10s, 10min};
    // Placing `now` a day past the clock's zero keeps every `now - 1h` a valid time point.
    Clock::time_point const now = Clock::time_point{} + 24h;
    struct Case {
        char const* name;
        persist::CompactionState state;
        bool due;
    };
    // In the held-logs rows the last field counts logs kept last time: 100 - 70 = 30 stays below
    // 64, while 134 - 70 = 64 reaches it. Many changes still trigger regardless.
    Case const cases[] = {
        {"few logs, few changes", {63, 99'999, now - 1h, {}, false}, false},
        {"many logs, idle", {64, 10, now - 10s, {}, false}, true},
        {"many changes in one log, idle", {1, 100'000, now - 10s, {}, false}, true},
        {"many logs, typing", {500, 500'000, now - 9s, {}, false}, false},
        {"compacted a minute ago", {500, 0, now - 1h, now - 1min, false}, false},
        {"compacted long ago", {500, 0, now - 1h, now - 10min, false}, true},
        {"a compaction still running", {500, 0, now - 1h, {}, true}, false},
        {"70 held logs kept last time, 100 now", {100, 0, now - 1h, now - 1h, false, 70}, false},
        {"70 held logs kept last time, 134 now", {134, 0, now - 1h, now - 1h, false, 70}, true},
        {"held logs kept, many changes in logs",
         {100, 100'000, now - 1h, now - 1h, false, 70},
         true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(persist::compaction_due(policy, c.state, now), c.due);
    }
}

// The automatic trigger counts the changes that only logs hold: a snapshot's changes do not
// count, those of one busy log do.
TEST_F(CompactionTest, ManyChangesInLogsStartACompactionAtTheNextRefresh) {
    // 300 commits in one log, above the 200 threshold, with idle 0 so the first refresh can start
    // it.
    session("busy", 300);
    persist::CompactionPolicy policy;
    policy.log_changes = 200;
    policy.idle = std::chrono::seconds(0);
    {
        auto stored = open();
        stored->set_compaction_policy(policy);
        stored->set_auto_compaction(true);
        ASSERT_TRUE(stored->refresh());
    } // closing waits for the compaction
    EXPECT_EQ(count(".snap"), 1u);
    ASSERT_EQ(open()->document().change_count(), 300u);

    // 300 changes in the snapshot and 150 in a log: below the threshold.
    session("later", 150);
    {
        // 150 new changes in a log stay below 200, and the snapshot's 300 do not count, so no new
        // snapshot appears.
        auto stored = open();
        stored->set_compaction_policy(policy);
        stored->set_auto_compaction(true);
        ASSERT_TRUE(stored->refresh());
    }
    EXPECT_EQ(count(".snap"), 1u);
    EXPECT_EQ(count(".log"), 2u);

    // A higher threshold: nothing starts even with every change in logs.
    fs::remove_all(m_folder / "changes");
    // Starting from an empty folder, all 300 changes are in logs, but the threshold is now 1000.
    session("again", 300);
    policy.log_changes = 1000;
    {
        auto stored = open();
        stored->set_compaction_policy(policy);
        stored->set_auto_compaction(true);
        ASSERT_TRUE(stored->refresh());
    }
    EXPECT_EQ(count(".snap"), 0u);
}

namespace {

// Names of the .snap files in sorted order, so lists can be compared directly.
std::vector<std::string> snapshot_names(fs::path const& changes) {
    std::vector<std::string> names;
    for (auto const& e : fs::directory_iterator(changes))
        if (e.path().extension() == ".snap")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Idle and interval are zero, so only the count of changes in logs decides.
persist::CompactionPolicy eager_policy(std::size_t log_changes) {
    persist::CompactionPolicy policy;
    policy.log_changes = log_changes;
    policy.idle = std::chrono::seconds(0);
    policy.interval = std::chrono::seconds(0);
    return policy;
}

} // namespace

// A snapshot's header gives a number of changes that is only checked when its body is read,
// and a replica that already holds the heads it names does not read its body. A header
// that claims far more changes than those heads can hold must not switch the trigger off.
TEST_F(CompactionTest, ASnapshotHeaderClaimingImpossiblyManyChangesDoesNotStopTheTrigger) {
    session("busy", 300);
    auto stored = open();
    {
        // A hand-built snapshot: magic, a 4-byte change count, an 8-byte body length, 32 filler
        // bytes, the replica's own heads, and a 64-byte body that holds no readable change.
        std::vector<std::uint8_t> file(persist::snapshot::k_magic.begin(),
                                       persist::snapshot::k_magic.end());
        // Writes `bytes` bytes of v, lowest first.
        auto le = [&](std::uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i, v >>= 8)
                file.push_back(static_cast<std::uint8_t>(v));
        };
        le(0xFFFFFFFFu, 4); // changes
        le(64, 8);          // body length
        file.insert(file.end(), 32, 0xAB);
        auto const heads = stored->document().heads();
        le(heads.size(), 4);
        for (auto const& head : heads)
            file.insert(file.end(), head.bytes.begin(), head.bytes.end());
        file.insert(file.end(), 64, 0xCD);
        std::ofstream out(m_folder / "changes" / (std::string(32, 'f') + ".snap"),
                          std::ios::binary);
        out.write(reinterpret_cast<char const*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    stored->set_compaction_policy(eager_policy(200));
    stored->set_auto_compaction(true);
    // This refresh sees a snapshot naming heads the replica already holds, so its body is not
    // read.
    ASSERT_TRUE(stored->refresh());
    // Then more changes than the threshold, that no snapshot can hold.
    for (int i = 0; i < 250; ++i) {
        ASSERT_TRUE(stored->document().put(ObjId::root(), fmt::format("more-{}", i), true));
        ASSERT_TRUE(stored->document().commit());
    }
    // 250 changes newer than any snapshot head exceed the threshold of 200 and must start a
    // compaction.
    ASSERT_TRUE(stored->refresh());
    stored.reset();                // waits for the compaction
    EXPECT_EQ(count(".snap"), 2u); // the crafted one stays: it holds nothing readable
    // 300 from the session plus 250 later gives 550.
    EXPECT_EQ(open()->document().change_count(), 550u);
}

// An instance that compacted knows how many changes its own snapshot holds: the changes
// written after it are all that only logs hold.
TEST_F(CompactionTest, AfterCompactingOnlyLaterChangesCountTowardsTheNextOne) {
    session("busy", 300);
    auto stored = open();
    auto compacted = stored->compact(k_now);
    ASSERT_TRUE(compacted) << compacted.error();
    // The compaction left exactly one snapshot, its own.
    ASSERT_EQ(snapshot_names(m_folder / "changes"), std::vector{compacted->snapshot});
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(stored->document().put(ObjId::root(), fmt::format("later-{}", i), true));
        ASSERT_TRUE(stored->document().commit());
    }
    ASSERT_TRUE(stored->flush()); // a compaction would see them
    stored->set_compaction_policy(eager_policy(200));
    stored->set_auto_compaction(true);
    // Only the 50 changes after the instance's own snapshot count, fewer than 200, so no
    // compaction starts and the snapshot list stays the same.
    ASSERT_TRUE(stored->refresh());
    stored.reset(); // would wait for a compaction
    EXPECT_EQ(snapshot_names(m_folder / "changes"), std::vector{compacted->snapshot});
}
