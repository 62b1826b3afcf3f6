/*
 * Unit tests of Document covering map, list and text edits, error messages, transactions, merging
 * between replicas and splice_text_diffed. Each test builds its own documents and mostly checks
 * results through get, text, heads or the doc_test dump, syncing replicas with the shared helper.
 */
#include "doc_test_util.hpp"

#include "platform/doc/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using doc::Document;
using doc::ObjId;
using doc::ObjType;
using doc::Scalar;
using doc_test::sync;

// Each kind is stored under a root key named after its case, so the root's length counts all seven
// keys.
TEST(DocumentMap, ScalarsReadBackWithTheirKind) {
    struct Case {
        char const* name;
        Scalar value;
    };
    Case const cases[] = {
        {"null", doc::Null{}},
        {"bool", true},
        {"signed", std::int64_t{-70000}},
        {"unsigned", std::uint64_t{70000}},
        {"double", 2.5},
        {"string", std::string("héllo")},
        {"empty string", std::string()},
    };
    Document d;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(d.put(ObjId::root(), c.name, c.value));
        auto const got = doc::scalar_of(d.get(ObjId::root(), c.name));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.value);
    }
    // A signed and an unsigned integer of equal value differ.
    EXPECT_NE(*doc::scalar_of(d.get(ObjId::root(), "signed")), Scalar{std::uint64_t{70000}});
    EXPECT_EQ(d.length(ObjId::root()), std::size(cases));
}

// A deleted key reads back as empty. object_of yields nothing when the stored value is a scalar or
// an object of another type.
TEST(DocumentMap, OverwriteDeleteAndNestedObjects) {
    Document d;
    ASSERT_TRUE(d.put(ObjId::root(), "k", std::string("a")));
    ASSERT_TRUE(d.put(ObjId::root(), "k", std::string("b")));
    EXPECT_EQ(*doc::string_of(d.get(ObjId::root(), "k")), "b");
    ASSERT_TRUE(d.delete_key(ObjId::root(), "k"));
    EXPECT_FALSE(d.get(ObjId::root(), "k"));
    EXPECT_TRUE(d.keys(ObjId::root()).empty());

    auto editor = d.put_object(ObjId::root(), "editor", ObjType::Map);
    ASSERT_TRUE(editor);
    auto sql = d.put_object(*editor, "sql", ObjType::Text);
    ASSERT_TRUE(sql);
    EXPECT_EQ(doc::object_of(d.get(ObjId::root(), "editor"), ObjType::Map), *editor);
    EXPECT_EQ(doc::object_of(d.get(*editor, "sql"), ObjType::Text), *sql);
    EXPECT_FALSE(doc::object_of(d.get(*editor, "sql"), ObjType::List));
    // Replacing an object with a scalar hides it.
    ASSERT_TRUE(d.put(ObjId::root(), "editor", std::int64_t{1}));
    EXPECT_FALSE(doc::object_of(d.get(ObjId::root(), "editor"), ObjType::Map));
}

TEST(DocumentErrors, WritesToMissingOrWrongObjectsFailWithClearText) {
    Document d;
    auto list = *d.put_object(ObjId::root(), "list", ObjType::List);
    auto text = *d.put_object(ObjId::root(), "text", ObjType::Text);
    // No put ever created an object with this id in d.
    ObjId const missing{999, doc_test::actor(9)};
    struct Case {
        char const* name;
        std::expected<void, std::string> result;
        char const* message;
    };
    // The results are computed in order while the array is built, all against the same d. "(length
    // 0)" holds only because the earlier writes to list failed without changing it.
    Case const cases[] = {
        {"put into a list as a map", d.put(list, "k", Scalar{true}), "is a list, not a map"},
        {"put into a missing object", d.put(missing, "k", Scalar{true}), "has no object"},
        {"insert past the end", d.insert(list, 1, Scalar{true}),
         "index 1 is beyond the end of the list (length 0)"},
        {"set past the end", d.put(list, 0, Scalar{true}), "beyond the end"},
        {"remove past the end", d.remove(list, 0), "beyond the end"},
        {"splice past the end", d.splice_text(text, 1, 0, "x"), "beyond the end of the text"},
        {"splice into a map", d.splice_text(ObjId::root(), 0, 0, "x"), "not a text"},
        {"invalid UTF-8 text", d.splice_text(text, 0, 0, "\xC3("), "not valid UTF-8"},
        {"invalid UTF-8 string", d.put(ObjId::root(), "k", Scalar{std::string("\xFF")}),
         "not valid UTF-8"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result.has_value());
        // Messages are matched as substrings, and the full error is printed on a mismatch.
        EXPECT_NE(c.result.error().find(c.message), std::string::npos) << c.result.error();
    }
}

