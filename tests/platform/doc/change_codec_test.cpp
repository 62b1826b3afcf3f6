/*
 * Tests the binary change codec. One sample change is built from a real document so that it uses
 * text splices, nested objects, signed, floating and large unsigned scalars, and a deletion. It
 * must decode and re-encode to the same bytes and apply to an empty document. Every truncation and
 * a set of hand-edited byte vectors must fail with a specific message, both in decode and in
 * Document::apply_change. Well-formed changes that contradict the document's state must be refused
 * and leave the document unchanged.
 */
#include "doc_test_util.hpp"

#include "platform/doc/change_codec.hpp"
#include "platform/doc/document.hpp"

#include <gtest/gtest.h>

using doc::Document;
using doc::ObjId;
using doc::ObjType;

namespace {

// The single commit means changes_since({}) holds exactly one change, taken with at(0).
std::vector<std::uint8_t> sample_change() {
    Document d(doc_test::actor(3));
    auto text = *d.put_object(ObjId::root(), "t", ObjType::Text);
    EXPECT_TRUE(d.splice_text(text, 0, 0, "héllo"));
    auto list = *d.put_object(ObjId::root(), "l", ObjType::List);
    EXPECT_TRUE(d.insert(list, 0, std::int64_t{-3}));
    EXPECT_TRUE(d.insert(list, 1, 1.5));
    // 2^63 = 9223372036854775808, one past the largest int64, so the value can only survive as
    // unsigned (the "u" in the dump).
    EXPECT_TRUE(d.put(ObjId::root(), "u", std::uint64_t{1} << 63));
    // Removes two scalars from index 1, "é" and the first "l", turning "héllo" into "hlo".
    EXPECT_TRUE(d.splice_text(text, 1, 2, ""));
    EXPECT_TRUE(d.commit());
    return d.changes_since({}).at(0);
}

} // namespace

TEST(ChangeCodec, RoundTripsEveryOperationKind) {
    auto const bytes = sample_change();
    auto change = doc::codec::decode(bytes);
    ASSERT_TRUE(change) << change.error();
    // Re-encoding gives identical bytes, so the encoding of this sample has only one form.
    EXPECT_EQ(doc::codec::encode(*change), bytes);
    Document copy;
    ASSERT_TRUE(copy.apply_change(bytes));
    EXPECT_EQ(doc_test::dump(copy), R"({"l":[-3,1.5,],"t":text"hlo","u":9223372036854775808u,})");
}

TEST(ChangeCodec, EveryTruncationIsRejected) {
    auto const bytes = sample_change();
    // Every proper prefix, including the empty one, must fail with the "malformed change: "
    // prefix.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto r = doc::codec::decode(std::span(bytes).first(n));
        ASSERT_FALSE(r) << n;
        EXPECT_TRUE(r.error().starts_with("malformed change: ")) << r.error();
    }
}

