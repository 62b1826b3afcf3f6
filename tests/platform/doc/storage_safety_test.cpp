// The storage against damaged, hostile and odd files, private folders, and durability
// across killed processes.

#include "doc_test_util.hpp"

#include "platform/doc/change_codec.hpp"
#include "platform/doc/checksum.hpp"
#include "platform/doc/log_format.hpp"
#include "platform/doc/persist.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using doc::ObjId;
using doc::ObjType;

namespace {

// Like PersistTest, but the workspace is a subfolder of the temporary root, so the store has to
// create it. The permission checks then see modes the store chose.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dbc-storage-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = m_root / "workspace";
    }
    // Removes the root, so the workspace and any planted logs go with it.
    void TearDown() override { fs::remove_all(m_root); }

    std::unique_ptr<persist::StoredDocument> open() {
        auto stored = persist::open(m_folder);
        EXPECT_TRUE(stored) << stored.error();
        return stored ? std::move(*stored) : nullptr;
    }

    // Where the store expects a given actor's log: the hex actor id with a log suffix under
    // changes.
    fs::path log_of(doc::ActorId const& actor) const {
        return m_folder / "changes" / (actor.to_hex() + ".log");
    }

    static void write_bytes(fs::path const& path, std::vector<std::uint8_t> const& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // A log of `writer`'s changes, as its own writer would have written it.
    static std::vector<std::uint8_t> log_bytes(doc::Document const& writer) {
        auto bytes = persist::log::header(writer.actor_id());
        for (auto const& change : writer.changes_since({})) {
            auto const record = persist::log::record(change);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        return bytes;
    }

    // Substring match over all problems, so a check does not depend on the order or exact wording
    // around the phrase.
    static bool has_problem(persist::StoredDocument const& stored, std::string_view text) {
        for (auto const& p : stored.problems())
            if (p.find(text) != std::string::npos)
                return true;
        return false;
    }

    fs::path m_root;
    fs::path m_folder;
};

std::vector<std::uint8_t> encoded(doc::codec::Change const& change) {
    return doc::codec::encode(change);
}

} // namespace

// A commit too large for one log record must be refused and undone, while commits before and after
// it stay intact and load.
TEST_F(StorageTest, AChangeTooLargeForALogIsRefusedAtCommitAndLaterEditsSurvive) {
    {
        auto stored = open();
        auto& d = stored->document();
        ASSERT_TRUE(d.put(ObjId::root(), "before", true));
        ASSERT_TRUE(d.commit());
        // 64 MiB plus one byte of text, just over the size the commit accepts.
        ASSERT_TRUE(d.put(ObjId::root(), "big", std::string((64u << 20) + 1, 'x')));
        auto refused = d.commit();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("too large to store"), std::string::npos) << refused.error();
        EXPECT_FALSE(d.get(ObjId::root(), "big")) << "the refused edit is undone";
        ASSERT_TRUE(d.put(ObjId::root(), "after", true));
        ASSERT_TRUE(d.commit());
        ASSERT_TRUE(stored->flush());
    }
    auto stored = open();
    // No waiting changes after reopening shows that the later commit does not depend on the change
    // that was never stored.
    EXPECT_TRUE(stored->problems().empty()) << stored->problems().at(0);
    EXPECT_EQ(stored->document().waiting_change_count(), 0u);
    EXPECT_TRUE(stored->document().get(ObjId::root(), "before"));
    EXPECT_TRUE(stored->document().get(ObjId::root(), "after"));
}