// The list evolves as [b], [a,b], [a,b,d], [a,b,c,d], then the map is appended at 4. Setting 1
// gives B, and removing index 2 drops c. Index 4 is then past the end, so get returns nothing.
TEST(DocumentList, InsertSetRemoveKeepOrder) {
    Document d;
    auto list = *d.put_object(ObjId::root(), "list", ObjType::List);
    ASSERT_TRUE(d.insert(list, 0, std::string("b")));
    ASSERT_TRUE(d.insert(list, 0, std::string("a")));
    ASSERT_TRUE(d.insert(list, 2, std::string("d")));
    ASSERT_TRUE(d.insert(list, 2, std::string("c")));
    auto entry = d.insert_object(list, 4, ObjType::Map);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(d.put(*entry, "id", std::string("x")));
    ASSERT_TRUE(d.put(list, 1, std::string("B")));
    ASSERT_TRUE(d.remove(list, 2));
    EXPECT_EQ(doc_test::dump(d), R"({"list":["a","B","d",{"id":"x",},],})");
    EXPECT_EQ(d.length(list), 4u);
    EXPECT_FALSE(d.get(list, 4));
}

// "añ😀z" is four characters of different byte widths, so length 4 shows positions count
// characters. Replacing position 2 swaps the emoji for é, and position 4 is the end.
TEST(DocumentText, PositionsCountScalarValues) {
    Document d;
    auto text = *d.put_object(ObjId::root(), "t", ObjType::Text);
    ASSERT_TRUE(d.splice_text(text, 0, 0, "añ😀z"));
    EXPECT_EQ(d.length(text), 4u);
    ASSERT_TRUE(d.splice_text(text, 2, 1, "é"));
    EXPECT_EQ(d.text(text), "añéz");
    ASSERT_TRUE(d.splice_text(text, 4, 0, "!"));
    ASSERT_TRUE(d.splice_text(text, 0, 1, ""));
    EXPECT_EQ(d.text(text), "ñéz!");
}

// expected holds only ASCII, so its byte positions match the document's character positions. Every
// third insert goes to the middle and the others to the end, and commits every 100 steps spread
// the text over many changes.
TEST(DocumentText, LongTextSurvivesBlockSplits) {
    Document d;
    auto text = *d.put_object(ObjId::root(), "t", ObjType::Text);
    std::string expected;
    // Typing in the middle and at the end, and deleting, across many blocks.
    for (int i = 0; i < 3000; ++i) {
        char const c = static_cast<char>('a' + i % 26);
        std::size_t const pos = (i % 3 == 0) ? expected.size() / 2 : expected.size();
        ASSERT_TRUE(d.splice_text(text, pos, 0, std::string(1, c)));
        expected.insert(pos, 1, c);
        if (i % 7 == 0) {
            // The min keeps the deletion inside the text. For example, at i=0 the text is "a", pos
            // is 0 and n = min(2, 1) = 1.
            std::size_t const n = std::min<std::size_t>(2, expected.size() - pos / 3);
            ASSERT_TRUE(d.splice_text(text, pos / 3, n, ""));
            expected.erase(pos / 3, n);
        }
        if (i % 100 == 0) {
            ASSERT_TRUE(d.commit());
        }
    }
    // 3000 inserts minus at most 2 deletions per seventh step leaves over 2000 characters, so
    // position 100 is in range.
    ASSERT_TRUE(d.splice_text(text, 100, 0, std::string(1000, 'Q')));
    expected.insert(100, 1000, 'Q');
    EXPECT_EQ(d.text(text), expected);
    ASSERT_TRUE(d.commit());

    Document copy;
    sync(d, copy);
    // The same ObjId addresses the text on the synced copy.
    EXPECT_EQ(copy.text(text), expected);
}

// commit returns an optional hash: nullopt when nothing is pending, so first && *first checks both
// success and that a change was made. With a linear history, heads is just the latest hash.
TEST(DocumentTransactions, CommitMakesChangesAndHeads) {
    Document d(doc_test::actor(1));
    EXPECT_TRUE(d.heads().empty());
    EXPECT_EQ(d.commit().value(), std::nullopt);
    ASSERT_TRUE(d.put(ObjId::root(), "a", Scalar{true}));
    EXPECT_TRUE(d.has_pending());
    auto first = d.commit();
    ASSERT_TRUE(first && *first);
    EXPECT_FALSE(d.has_pending());
    EXPECT_EQ(d.heads(), std::vector{**first});
    ASSERT_TRUE(d.put(ObjId::root(), "b", Scalar{true}));
    auto second = d.commit();
    EXPECT_EQ(d.heads(), std::vector{**second});
    EXPECT_EQ(d.heads_text(), (*second)->to_hex());

    // changes_since({}) returns every change. The second one records its actor, sequence number 2,
    // and the first change as its only dependency.
    auto const encoded = d.changes_since({});
    ASSERT_EQ(encoded.size(), 2u);
    auto info = doc::inspect_change(encoded[1]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->actor, doc_test::actor(1));
    EXPECT_EQ(info->seq, 2u);
    EXPECT_EQ(info->deps, std::vector{**first});
    EXPECT_EQ(info->hash, **second);
    EXPECT_EQ(d.changes_since(d.heads()).size(), 0u);
    EXPECT_EQ(d.changes_since(std::vector{**first}).size(), 1u);
}

