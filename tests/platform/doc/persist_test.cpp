/*
 * Tests the folder-backed store around a document. persist::open creates or loads a workspace
 * folder whose changes subfolder holds logs named after actors. Each test edits, flushes,
 * refreshes or reopens, then compares dumps, heads and the problems list. PersistTest gives each
 * test a fresh temporary folder and helpers to list, read and overwrite log files, so a test can
 * damage a log between one close and the next open. Order matters: a store must be closed (reset
 * or end of scope) before its file is inspected or reopened, and two open stores see each other's
 * changes only after one side flushes and the other refreshes.
 */
#include "doc_test_util.hpp"

#include "platform/doc/log_format.hpp"
#include "platform/doc/persist.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using doc::ObjId;
using doc::ObjType;

namespace {

// Fixture that owns one temporary workspace folder per test, plus file helpers that bypass the
// store so tests can cut, corrupt or plant log files directly.
class PersistTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing X's in place, so the pattern must be a writable array
        // rather than a string literal; a null result stops the test before any folder is used.
        char pattern[] = "/tmp/dbc-doc-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    // Removes the whole folder tree, including damaged or foreign logs, so no test sees another's
    // files.
    void TearDown() override { fs::remove_all(m_folder); }

    // Unwraps persist::open. On error, the message goes into a non-fatal expectation and null is
    // returned instead of throwing, so the failure report names the open error.
    std::unique_ptr<persist::StoredDocument> open() {
        auto stored = persist::open(m_folder);
        EXPECT_TRUE(stored) << stored.error();
        return stored ? std::move(*stored) : nullptr;
    }