// Feeds one foreign change with a chosen start counter and no dependencies. With no dependencies,
// the jump is the start counter itself: 2^32 is the largest accepted and 2^32 + 1 the first
// refused.
TEST(CounterRange, ARemoteChangeThatJumpsFarBeyondItsDependenciesIsRefused) {
    struct Case {
        char const* name;
        std::uint64_t start_op;
        bool accepted;
    };
    Case const cases[] = {
        {"next counter", 1, true},
        {"the largest jump", std::uint64_t{1} << 32, true},
        {"one past the largest jump", (std::uint64_t{1} << 32) + 1, false},
        {"at the ceiling", doc::codec::k_max_counter - 2, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        doc::codec::Change change;
        change.actor = doc_test::actor(7);
        // Sequence 1 with no dependencies makes this actor 7's first change, valid apart from its
        // counter.
        change.seq = 1;
        change.start_op = c.start_op;
        doc::codec::Op op;
        op.kind = doc::codec::OpKind::PutMap;
        op.key = "k";
        op.value.scalar = std::int64_t{1};
        change.ops.push_back(op);

        doc::Document d(doc_test::actor(1));
        auto applied = d.apply_change(encoded(change));
        EXPECT_EQ(applied.has_value(), c.accepted) << (applied ? "" : applied.error());
        if (!applied) {
            EXPECT_NE(applied.error().find("far beyond its dependencies"), std::string::npos)
                << applied.error();
        }
        // Local edits still commit, and another replica reads them.
        ASSERT_TRUE(d.put(ObjId::root(), "mine", true));
        ASSERT_TRUE(d.commit());
        doc::Document other(doc_test::actor(2));
        ASSERT_TRUE(other.apply_changes(d.changes_since({})));
        EXPECT_EQ(other.waiting_change_count(), 0u);
        EXPECT_TRUE(other.get(ObjId::root(), "mine"));
    }
}

// A sparse 1 TiB file with a wrong header must be rejected by its header; the test name states
// that the rest is not read.
TEST_F(StorageTest, AHugeFileIsJudgedByItsHeaderBeforeAnythingIsRead) {
    { open(); }
    fs::path const huge = m_folder / "changes" / (std::string(32, 'c') + ".log");
    {
        std::ofstream out(huge, std::ios::binary);
        out << "not a log at all, though large";
    }
    fs::resize_file(huge, std::uint64_t{1} << 40); // sparse: a terabyte of nothing
    auto stored = persist::open(m_folder);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(has_problem(**stored, "is not a change log of this workspace"));
}

// Places 64 KiB of fake record starts between two real records. Each fake start has a length that
// reaches the end of the file and a wrong checksum. The store must skip the whole stretch as one
// damage and still read the second record.
TEST_F(StorageTest, DamageFullOfFalseRecordStartsIsSkippedAndLaterRecordsRead) {
    { open(); }
    doc::Document writer(doc_test::actor(9));
    ASSERT_TRUE(writer.put(ObjId::root(), "first", true));
    ASSERT_TRUE(writer.commit());
    ASSERT_TRUE(writer.put(ObjId::root(), "second", true));
    ASSERT_TRUE(writer.commit());
    auto const changes = writer.changes_since({});
    auto bytes = persist::log::header(writer.actor_id());
    auto const first = persist::log::record(changes[0]);
    bytes.insert(bytes.end(), first.begin(), first.end());
    // 64 KiB of record starts whose lengths reach the end of the file and whose checksums
    // are wrong: each one looks like a record until its checksum is checked.
    auto const second = persist::log::record(changes[1]);
    // 64 KiB
    std::size_t const damage_size = 64 << 10;
    std::size_t const damage_at = bytes.size();
    std::size_t const file_size = damage_at + damage_size + second.size();
    // A 12-byte fake head every 12 bytes. Its length field is set so the claimed payload runs
    // exactly to the end of the final file, so every head passes a bounds check.
    for (std::size_t at = damage_at; at + 12 <= damage_at + damage_size; at += 12) {
        auto const length = static_cast<std::uint32_t>(file_size - at - 12);
        std::uint8_t head[12] = {0xD0, 0xC5, 0x1E, 0x9A};
        std::memcpy(head + 4, &length, 4);
        bytes.insert(bytes.end(), head, head + 12);
    }
    // 65536 is not a multiple of 12: 5461 heads fill 65532 bytes, and the remaining 4 are padded
    // with 0x42.
    bytes.resize(damage_at + damage_size, 0x42);
    bytes.insert(bytes.end(), second.begin(), second.end());
    write_bytes(log_of(writer.actor_id()), bytes);

    auto stored = open();
    EXPECT_EQ(doc_test::dump(stored->document()), doc_test::dump(writer));
    ASSERT_EQ(stored->problems().size(), 1u);
    // Exactly one problem, naming the whole stretch, rather than one problem per false start.
    EXPECT_NE(stored->problems()[0].find(
                  fmt::format("is damaged at bytes {} to {}", damage_at, damage_at + damage_size)),
              std::string::npos)
        << stored->problems()[0];
}

// Checks that the checksum of bytes [a, b) can be computed from the checksums of the prefixes
// ending at a and at b, plus the length b − a.
TEST(Checksum, TheChecksumOfAStretchFollowsFromPrefixChecksums) {
    std::mt19937 rng(3);
    std::vector<std::uint8_t> bytes(5000);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < 200; ++i) {
        std::size_t const a = rng() % bytes.size();
        // b ranges from a up to the buffer size, so empty stretches (b equal to a) are covered
        // too.
        std::size_t const b = a + rng() % (bytes.size() - a + 1);
        std::span<std::uint8_t const> all(bytes);
        auto const prefix = doc::crc32c(all.first(a));
        auto const whole = doc::crc32c(all.first(b));
        ASSERT_EQ(doc::crc32c_of_suffix(prefix, whole, b - a), doc::crc32c(all.subspan(a, b - a)))
            << a << ".." << b;
    }
}