// Only uncommitted work is discarded: the committed "kept" text and the heads survive, while the
// splice and the put vanish.
TEST(DocumentTransactions, RollbackUndoesTheOpenTransactionOnly) {
    Document d;
    auto text = *d.put_object(ObjId::root(), "t", ObjType::Text);
    ASSERT_TRUE(d.splice_text(text, 0, 0, "kept"));
    ASSERT_TRUE(d.commit());
    auto const heads = d.heads();
    ASSERT_TRUE(d.splice_text(text, 0, 4, "gone"));
    ASSERT_TRUE(d.put(ObjId::root(), "x", Scalar{true}));
    d.rollback();
    EXPECT_FALSE(d.has_pending());
    EXPECT_EQ(d.text(text), "kept");
    EXPECT_FALSE(d.get(ObjId::root(), "x"));
    EXPECT_EQ(d.heads(), heads);
    // The document stays usable and consistent with a replica.
    ASSERT_TRUE(d.splice_text(text, 4, 0, "!"));
    ASSERT_TRUE(d.commit());
    Document other;
    sync(d, other);
    EXPECT_EQ(doc_test::dump(other), doc_test::dump(d));
}

TEST(DocumentTransactions, CommitSinkSeesEveryLocalChange) {
    Document d;
    std::vector<doc::ChangeHash> seen;
    // The sink runs on each commit with the hash and the encoded change, and it fails on the
    // second one.
    d.set_commit_sink([&](doc::ChangeHash const& hash,
                          std::span<std::uint8_t const> bytes) -> std::expected<void, std::string> {
        EXPECT_EQ(doc::inspect_change(bytes)->hash, hash);
        seen.push_back(hash);
        if (seen.size() == 2)
            return std::unexpected("disk full");
        return {};
    });
    ASSERT_TRUE(d.put(ObjId::root(), "a", Scalar{true}));
    ASSERT_TRUE(d.commit());
    ASSERT_TRUE(d.put(ObjId::root(), "b", Scalar{true}));
    auto failed = d.commit();
    ASSERT_FALSE(failed);
    // commit reports the sink's error, yet the change stays applied and counted.
    EXPECT_EQ(failed.error(), "disk full");
    // The change stays part of the document.
    EXPECT_EQ(d.change_count(), 2u);
    EXPECT_TRUE(d.get(ObjId::root(), "b"));
    EXPECT_EQ(seen.size(), 2u);
}

// Neither change depends on the other, so after merging both remain heads.
TEST(DocumentMerge, ConcurrentPutsToOneKeyAgreeOnOneWinner) {
    Document a(doc_test::actor(1));
    Document b(doc_test::actor(2));
    ASSERT_TRUE(a.put(ObjId::root(), "name", std::string("from a")));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(b.put(ObjId::root(), "name", std::string("from b")));
    ASSERT_TRUE(b.commit());
    sync(a, b);
    sync(b, a);
    EXPECT_EQ(doc_test::dump(a), doc_test::dump(b));
    // Equal counters: the greater actor wins.
    EXPECT_EQ(*doc::string_of(a.get(ObjId::root(), "name")), "from b");
    EXPECT_EQ(a.heads(), b.heads());
    EXPECT_EQ(a.heads().size(), 2u);
}