    // Every entry of the changes subfolder, sorted by path so that at(0) names the same log on
    // each run. Tests count these entries to tell whether an open created a new log.
    std::vector<fs::path> logs() const {
        std::vector<fs::path> out;
        for (auto const& e : fs::directory_iterator(m_folder / "changes"))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Reads the whole file through stream iterators; a file that cannot be opened yields an empty
    // vector.
    static std::vector<char> read_file(fs::path const& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Truncates before writing, so passing a shorter vector cuts the file; this is how tests
    // simulate torn tails and flipped bytes.
    static void write_file(fs::path const& p, std::vector<char> const& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Writes a workspace with a text and a list, one change per edit; returns its dump.
    std::string write_sample(int edits) {
        // One commit creates both objects, then each of the `edits` rounds commits its own change,
        // so write_sample(5) leaves six changes in one log. The dump is taken while the store is
        // open; the store closes when it goes out of scope after the return value is built.
        auto stored = open();
        auto& d = stored->document();
        auto text = *d.put_object(ObjId::root(), "text", ObjType::Text);
        auto list = *d.put_object(ObjId::root(), "list", ObjType::List);
        EXPECT_TRUE(d.commit());
        for (int i = 0; i < edits; ++i) {
            EXPECT_TRUE(d.splice_text(text, d.length(text), 0, "é"));
            EXPECT_TRUE(d.insert(list, 0, std::int64_t{i}));
            EXPECT_TRUE(d.commit());
        }
        return doc_test::dump(d);
    }

    fs::path m_folder;
};

} // namespace

// Checks that a close commits pending edits and that a reopen restores the same content, heads and
// change count.
TEST_F(PersistTest, ReopeningGivesTheSameDocument) {
    std::string expected;
    std::vector<doc::ChangeHash> heads;
    {
        auto stored = open();
        auto& d = stored->document();
        auto editor = *d.put_object(ObjId::root(), "editor", ObjType::Map);
        auto sql = *d.put_object(editor, "sql", ObjType::Text);
        ASSERT_TRUE(d.splice_text(sql, 0, 0, "SELECT 1;"));
        ASSERT_TRUE(d.commit());
        // This splice and the put below stay uncommitted, so the close at the end of this scope
        // must turn them into one change.
        ASSERT_TRUE(doc::splice_text_diffed(d, sql, "SELECT 2;"));
        ASSERT_TRUE(d.put(ObjId::root(), "port", std::int64_t{5432}));
        // Left uncommitted: closing commits and writes it.
        expected = doc_test::dump(d);
    }
    {
        // Reopening in a new scope loads everything from the log the first store wrote on close.
        auto stored = open();
        EXPECT_EQ(doc_test::dump(stored->document()), expected);
        EXPECT_TRUE(stored->problems().empty());
        // Heads are kept so the third open can show that the second, edit-free session appended no
        // change.
        heads = stored->document().heads();
        // Two changes: the explicit commit, and the one the closing store made from the pending
        // splice and put.
        EXPECT_EQ(stored->document().change_count(), 2u);
    }
    // Opening and closing without edits writes nothing and loses nothing.
    EXPECT_EQ(logs().size(), 1u);
    auto stored = open();
    EXPECT_EQ(stored->document().heads(), heads);
    EXPECT_EQ(doc_test::dump(stored->document()), expected);
}

// After one flushed change, the log file must begin with the fixed eight-byte marker and be named
// by the actor id in hex.
TEST_F(PersistTest, TheLogStartsWithItsHeaderAndActor) {
    auto stored = open();
    ASSERT_TRUE(stored->document().put(ObjId::root(), "a", true));
    ASSERT_TRUE(stored->document().commit());
    ASSERT_TRUE(stored->flush());
    auto const bytes = read_file(stored->log_path());
    // At least a file header plus one record header, because one change was committed and flushed.
    ASSERT_GE(bytes.size(), persist::log::k_header_size + persist::log::k_record_header_size);
    EXPECT_EQ(std::memcmp(bytes.data(), "DBCLOG\0\1", 8), 0);
    EXPECT_EQ(stored->log_path().filename(), stored->document().actor_id().to_hex() + ".log");
}

// Cuts bytes off the end of a finished log, and checks that the earlier records load and that a
// new writer can still add to the workspace.
TEST_F(PersistTest, ALogCutInsideItsLastRecordLoadsAndLaterWritersStillWork) {
    std::string const full = write_sample(5);
    auto const log = logs().at(0);
    auto bytes = read_file(log);
    std::vector<char> const original = bytes;
    // Each round rewrites the log from the untouched copy, so every cut trims the full log and not
    // the previous cut. Each cut of 3, 10 or 14 bytes leaves the earlier records whole and the
    // last one incomplete.
    for (std::size_t cut : {std::size_t{3}, std::size_t{10}, std::size_t{14}}) {
        SCOPED_TRACE(cut);
        write_file(log,
                   std::vector<char>(original.begin(), original.end() - static_cast<long>(cut)));
        // Opening without edits writes no log, so these three opens leave the file count at one.
        auto stored = open();
        // Nobody holds the log, so the cut is for good: reported, and the open succeeds.
        ASSERT_EQ(stored->problems().size(), 1u);
        // Only one problem per open: the incomplete tail is reported, but it does not fail the
        // open.
        EXPECT_NE(stored->problems()[0].find("ends in an incomplete record"), std::string::npos)
            << stored->problems()[0];
        // Only the last change (one list insertion and one character) is missing.
        EXPECT_EQ(stored->document().length(*doc::object_of(
                      stored->document().get(ObjId::root(), "list"), ObjType::List)),
                  4u);
    }
    // A new writer appends to its own log; the cut log stays as it is.
    {
        // This store commits, so it writes a second log under its own actor and leaves the cut log
        // alone. The count of two below depends on that.
        auto stored = open();
        ASSERT_TRUE(stored->document().put(ObjId::root(), "after", true));
        ASSERT_TRUE(stored->document().commit());
    }
    auto stored = open();
    EXPECT_TRUE(stored->document().get(ObjId::root(), "after"));
    EXPECT_EQ(logs().size(), 2u);
}

// Flips one byte inside a record, then checks the report, the partial load, and that the damaged
// file is not rewritten.
TEST_F(PersistTest, DamageInsideALogIsReportedAndTheFileLeftUntouched) {
    write_sample(5);
    auto const log = logs().at(0);
    auto bytes = read_file(log);
    // A byte in the middle of the second record's payload.
    bytes[persist::log::k_header_size + 70] ^= 0x55;
    write_file(log, bytes);
    auto stored = open();
    // The damage, and the changes that now wait for the damaged one.
    ASSERT_EQ(stored->problems().size(), 2u);
    EXPECT_NE(stored->problems()[0].find("is damaged at bytes"), std::string::npos)
        << stored->problems()[0];
    EXPECT_NE(stored->problems()[0].find(log.string()), std::string::npos);
    EXPECT_NE(stored->problems()[1].find("4 changes in the folder wait for 1 change"),
              std::string::npos)
        << stored->problems()[1];
    // The first change survives; the later ones wait for the damaged one.
    EXPECT_TRUE(doc::object_of(stored->document().get(ObjId::root(), "text"), ObjType::Text));
    EXPECT_EQ(stored->document().waiting_change_count(), 4u);
    // The store is closed before the file is read back, so any rewrite done on close would show up
    // in the comparison.
    stored.reset();
    // Byte-for-byte equality shows the loader neither truncated nor repaired the damaged log.
    EXPECT_EQ(read_file(log), bytes);
}

// Plants files with a log suffix that are not logs of this workspace, and checks that each is
// reported, ignored for content and left unmodified.
TEST_F(PersistTest, ForeignFilesAreReportedAndLeftAlone) {
    std::string const full = write_sample(2);
    struct Case {
        char const* name;
        std::string file;
        std::string content;
        char const* message;
    };
    // A name that is no actor id, a well-formed name over a wrong header, and a correct eight-byte
    // marker followed by sixteen bytes that do not match the actor in the name.
    Case const cases[] = {
        {"not an actor name", "notes.log", "hello", "is not a change log of this workspace"},
        {"wrong header", std::string(32, 'a') + ".log", std::string(40, 'x'),
         "is not a change log of this workspace"},
        {"actor differs from the name", std::string(32, 'b') + ".log",
         std::string("DBCLOG\0\1", 8) + std::string(16, '\x11'), "belongs to actor"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path const path = m_folder / "changes" / c.file;
        write_file(path, std::vector<char>(c.content.begin(), c.content.end()));
        auto stored = open();
        ASSERT_EQ(stored->problems().size(), 1u);
        EXPECT_NE(stored->problems()[0].find(c.message), std::string::npos)
            << stored->problems()[0];
        // An unchanged dump shows the foreign file added nothing to the document.
        EXPECT_EQ(doc_test::dump(stored->document()), full);
        // Closing before the read shows that close did not touch the file either.
        stored.reset();
        auto const after = read_file(path);
        EXPECT_EQ(std::string(after.begin(), after.end()), c.content);
        // Each case removes its file, so the next open sees exactly one foreign file and the
        // problem count of one holds.
        fs::remove(path);
    }
    // Other files are none of our business.
    write_file(m_folder / "changes" / "README", {'x'});
    EXPECT_TRUE(open()->problems().empty());
}

// Folders that cannot be used must fail persist::open with a message, not fail later at write
// time.
TEST_F(PersistTest, AnUnusableFolderIsAClearErrorAtOpen) {
    write_file(m_folder / "plain-file", {'x'});
    // The requested folder would sit under a regular file, so it cannot be created.
    auto under_file = persist::open(m_folder / "plain-file" / "workspace");
    ASSERT_FALSE(under_file);
    EXPECT_NE(under_file.error().find("Cannot create the workspace folder"), std::string::npos)
        << under_file.error();

    // Permission bits do not stop root, so under root the read-only open would succeed and the
    // check is skipped.
    if (::geteuid() != 0) { // root may write anywhere
        fs::create_directories(m_folder / "ro" / "changes");
        fs::permissions(m_folder / "ro" / "changes", fs::perms::owner_read | fs::perms::owner_exec);
        auto read_only = persist::open(m_folder / "ro");
        ASSERT_FALSE(read_only);
        EXPECT_NE(read_only.error().find("is not writable"), std::string::npos);
        // Restores full owner rights so TearDown can delete the folder.
        fs::permissions(m_folder / "ro" / "changes", fs::perms::owner_all);
    }
}

// Forces a half-written record with a file size limit, then checks that the change stays in
// memory, that the partial bytes are cut back, and that a later flush writes it.
TEST_F(PersistTest, AFailedAppendKeepsTheChangeAndWritesItLater) {
    auto stored = open();
    auto& d = stored->document();
    auto text = *d.put_object(ObjId::root(), "text", ObjType::Text);
    ASSERT_TRUE(d.commit());
    ASSERT_TRUE(stored->flush());
    auto const size = fs::file_size(stored->log_path());

    // A file size limit just past the log's end makes the next record fail half-written.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the process.
    auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Ten bytes past the current end is less than a record holding one hundred characters, so the
    // append can start but not finish.
    tight.rlim_cur = size + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    ASSERT_TRUE(d.splice_text(text, 0, 0, std::string(100, 'x')));
    // The commit returns once the document holds the change; the disk comes later.
    ASSERT_TRUE(d.commit());
    // Results are captured before any assertion, so the limit and the signal handler below are
    // restored even when a check fails.
    auto failed = stored->flush();
    auto const unwritten = stored->unwritten_change_count();
    auto const size_after_failure = fs::file_size(stored->log_path());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("Cannot write the change log"), std::string::npos)
        << failed.error();
    ASSERT_FALSE(stored->problems().empty());
    EXPECT_NE(stored->problems().back().find("Cannot write the change log"), std::string::npos)
        << stored->problems().back();
    EXPECT_EQ(unwritten, 1u);
    EXPECT_EQ(size_after_failure, size); // the partial record was cut back
    EXPECT_EQ(d.text(text), std::string(100, 'x'));

    // With the limit lifted, the same store retries the kept change on its next flush.
    ASSERT_TRUE(stored->flush());
    EXPECT_EQ(stored->unwritten_change_count(), 0u);
    std::string const expected = doc_test::dump(d);
    stored.reset();
    // A clean reopen shows the retried record is complete and no leftover partial bytes sit before
    // it.
    auto reopened = open();
    EXPECT_TRUE(reopened->problems().empty());
    EXPECT_EQ(doc_test::dump(reopened->document()), expected);
}

// Two stores on one folder get distinct actors and converge by flushing their own logs and
// refreshing from the other's.
TEST_F(PersistTest, TwoOpenDocumentsMergeThroughTheFolder) {
    auto first = open();
    auto second = open();
    EXPECT_NE(first->document().actor_id(), second->document().actor_id());
    auto& a = first->document();
    auto& b = second->document();
    auto text = *a.put_object(ObjId::root(), "text", ObjType::Text);
    ASSERT_TRUE(a.splice_text(text, 0, 0, "shared"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(first->flush());
    // refresh returns the number of changes merged: here the one change a flushed.
    EXPECT_EQ(second->refresh().value(), 1u);
    EXPECT_EQ(b.text(text), "shared");
    // Position 6 is just after "shared", so b appends while a, unaware, inserts at the front.
    ASSERT_TRUE(b.splice_text(text, 6, 0, " text"));
    ASSERT_TRUE(b.commit());
    ASSERT_TRUE(a.splice_text(text, 0, 0, ">"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(first->flush());
    ASSERT_TRUE(second->flush());
    // Each side merges exactly the one change the other made since the last refresh.
    EXPECT_EQ(first->refresh().value(), 1u);
    EXPECT_EQ(second->refresh().value(), 1u);
    // Both concurrent inserts survive: ">" from a before the text, " text" from b after it.
    EXPECT_EQ(a.text(text), ">shared text");
    EXPECT_EQ(doc_test::dump(a), doc_test::dump(b));
    EXPECT_EQ(a.heads(), b.heads());
    // Nothing new: nothing merged.
    EXPECT_EQ(first->refresh().value(), 0u);
}

// Writes another actor's log by hand while holding a lock on it, and checks that a tail still
// being written is neither loaded early nor reported.
TEST_F(PersistTest, ARecordStillBeingWrittenIsReadOnceComplete) {
    doc::Document writer(doc_test::actor(5));
    ASSERT_TRUE(writer.put(ObjId::root(), "first", true));
    ASSERT_TRUE(writer.commit());
    ASSERT_TRUE(writer.put(ObjId::root(), "second", true));
    ASSERT_TRUE(writer.commit());
    auto const changes = writer.changes_since({});
    // The header and one record per change, built the way the store itself frames a log.
    auto bytes = persist::log::header(writer.actor_id());
    for (auto const& change : changes) {
        auto const record = persist::log::record(change);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    fs::path const log = m_folder / "changes" / (writer.actor_id().to_hex() + ".log");
    auto stored = open();
    // The writer holds its log while it writes, as a live writer does.
    write_file(log, {});
    int const held = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The expected counts show which prefixes hold whole records: the first three cuts hold none,
    // all but the last byte holds only the first change, and the full file holds both.
    std::size_t const cut_points[] = {10, 24, 30, bytes.size() - 1, bytes.size()};
    std::size_t expected_changes[] = {0, 0, 0, 1, 2};
    for (std::size_t i = 0; i < std::size(cut_points); ++i) {
        SCOPED_TRACE(cut_points[i]);
        write_file(log, std::vector<char>(bytes.begin(),
                                          bytes.begin() + static_cast<long>(cut_points[i])));
        // The same store refreshes after each growth step. The empty problem list afterwards shows
        // that no incomplete tail was reported.
        ASSERT_TRUE(stored->refresh());
        EXPECT_EQ(stored->document().change_count(), expected_changes[i]);
    }
    EXPECT_TRUE(stored->problems().empty());
    EXPECT_EQ(doc_test::dump(stored->document()), doc_test::dump(writer));
    ::close(held);
}

// Forks so that two processes commit to the same folder at once, each reading the other's log
// every ten edits, and checks that no change is lost.
TEST_F(PersistTest, TwoProcessesAppendingAtOnceKeepEveryChange) {
    constexpr int k_edits = 200;
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    bool const is_child = child == 0;
    {
        auto stored = persist::open(m_folder);
        if (!stored)
            _exit(is_child ? 2 : 0);
        auto& d = (*stored)->document();
        std::string const key = is_child ? "child" : "parent";
        auto list = d.put_object(ObjId::root(), key, ObjType::List);
        bool ok = list && d.commit();
        for (int i = 0; ok && i < k_edits; ++i) {
            ok = d.insert(*list, d.length(*list), std::int64_t{i}) && d.commit();
            if (i % 10 == 0)
                ok = ok && (*stored)->refresh(); // reads the other's log while it grows
        }
        ok = ok && (*stored)->flush();
        // The child reports through its exit status, because expectations recorded in a forked
        // child do not reach the parent's results; _exit also skips the parent's test teardown in
        // the child.
        if (is_child)
            _exit(ok && (*stored)->problems().empty() ? 0 : 1);
        EXPECT_TRUE(ok);
        EXPECT_TRUE((*stored)->problems().empty());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto stored = open();
    auto& d = stored->document();
    EXPECT_TRUE(stored->problems().empty());
    // Each process made one commit creating its list plus 200 inserts, so 2 × 201 = 402 changes.
    EXPECT_EQ(d.change_count(), 2u * (k_edits + 1));
    for (char const* key : {"child", "parent"}) {
        SCOPED_TRACE(key);
        auto list = doc::object_of(d.get(ObjId::root(), key), ObjType::List);
        ASSERT_TRUE(list);
        EXPECT_EQ(d.length(*list), static_cast<std::size_t>(k_edits));
    }
}

// Unit test of the log scanner: it stops before a torn tail, and it skips a damaged record without
// losing the records after it.
TEST(LogFormat, ScanStopsBeforeAnIncompleteTailAndSkipsDamage) {
    std::vector<std::uint8_t> const a{1, 2, 3};
    std::vector<std::uint8_t> const b{4, 5};
    auto bytes = persist::log::record(a);
    auto const second_at = bytes.size();
    auto const rb = persist::log::record(b);
    bytes.insert(bytes.end(), rb.begin(), rb.end());
    auto const third_at = bytes.size();
    // The third record is b again minus its last byte, so it is incomplete.
    bytes.insert(bytes.end(), rb.begin(), rb.end() - 1);

    auto scan = persist::log::scan(bytes);
    ASSERT_EQ(scan.records.size(), 2u);
    EXPECT_TRUE(scan.damage.empty());
    // resume points at the start of the incomplete record, where a later scan should begin again.
    EXPECT_EQ(scan.resume, third_at);

    // One bit flipped in the first payload byte of the second record breaks its checksum but not
    // its framing.
    bytes[second_at + persist::log::k_record_header_size] ^= 1; // b's payload
    bytes.insert(bytes.end(), rb.back());                       // completes the third record
    scan = persist::log::scan(bytes);
    ASSERT_EQ(scan.records.size(), 2u);
    ASSERT_EQ(scan.damage.size(), 1u);
    // The damage spans exactly the second record, from its start to the third's start. The now
    // complete third record is read, so two records remain: a and the third copy of b.
    EXPECT_EQ(scan.damage[0].begin, second_at);
    EXPECT_EQ(scan.damage[0].end, third_at);
    EXPECT_EQ(scan.resume, bytes.size());
}