// With the umask set to 0, nothing masks the modes, so 0700 folders and a 0600 log must come from
// the modes the store sets itself.
TEST_F(StorageTest, FoldersAndFilesAreForTheOwnerAloneWhateverTheUmask) {
    mode_t const saved = ::umask(0);
    {
        auto stored = open();
        ASSERT_TRUE(stored->document().put(ObjId::root(), "secret", "typed and deleted"));
        ASSERT_TRUE(stored->document().commit());
        ASSERT_TRUE(stored->flush());
        struct Case {
            fs::path path;
            mode_t mode;
        };
        Case const cases[] = {
            {m_folder, 0700}, {m_folder / "changes", 0700}, {stored->log_path(), 0600}};
        for (auto const& c : cases) {
            SCOPED_TRACE(c.path.string());
            struct stat st {};
            ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.mode);
        }
    }
    ::umask(saved);
}

// Needs root to hand the folder to another uid; the store must then refuse to open it.
TEST_F(StorageTest, AFolderOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    fs::create_directories(m_folder / "changes");
    ASSERT_EQ(::chown(m_folder.c_str(), 65534, 65534), 0);
    auto stored = persist::open(m_folder);
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().find("belongs to another user"), std::string::npos) << stored.error();
}

// A log that exists at full size but reads as zeros must load nothing and report nothing, then be
// read normally once a refresh finds it filled.
TEST_F(StorageTest, ALogThatReadsAsZerosIsReadOnceItIsFilled) {
    { open(); }
    doc::Document writer(doc_test::actor(4));
    ASSERT_TRUE(writer.put(ObjId::root(), "arrived", true));
    ASSERT_TRUE(writer.commit());
    auto const bytes = log_bytes(writer);
    // A share or sync tool allocates the file first and fills it later, at the same size.
    write_bytes(log_of(writer.actor_id()), std::vector<std::uint8_t>(bytes.size(), 0));
    auto stored = open();
    EXPECT_TRUE(stored->problems().empty()) << stored->problems().at(0);
    EXPECT_FALSE(stored->document().get(ObjId::root(), "arrived"));
    write_bytes(log_of(writer.actor_id()), bytes);
    ASSERT_TRUE(stored->refresh());
    EXPECT_TRUE(stored->document().get(ObjId::root(), "arrived"));
    EXPECT_TRUE(stored->problems().empty()) << stored->problems().at(0);
}

// A log that holds changes two and three but not one: both stay waiting and are reported as such.
TEST_F(StorageTest, ChangesWaitingForAMissingChangeAreReported) {
    { open(); }
    doc::Document writer(doc_test::actor(5));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writer.put(ObjId::root(), fmt::format("k{}", i), true));
        ASSERT_TRUE(writer.commit());
    }
    // A copy that lacks the first change (a sync tool that has not brought it yet).
    auto const changes = writer.changes_since({});
    auto bytes = persist::log::header(writer.actor_id());
    for (std::size_t i = 1; i < changes.size(); ++i) {
        auto const record = persist::log::record(changes[i]);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    write_bytes(log_of(writer.actor_id()), bytes);
    auto stored = open();
    // Two changes wait on the one that is absent.
    EXPECT_TRUE(has_problem(*stored, "2 changes in the folder wait for 1 change"));
    EXPECT_EQ(stored->document().waiting_change_count(), 2u);
}