// Both replicas start from the same synced base and insert at list index 0 and text position 1.
TEST(DocumentMerge, ConcurrentInsertsAtOnePositionKeepBoth) {
    Document a(doc_test::actor(1));
    auto list = *a.put_object(ObjId::root(), "list", ObjType::List);
    auto text = *a.put_object(ObjId::root(), "text", ObjType::Text);
    ASSERT_TRUE(a.splice_text(text, 0, 0, "[]"));
    ASSERT_TRUE(a.commit());
    Document b(doc_test::actor(2));
    sync(a, b);
    ASSERT_TRUE(a.insert(list, 0, std::string("a")));
    ASSERT_TRUE(a.splice_text(text, 1, 0, "aaa"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(b.insert(list, 0, std::string("b")));
    ASSERT_TRUE(b.splice_text(text, 1, 0, "bbb"));
    ASSERT_TRUE(b.commit());
    sync(a, b);
    sync(b, a);
    EXPECT_EQ(doc_test::dump(a), doc_test::dump(b));
    EXPECT_EQ(a.length(list), 2u);
    // Runs stay together: no interleaving of the two insertions.
    std::string const t = a.text(text);
    EXPECT_TRUE(t == "[aaabbb]" || t == "[bbbaaa]") << t;
}

TEST(DocumentMerge, ChangesWaitForMissingDependencies) {
    Document a;
    ASSERT_TRUE(a.put(ObjId::root(), "one", Scalar{std::int64_t{1}}));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(a.put(ObjId::root(), "two", Scalar{std::int64_t{2}}));
    ASSERT_TRUE(a.commit());
    auto const changes = a.changes_since({});
    Document b;
    // changes[1] depends on changes[0], so it is held back: nothing is visible and heads stay
    // empty until the dependency arrives.
    ASSERT_TRUE(b.apply_change(changes[1]));
    EXPECT_EQ(b.waiting_change_count(), 1u);
    EXPECT_FALSE(b.get(ObjId::root(), "two"));
    EXPECT_TRUE(b.heads().empty());
    ASSERT_TRUE(b.apply_change(changes[0]));
    EXPECT_EQ(b.waiting_change_count(), 0u);
    EXPECT_EQ(doc_test::dump(b), doc_test::dump(a));
    EXPECT_EQ(b.heads(), a.heads());
    // Applying again changes nothing.
    auto const revision = b.revision();
    ASSERT_TRUE(b.apply_changes(changes));
    EXPECT_EQ(b.revision(), revision);
    EXPECT_EQ(b.change_count(), 2u);
}

TEST(DocumentMerge, ApplyingCommitsTheOpenTransactionFirst) {
    Document a;
    ASSERT_TRUE(a.put(ObjId::root(), "a", Scalar{true}));
    ASSERT_TRUE(a.commit());
    Document b;
    // b's put is left uncommitted. apply_changes commits it first, which gives b two changes: its
    // own and a's.
    ASSERT_TRUE(b.put(ObjId::root(), "b", Scalar{true}));
    ASSERT_TRUE(b.apply_changes(a.changes_since({})));
    EXPECT_FALSE(b.has_pending());
    EXPECT_EQ(b.change_count(), 2u);
    sync(b, a);
    EXPECT_EQ(doc_test::dump(a), doc_test::dump(b));
}

// After each diff exactly one change is expected, and its raw bytes are searched for the new text
// and for the absence of the text left unchanged.
TEST(SpliceTextDiffed, WritesOnlyTheChangedSpan) {
    struct Case {
        char const* name;
        char const* before;
        char const* after;
        char const* inserted; // what the change must carry
        char const* absent;   // what it must not
    };
    // é/è and the two emoji share leading UTF-8 bytes, so the diffed span must widen to a whole
    // character. "repeated letters" must carry a single letter.
    Case const cases[] = {
        {"insert in the middle", "SELECT 1 FROM t", "SELECT 1, 2 FROM t", ", 2", "FROM"},
        {"delete at the end", "SELECT 1;;", "SELECT 1;", "", "SELECT"},
        {"replace everything", "abc", "xyz", "xyz", "abc"},
        {"shared lead byte", "abcé", "abcè", "è", "abc"},
        {"emoji neighbours", "xyz😀y", "xyz😁y", "😁", "xyz"},
        {"grow from empty", "", "hello", "hello", "zzz"},
        {"repeated letters", "aaaaaa", "aaaaaaa", "a", "aa"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Document d(doc_test::actor(1));
        auto text = *d.put_object(ObjId::root(), "t", ObjType::Text);
        ASSERT_TRUE(d.splice_text(text, 0, 0, c.before));
        ASSERT_TRUE(d.commit());
        auto const heads = d.heads();
        ASSERT_TRUE(doc::splice_text_diffed(d, text, c.after));
        EXPECT_EQ(d.text(text), c.after);
        ASSERT_TRUE(d.commit());
        auto const changes = d.changes_since(heads);
        ASSERT_EQ(changes.size(), 1u);
        std::string const bytes(changes[0].begin(), changes[0].end());
        EXPECT_NE(bytes.find(c.inserted), std::string::npos);
        EXPECT_EQ(bytes.find(c.absent), std::string::npos);
    }
}

// Equal text leaves nothing pending. A target that is not a text and a truncated multi-byte
// sequence are both refused.
TEST(SpliceTextDiffed, EqualTextWritesNothing) {
    Document d;
    auto text = *d.put_object(ObjId::root(), "t", ObjType::Text);
    ASSERT_TRUE(d.splice_text(text, 0, 0, "same"));
    ASSERT_TRUE(d.commit());
    ASSERT_TRUE(doc::splice_text_diffed(d, text, "same"));
    EXPECT_FALSE(d.has_pending());
    EXPECT_FALSE(doc::splice_text_diffed(d, ObjId::root(), "x"));
    EXPECT_FALSE(doc::splice_text_diffed(d, text, "\xE2\x82"));
}