TEST(ChangeCodec, MalformedChangesGiveClearErrors) {
    auto const good = sample_change();
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        char const* message;
    };
    // Copies the good change and replaces one byte.
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    auto appended = good;
    appended.push_back(0);
    // version, 16 actor bytes, seq, start_op, deps count = 0, others count = 0, op count.
    std::size_t const op_count_at = 1 + 16 + 1 + 1 + 1 + 1;
    // The sample's op count byte followed by ten count bytes, the first nine with the high bit
    // set, gives a count far beyond the bytes that remain.
    std::vector<std::uint8_t> huge_count(good.begin(), good.begin() + op_count_at);
    for (int i = 0; i < 9; ++i)
        huge_count.push_back(0xFF);
    huge_count.push_back(0x01);
    // Keeps bytes 0 to 18 (version, actor, seq, start_op) and ends with a five-byte dependency
    // count and nothing after it.
    std::vector<std::uint8_t> huge_deps(good.begin(), good.begin() + 19);
    huge_deps.insert(huge_deps.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
    // The dependency count 0 written in two bytes.
    std::vector<std::uint8_t> long_zero(good.begin(), good.begin() + 19);
    // Resumes at byte 20, which skips the original one-byte count at 19.
    long_zero.insert(long_zero.end(), {0x80, 0x00});
    long_zero.insert(long_zero.end(), good.begin() + 20, good.end());
    // The others count (0 in the sample) replaced by a list of actors.
    auto with_others = [&](std::vector<std::uint8_t> const& ids) {
        // Keeps everything up to the others count at byte 20, writes a new count and 16 copies of
        // each id byte per actor, then resumes at the op count (byte 21).
        std::vector<std::uint8_t> b(good.begin(), good.begin() + 20);
        b.push_back(static_cast<std::uint8_t>(ids.size()));
        for (std::uint8_t id : ids)
            b.insert(b.end(), 16, id);
        b.insert(b.end(), good.begin() + 21, good.end());
        return b;
    };
    // Each case checks a substring of the error, then checks that apply_change refuses the same
    // bytes.
    Case const cases[] = {
        {"author among the others", with_others({7, 3}), "an actor is listed twice"},
        {"an actor twice", with_others({7, 8, 7}), "an actor is listed twice"},
        {"an actor twice in a long list", with_others({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 9}),
         "an actor is listed twice"},
        {"unknown version", with(0, 2), "unsupported format version 2"},
        {"number not in its shortest form", long_zero, "not in its shortest form"},
        {"sequence 0", with(17, 0), "the sequence number is 0"},
        {"trailing byte", appended, "unexpected bytes after the last operation"},
        {"unknown op kind", with(op_count_at + 1, 9), "unknown operation kind 9"},
        {"huge operation count", huge_count, "runs past the end"},
        {"huge dependency count", huge_deps, "the dependency count runs past the end"},
        {"empty", {}, "it ends in the middle"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = doc::codec::decode(c.bytes);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
        Document d;
        EXPECT_FALSE(d.apply_change(c.bytes));
    }
}

TEST(ChangeCodec, ChangesThatContradictTheDocumentAreRejected) {
    Document a(doc_test::actor(1));
    auto list = *a.put_object(ObjId::root(), "l", ObjType::List);
    ASSERT_TRUE(a.commit());
    auto first = a.changes_since({}).at(0);

    // Same actor and sequence number, different content.
    Document twin(doc_test::actor(1));
    ASSERT_TRUE(twin.put(ObjId::root(), "x", true));
    ASSERT_TRUE(twin.commit());
    // `d` holds `first`; twin's change has the same actor and seq 1 but different operations, so
    // it must be refused as a contradiction.
    Document d;
    ASSERT_TRUE(d.apply_change(first));
    auto dup = d.apply_change(twin.changes_since({}).at(0));
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.error().find("wrote two different changes numbered 1"), std::string::npos);

    // An operation on an object the document does not have.
    doc::codec::Change bad;
    // A syntactically valid change from actor 2, with actor 1 among its others, built directly so
    // that only its meaning is wrong.
    bad.actor = doc_test::actor(2);
    bad.seq = 1;
    bad.start_op = 10;
    bad.others = {doc_test::actor(1)};
    doc::codec::Op op;
    op.kind = doc::codec::OpKind::Insert;
    op.obj = {1, 7}; // no such object
    op.value.scalar = true;
    bad.ops.push_back(op);
    auto missing = d.apply_change(doc::codec::encode(bad));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("names an object that does not exist"), std::string::npos);

    // A text insertion into the list.
    bad.ops[0].kind = doc::codec::OpKind::InsertText;
    // The object now exists, but it is the list made in `a`, and a text insertion does not fit it.
    bad.ops[0].obj = {1, list.counter};
    bad.ops[0].text = "x";
    bad.ops[0].count = 1;
    auto wrong = d.apply_change(doc::codec::encode(bad));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("wrong kind"), std::string::npos);
    // Neither refused change left a trace: d still holds one change and the same content as `a`.
    EXPECT_EQ(d.change_count(), 1u);
    EXPECT_EQ(doc_test::dump(d), doc_test::dump(a));
}