// Every record of this log is well framed but holds nothing this log may hold, each at its own
// byte: the list of problems stays bounded, and the valid change after them is still read.
TEST_F(StorageTest, AFloodOfFaultsIsListedBoundedAndTheValidChangesStillLoad) {
    { open(); }
    doc::Document writer(doc_test::actor(6));
    ASSERT_TRUE(writer.put(ObjId::root(), "kept", true));
    ASSERT_TRUE(writer.commit());
    auto bytes = persist::log::header(writer.actor_id());
    std::vector<std::uint8_t> const junk{0x01, 0x02, 0x03, 0x04};
    for (int i = 0; i < 5000; ++i) {
        auto const record = persist::log::record(junk);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    auto const valid = persist::log::record(writer.changes_since({}).front());
    bytes.insert(bytes.end(), valid.begin(), valid.end());
    write_bytes(log_of(writer.actor_id()), bytes);

    auto stored = open();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->document().get(ObjId::root(), "kept").has_value());
    auto const& problems = stored->problems();
    ASSERT_EQ(problems.size(), 201u);
    // The first junk record starts right after the file header, and that is where the first
    // problem points.
    EXPECT_NE(problems.front().find("at byte 24"), std::string::npos) << problems.front();
    EXPECT_NE(problems.back().find("only the first 200 are listed"), std::string::npos)
        << problems.back();
    // Later looks add nothing to a full list.
    ASSERT_TRUE(stored->refresh());
    EXPECT_EQ(stored->problems().size(), 201u);
}

// ---- durability, with real processes

namespace {

// Runs `body` in a child process; returns the child's pid.
template <class F> pid_t spawn(F body) {
    pid_t const child = ::fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    return child;
}

} // namespace

// A child commits without end, flushing after every seventh commit and reporting the count made
// durable. It is killed mid-stream, and every reported key must survive.
TEST_F(StorageTest, AKilledWriterLosesNoChangeItHadMadeDurable) {
    { open(); }
    std::mt19937 rng(11);
    int total_confirmed = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        std::string const prefix = fmt::format("r{}-", round);
        pid_t const child = spawn([&] {
            ::close(pipe_fds[0]);
            auto stored = persist::open(m_folder);
            if (!stored)
                _exit(2);
            auto& d = (*stored)->document();
            for (int i = 0;; ++i) {
                (void)d.put(ObjId::root(), prefix + std::to_string(i), std::int64_t{i});
                (void)d.commit();
                // i % 7 == 6 means flushes after commits 7, 14, 21…; at i = 6, durable = 7 covers
                // keys 0 to 6.
                if (i % 7 == 6 && (*stored)->flush()) {
                    int const durable = i + 1;
                    if (::write(pipe_fds[1], &durable, sizeof durable) != sizeof durable)
                        _exit(3);
                }
            }
        });
        ASSERT_GT(child, 0);
        ::close(pipe_fds[1]);
        // Between 20 and 219 keys, so each round stops the child at a different point.
        int const wanted = 20 + static_cast<int>(rng() % 200);
        int confirmed = 0;
        while (confirmed < wanted) {
            int value = 0;
            // Blocks until the next report. If the child dies first, read returns 0 and the
            // assertion fails.
            ASSERT_EQ(::read(pipe_fds[0], &value, sizeof value), ssize_t{sizeof value});
            confirmed = value;
        }
        ::kill(child, SIGKILL); // while it keeps committing
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipe_fds[0]);

        // Each round's child is a new writer, and the per-round prefix keeps the rounds' keys
        // apart.
        auto stored = open();
        for (int i = 0; i < confirmed; ++i)
            ASSERT_TRUE(stored->document().get(ObjId::root(), prefix + std::to_string(i))) << i;
        total_confirmed += confirmed;
    }
    EXPECT_GT(total_confirmed, 0);
}

// A store that is never closed must still write its changes when the process exits normally.
TEST_F(StorageTest, ExitingWithADocumentOpenStoresItsChanges) {
    { open(); }
    pid_t const child = spawn([&] {
        auto stored = persist::open(m_folder);
        if (!stored)
            _exit(2);
        // release gives up ownership, so no destructor runs for this store before exit.
        auto* kept = stored->release(); // never closed: exit() must store the changes
        for (int i = 0; i < 50; ++i) {
            (void)kept->document().put(ObjId::root(), fmt::format("k{}", i), std::int64_t{i});
            (void)kept->document().commit();
        }
        // std::exit runs exit-time handlers, which _exit would skip, so the store's changes must
        // be written there; spawn's own _exit is never reached.
        std::exit(0);
    });
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto stored = open();
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(stored->document().get(ObjId::root(), fmt::format("k{}", i))) << i;
}
