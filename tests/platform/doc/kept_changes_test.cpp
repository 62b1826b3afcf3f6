// The kept changes of a document are packed and compressed, and rebuilt when asked for:
// every change must come back byte for byte as it was hashed, whatever it holds and in
// whatever order the old ones are asked for; and random editing on several replicas must
// leave them agreeing with each other and with a plain model of each writer's text.

#include "doc_test_util.hpp"

#include "platform/doc/change_codec.hpp"
#include "platform/doc/checksum.hpp"
#include "platform/doc/document.hpp"
#include "platform/doc/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>

using doc::ChangeHash;
using doc::Document;
using doc::ObjId;
using doc::ObjType;
using doc_test::sync;
namespace codec = doc::codec;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every change a document was given or made, by hash, as encoded by its author.
struct Originals {
    std::map<ChangeHash, Bytes> bytes;

    // Commits `d`, keeping the change's bytes as the commit hands them on.
    void commit(Document& d) {
        d.set_commit_sink(
            [this](ChangeHash const& hash,
                   std::span<std::uint8_t const> encoded) -> std::expected<void, std::string> {
                EXPECT_EQ(doc::sha256(encoded), hash);
                bytes.emplace(hash, Bytes(encoded.begin(), encoded.end()));
                return {};
            });
        auto hash = d.commit();
        d.set_commit_sink({});
        ASSERT_TRUE(hash) << hash.error();
        ASSERT_TRUE(*hash);
        ASSERT_TRUE(bytes.contains(**hash));
    }
    // Keeps the changes `d` holds that were not kept yet (those other replicas wrote), keyed
    // by the hash of the bytes handed out: a change rebuilt wrongly is then unknown.
    void keep_all(Document const& d) {
        for (auto& change : d.changes_since({}))
            bytes.emplace(doc::sha256(change), std::move(change));
    }
};

// The rebuilt changes of `d` are exactly `originals`: through visit_changes, through
// changes_since from random points of the history (which reads old groups again after
// newer ones), and a fresh replica given them ends up equal.
void expect_rebuilt_exactly(Document const& d, std::map<ChangeHash, Bytes> const& originals,
                            std::uint32_t seed) {
    ASSERT_EQ(d.change_count(), originals.size());
    std::vector<ChangeHash> order;
    std::size_t visited = 0;
    d.visit_changes([&](ChangeHash const& hash, std::span<std::uint8_t const> bytes,
                        std::span<std::uint32_t const> deps) {
        ++visited;
        auto it = originals.find(hash);
        ASSERT_NE(it, originals.end()) << "an unknown change " << hash.to_hex();
        ASSERT_EQ(Bytes(bytes.begin(), bytes.end()), it->second) << "change " << order.size();
        auto decoded = codec::decode(bytes);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(deps.size(), decoded->deps.size());
        for (std::size_t i = 0; i < deps.size(); ++i) {
            ASSERT_LT(deps[i], order.size());
            EXPECT_EQ(order[deps[i]], decoded->deps[i]);
        }
        order.push_back(hash);
    });
    ASSERT_EQ(visited, originals.size());

    std::mt19937 rng(seed);
    for (int round = 0; round < 12; ++round) {
        std::size_t const at = std::uniform_int_distribution<std::size_t>(0, order.size() - 1)(rng);
        std::vector<ChangeHash> const have{order[at]};
        for (auto const& change : d.changes_since(have)) {
            auto it = originals.find(doc::sha256(change));
            ASSERT_NE(it, originals.end());
            ASSERT_EQ(change, it->second);
        }
    }

    auto all = d.changes_since({});
    std::shuffle(all.begin(), all.end(), rng);
    Document fresh;
    ASSERT_TRUE(fresh.apply_changes(all));
    EXPECT_EQ(fresh.waiting_change_count(), 0u);
    EXPECT_EQ(doc_test::dump(fresh), doc_test::dump(d));
    EXPECT_EQ(fresh.heads(), d.heads());
}

ObjId make(Document& d, std::string_view key, ObjType type) {
    auto id = d.put_object(ObjId::root(), key, type);
    EXPECT_TRUE(id);
    return *id;
}

// A change of `author` crafted directly, applied to `d` and kept.
void apply_crafted(Document& d, Originals& originals, codec::Change const& change) {
    auto const bytes = codec::encode(change);
    auto r = d.apply_change(bytes);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(d.has_change(doc::sha256(bytes)));
    originals.bytes.emplace(doc::sha256(bytes), bytes);
}

struct HistoryCase {
    char const* name;
    std::function<void(Document&, Originals&)> build;
};

void every_value_kind(Document& d, Originals& o) {
    auto map = make(d, "map", ObjType::Map);
    auto list = make(d, "list", ObjType::List);
    auto text = make(d, "text", ObjType::Text);
    ASSERT_NO_FATAL_FAILURE(o.commit(d));
    std::vector<doc::Scalar> const values{
        doc::Null{},
        false,
        true,
        std::int64_t{0},
        std::int64_t{-1},
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::uint64_t{0},
        std::uint64_t{127},
        std::uint64_t{128},
        std::numeric_limits<std::uint64_t>::max(),
        0.0,
        -0.0,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        std::string(),
        std::string("é😀\n\t\"x\""),
        std::string(300, 'z'),
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(d.put(map, "k" + std::to_string(i % 4), values[i]));
        ASSERT_TRUE(d.insert(list, d.length(list) / 2, values[i]));
        if (i % 3 == 0) {
            ASSERT_TRUE(d.put(list, 0, values[values.size() - 1 - i]));
        }
        ASSERT_NO_FATAL_FAILURE(o.commit(d));
    }
    for (auto type : {ObjType::Map, ObjType::List, ObjType::Text}) {
        ASSERT_TRUE(d.put_object(map, "nested", type));
        ASSERT_TRUE(d.insert_object(list, 1, type));
        ASSERT_TRUE(d.put_object(list, 2, type));
        ASSERT_NO_FATAL_FAILURE(o.commit(d));
    }
    ASSERT_TRUE(d.splice_text(text, 0, 0, "héllo wörld 😀 and more text than one run covers"));
    ASSERT_NO_FATAL_FAILURE(o.commit(d));
    // Deletions: keys, single elements, runs of text spanning several insertions.
    ASSERT_TRUE(d.delete_key(map, "k1"));
    ASSERT_TRUE(d.remove(list, 3));
    ASSERT_TRUE(d.splice_text(text, 2, 20, "X"));
    ASSERT_NO_FATAL_FAILURE(o.commit(d));
    ASSERT_TRUE(d.splice_text(text, 0, d.length(text), ""));
    ASSERT_NO_FATAL_FAILURE(o.commit(d));
}

// One change names elements of some 150 actors: its actor table is long (indexes past one
// varint byte) and not in any sorted order.
void many_actors(Document& hub, Originals& o) {
    auto text = make(hub, "text", ObjType::Text);
    auto list = make(hub, "list", ObjType::List);
    ASSERT_NO_FATAL_FAILURE(o.commit(hub));
    std::mt19937 rng(7);
    for (int i = 0; i < 150; ++i) {
        // Actor bytes in no particular order relative to their arrival.
        doc::ActorId a = doc_test::actor(static_cast<std::uint8_t>((i * 97 + 13) % 251));
        a.bytes[0] = static_cast<std::uint8_t>(i);
        Document writer(a);
        ASSERT_NO_FATAL_FAILURE(sync(hub, writer));
        std::size_t const at =
            std::uniform_int_distribution<std::size_t>(0, writer.length(text))(rng);
        ASSERT_TRUE(
            writer.splice_text(text, at, 0, std::string(1, static_cast<char>('a' + i % 26))));
        ASSERT_TRUE(writer.insert(list, writer.length(list) / 2, std::int64_t{i}));
        ASSERT_TRUE(writer.commit());
        ASSERT_NO_FATAL_FAILURE(sync(writer, hub));
    }
    // One edit that inserts after, sets and removes elements of every actor.
    for (std::size_t k = hub.length(text); k > 0; k -= 1)
        ASSERT_TRUE(hub.splice_text(text, k, 0, "|"));
    for (std::size_t k = 0; k < hub.length(list); k += 2)
        ASSERT_TRUE(hub.put(list, k, std::uint64_t{k}));
    ASSERT_TRUE(hub.remove(list, 1));
    ASSERT_TRUE(hub.splice_text(text, 0, 101, ""));
    ASSERT_NO_FATAL_FAILURE(o.commit(hub));
    o.keep_all(hub);
}

std::uint64_t greatest_counter(Document const& d) {
    std::uint64_t greatest = 0;
    for (auto const& bytes : d.changes_since({})) {
        auto change = codec::decode(bytes);
        std::uint64_t width = 0;
        for (auto const& op : change->ops)
            width += codec::op_width(op);
        greatest = std::max(greatest, change->start_op + width - 1);
    }
    return greatest;
}

// Counters far beyond what typing reaches, and elements named from far away.
void large_counters(Document& d, Originals& o) {
    auto text = make(d, "text", ObjType::Text);
    ASSERT_TRUE(d.splice_text(text, 0, 0, "abc"));
    ASSERT_NO_FATAL_FAILURE(o.commit(d));
    o.keep_all(d);
    doc::ActorId const remote = doc_test::actor(200);
    Document probe(remote);
    ASSERT_NO_FATAL_FAILURE(sync(d, probe));
    auto const text_id = *doc::object_of(probe.get(ObjId::root(), "text"), ObjType::Text);
    for (std::uint64_t seq = 1; seq <= 6; ++seq) {
        codec::Change change;
        change.actor = remote;
        change.seq = seq;
        change.start_op = greatest_counter(d) + codec::k_max_counter_jump;
        change.deps = d.heads();
        change.others = {d.actor_id()};
        codec::Op insert;
        insert.kind = codec::OpKind::InsertText;
        insert.obj = codec::Ref{1, text_id.counter};
        insert.elem = codec::Ref{1, text_id.counter + 1}; // after "a", written long ago
        insert.text = "long-distance";
        insert.count = 13;
        codec::Op remove;
        remove.kind = codec::OpKind::DeleteList;
        remove.obj = insert.obj;
        remove.elem = codec::Ref{0, change.start_op + 2};
        remove.count = 3;
        codec::Op put;
        put.kind = codec::OpKind::PutMap;
        put.key = "big";
        put.value.scalar = std::uint64_t{change.start_op};
        change.ops = {insert, remove, put};
        ASSERT_NO_FATAL_FAILURE(apply_crafted(d, o, change));
        // Local edits go on from there.
        ASSERT_TRUE(d.splice_text(text, 1, 1, "Ω"));
        ASSERT_NO_FATAL_FAILURE(o.commit(d));
    }
}

// A replica that stayed away for more than a few groups: its changes depend on changes far
// back, and the merge on both.
void dependencies_in_old_groups(Document& a, Originals& o) {
    auto text = make(a, "text", ObjType::Text);
    ASSERT_NO_FATAL_FAILURE(o.commit(a));
    Document away(doc_test::actor(9));
    ASSERT_NO_FATAL_FAILURE(sync(a, away));
    for (int i = 0; i < 1300; ++i) {
        ASSERT_TRUE(a.splice_text(text, a.length(text), 0, std::string(1, 'a' + i % 26)));
        ASSERT_NO_FATAL_FAILURE(o.commit(a));
        if (i == 700) {
            Document middle(doc_test::actor(10));
            ASSERT_NO_FATAL_FAILURE(sync(a, middle));
            ASSERT_TRUE(middle.splice_text(text, 5, 3, "mid"));
            ASSERT_TRUE(middle.commit());
            ASSERT_NO_FATAL_FAILURE(sync(middle, a));
        }
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(away.splice_text(text, 0, 0, "away"));
        ASSERT_TRUE(away.commit());
    }
    ASSERT_NO_FATAL_FAILURE(sync(away, a));
    ASSERT_TRUE(a.splice_text(text, 0, 2, "merged"));
    ASSERT_NO_FATAL_FAILURE(o.commit(a));
    o.keep_all(a);
}

} // namespace

TEST(KeptChanges, RebuiltBytesAreTheBytesThatWereHashed) {
    std::vector<HistoryCase> const cases{
        {"every value kind, deletions", every_value_kind},
        {"a change naming many actors", many_actors},
        {"large counters and far references", large_counters},
        {"dependencies in old groups", dependencies_in_old_groups},
    };
    std::uint32_t seed = 1;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Document d(doc_test::actor(1));
        Originals originals;
        ASSERT_NO_FATAL_FAILURE(c.build(d, originals));
        originals.keep_all(d);
        ASSERT_NO_FATAL_FAILURE(expect_rebuilt_exactly(d, originals.bytes, seed++));
    }
}

// A visitor may read the document's other changes while it is handed one (a sync that asks
// what a peer lacks, say), or apply new ones: what it was handed stays that change's, and
// the changes applied meanwhile are visited too.
TEST(KeptChanges, AVisitorThatReadsOrAppliesChangesKeepsItsOwnDependencies) {
    Document d(doc_test::actor(1));
    Document other(doc_test::actor(2));
    auto text = make(d, "text", ObjType::Text);
    ASSERT_TRUE(d.commit());
    ASSERT_NO_FATAL_FAILURE(sync(d, other));
    // Two writers in turn: every change depends on one of the other, in the open group and
    // in compressed ones.
    for (int i = 0; i < 1200; ++i) {
        Document& writer = i % 2 == 0 ? d : other;
        ASSERT_TRUE(writer.splice_text(text, 0, 0, "x"));
        ASSERT_TRUE(writer.commit());
        ASSERT_NO_FATAL_FAILURE(sync(writer, i % 2 == 0 ? other : d));
    }
    // Changes d has not seen yet, enough to fill a group and more.
    for (int i = 0; i < 700; ++i) {
        ASSERT_TRUE(other.splice_text(text, 1, 0, "y"));
        ASSERT_TRUE(other.commit());
    }
    auto const late = other.changes_since(d.heads());
    std::size_t const all = d.change_count() + late.size();
    std::vector<ChangeHash> order;
    d.visit_changes([&](ChangeHash const&, std::span<std::uint8_t const> bytes,
                        std::span<std::uint32_t const> deps) {
        auto const decoded = codec::decode(bytes);
        ASSERT_TRUE(decoded);
        if (order.size() == 300) {
            ASSERT_TRUE(d.apply_changes(late));
        }
        // Reading elsewhere in the history: the first change's successors, and all of it.
        if (order.size() % 97 == 5) {
            std::vector<ChangeHash> const first{order.front()};
            EXPECT_FALSE(d.changes_since(first).empty());
            d.visit_changes([](ChangeHash const&, std::span<std::uint8_t const>,
                               std::span<std::uint32_t const>) {});
        }
        ASSERT_EQ(deps.size(), decoded->deps.size());
        for (std::size_t i = 0; i < deps.size(); ++i) {
            ASSERT_LT(deps[i], order.size());
            EXPECT_EQ(order[deps[i]], decoded->deps[i]);
        }
        order.push_back(doc::sha256(bytes));
    });
    EXPECT_EQ(order.size(), all);
    EXPECT_EQ(d.change_count(), all);
}

namespace {

// One replica with a plain model of what its own edits make of its text and list.
struct Replica {
    explicit Replica(std::uint8_t n) : doc(doc_test::actor(n)) {}
    Document doc;
    std::u32string text_model;
    std::vector<std::int64_t> list_model;
};

std::u32string decode_utf8(std::string const& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto const b = static_cast<unsigned char>(s[i]);
        int const n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

std::string encode_utf8(std::u32string const& s) {
    std::string out;
    for (char32_t c : s)
        doc::utf8::append(out, c);
    return out;
}

std::vector<std::int64_t> list_of(Document const& d, ObjId const& list) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < d.length(list); ++i)
        out.push_back(std::get<std::int64_t>(*doc::scalar_of(d.get(list, i))));
    return out;
}

class RandomEditor {
public:
    explicit RandomEditor(std::uint32_t seed) : m_rng(seed) {}

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(m_rng);
    }
    template <typename T> void shuffle(std::vector<T>& v) {
        std::shuffle(v.begin(), v.end(), m_rng);
    }

    std::string piece(std::size_t length) {
        static char const* const chars[] = {"a", "b", "c", "é", "😀", " ", "\n"};
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out += chars[pick(std::size(chars) - 1)];
        return out;
    }

    // One edit of the replica's text or list, mirrored in its model. Typing follows a
    // cursor; pastes are long; an undo-like edit removes what it inserted and puts it back.
    void edit(Replica& r, ObjId const& text, ObjId const& list, std::size_t& cursor) {
        Document& d = r.doc;
        std::size_t const length = r.text_model.size();
        cursor = std::min(cursor, length);
        auto splice = [&](std::size_t at, std::size_t remove, std::string const& insert) {
            ASSERT_TRUE(d.splice_text(text, at, remove, insert));
            r.text_model.replace(at, remove, decode_utf8(insert));
        };
        switch (pick(11)) {
        case 0: // paste
            splice(cursor, 0, piece(17 + pick(60)));
            break;
        case 1: // backspace
            if (cursor > 0) {
                splice(cursor - 1, 1, "");
                --cursor;
            }
            break;
        case 2: { // delete a range
            std::size_t const at = pick(length);
            splice(at, std::min(length - at, pick(40)), "");
            break;
        }
        case 3: { // undo-like: remove a stretch and type it again
            std::size_t const at = pick(length);
            std::size_t const n = std::min(length - at, 1 + pick(20));
            std::u32string const gone = r.text_model.substr(at, n);
            std::string const again = encode_utf8(gone);
            splice(at, n, "");
            splice(at, 0, again);
            break;
        }
        case 4:
            cursor = pick(length);
            break;
        case 5: { // list
            std::size_t const size = r.list_model.size();
            auto const value = static_cast<std::int64_t>(pick(1'000'000));
            std::size_t const what = pick(3);
            if (what == 0 && size > 0) {
                std::size_t const at = pick(size - 1);
                ASSERT_TRUE(d.remove(list, at));
                r.list_model.erase(r.list_model.begin() + static_cast<std::ptrdiff_t>(at));
            } else if (what == 1 && size > 0) {
                std::size_t const at = pick(size - 1);
                ASSERT_TRUE(d.put(list, at, value));
                r.list_model[at] = value;
            } else {
                std::size_t const at = pick(size);
                ASSERT_TRUE(d.insert(list, at, value));
                r.list_model.insert(r.list_model.begin() + static_cast<std::ptrdiff_t>(at), value);
            }
            break;
        }
        default: // typing
            splice(cursor, 0, piece(1));
            ++cursor;
            break;
        }
    }

private:
    std::mt19937 m_rng;
};

} // namespace

TEST(KeptChanges, ReplicasEditingAtRandomAgreeWithEachOtherAndWithAPlainModel) {
    // Three seeds in the suite; DBC_FUZZ_SEEDS=N runs N of them for a longer search.
    std::uint32_t const seeds =
        std::getenv("DBC_FUZZ_SEEDS") ? std::atoi(std::getenv("DBC_FUZZ_SEEDS")) : 3;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(seed);
        RandomEditor editor(seed);
        std::vector<std::unique_ptr<Replica>> replicas;
        for (std::uint8_t i = 0; i < 4; ++i)
            replicas.push_back(std::make_unique<Replica>(static_cast<std::uint8_t>(200 - i * 50)));
        Document& origin = replicas[0]->doc;
        auto const text = make(origin, "text", ObjType::Text);
        auto const list = make(origin, "list", ObjType::List);
        ASSERT_TRUE(origin.commit());
        for (std::size_t i = 1; i < replicas.size(); ++i)
            ASSERT_NO_FATAL_FAILURE(sync(origin, replicas[i]->doc));

        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            // Everybody starts at one place: concurrent insertions at one position.
            std::size_t const together = editor.pick(replicas[0]->text_model.size());
            for (auto& r : replicas) {
                std::size_t cursor = together;
                for (int n = 0; n < 150; ++n) {
                    ASSERT_NO_FATAL_FAILURE(editor.edit(*r, text, list, cursor));
                    if (editor.pick(3) != 0) {
                        ASSERT_TRUE(r->doc.commit());
                    }
                }
                ASSERT_TRUE(r->doc.commit());
                ASSERT_EQ(decode_utf8(r->doc.text(text)), r->text_model);
                ASSERT_EQ(list_of(r->doc, list), r->list_model);
            }
            // Exchanges in a random order, some one change at a time in a shuffled order
            // (changes wait for what they depend on).
            std::vector<std::pair<std::size_t, std::size_t>> pairs;
            for (std::size_t a = 0; a < replicas.size(); ++a)
                for (std::size_t b = 0; b < replicas.size(); ++b)
                    if (a != b)
                        pairs.emplace_back(a, b);
            for (int pass = 0; pass < 2; ++pass) {
                editor.shuffle(pairs);
                for (auto [a, b] : pairs) {
                    auto changes = replicas[a]->doc.changes_since(replicas[b]->doc.heads());
                    if (editor.pick(1) == 0) {
                        editor.shuffle(changes);
                        for (auto const& change : changes)
                            ASSERT_TRUE(replicas[b]->doc.apply_change(change));
                    } else {
                        ASSERT_TRUE(replicas[b]->doc.apply_changes(changes));
                    }
                }
            }
            Document const& first = replicas[0]->doc;
            std::string const dump = doc_test::dump(first);
            auto const all = first.changes_since({});
            for (auto& r : replicas) {
                EXPECT_EQ(r->doc.waiting_change_count(), 0u);
                EXPECT_EQ(r->doc.heads(), first.heads());
                EXPECT_EQ(doc_test::dump(r->doc), dump);
                auto mine = r->doc.changes_since({});
                EXPECT_EQ(mine.size(), all.size());
                std::sort(mine.begin(), mine.end());
                auto theirs = all;
                std::sort(theirs.begin(), theirs.end());
                EXPECT_EQ(mine, theirs);
                r->text_model = decode_utf8(r->doc.text(text));
                r->list_model = list_of(r->doc, list);
            }
        }
        Originals originals;
        originals.keep_all(replicas[0]->doc);
        for (auto& r : replicas)
            ASSERT_NO_FATAL_FAILURE(expect_rebuilt_exactly(r->doc, originals.bytes, seed));
    }
}

// A paste long enough to split into many blocks, into the middle of a text of many blocks:
// every element before, inside and after it must still be found (edits anchored there land
// where the model says), on the writer and on a replica that applies the changes.
TEST(KeptChanges, APasteOfManyBlocksInTheMiddleOfALongText) {
    Replica writer(1);
    Document& d = writer.doc;
    auto const text = make(d, "text", ObjType::Text);
    ASSERT_TRUE(d.commit());
    RandomEditor editor(5);
    auto splice = [&](std::size_t at, std::size_t remove, std::string const& insert) {
        ASSERT_TRUE(d.splice_text(text, at, remove, insert));
        ASSERT_TRUE(d.commit());
        writer.text_model.replace(at, remove, decode_utf8(insert));
    };
    for (int run = 0; run < 20; ++run)
        ASSERT_NO_FATAL_FAILURE(splice(writer.text_model.size(), 0, editor.piece(300)));
    ASSERT_NO_FATAL_FAILURE(splice(2500, 0, editor.piece(5000)));
    for (int n = 0; n < 200; ++n) {
        std::size_t const at = editor.pick(writer.text_model.size());
        if (n % 2 == 0)
            ASSERT_NO_FATAL_FAILURE(splice(at, 0, editor.piece(1 + editor.pick(3))));
        else
            ASSERT_NO_FATAL_FAILURE(
                splice(at, std::min(writer.text_model.size() - at, editor.pick(300)), ""));
    }
    ASSERT_EQ(decode_utf8(d.text(text)), writer.text_model);
    Document replica;
    ASSERT_NO_FATAL_FAILURE(sync(d, replica));
    EXPECT_EQ(doc_test::dump(replica), doc_test::dump(d));
}

// Elements are found through an index that holds only some of them (run heads, every 16th),
// so a remote change that names an element near one that exists (past the end of a run,
// in another object reachable by a neighbouring counter) must still be refused, with the
// document unchanged and later changes still accepted.
TEST(KeptChanges, RemoteChangesNamingElementsThatAreNotThereAreRefused) {
    Document base(doc_test::actor(1));
    auto const t1 = make(base, "t1", ObjType::Text);
    ASSERT_TRUE(base.splice_text(t1, 0, 0, "abcdefghijklmnopqrstuvwxyz0123456789"));
    ASSERT_TRUE(base.commit());
    auto const t2 = make(base, "t2", ObjType::Text);
    ASSERT_TRUE(base.splice_text(t2, 0, 0, "XYZ"));
    ASSERT_TRUE(base.commit());
    auto const list = make(base, "list", ObjType::List);
    for (std::int64_t v = 0; v < 3; ++v)
        ASSERT_TRUE(base.insert(list, 0, v));
    ASSERT_TRUE(base.commit());
    // Ids: t1 1, its characters 2..37; t2 38, "XYZ" 39..41; the list 42, its values 43..45.
    ASSERT_EQ(t1.counter, 1u);
    ASSERT_EQ(t2.counter, 38u);
    ASSERT_EQ(list.counter, 42u);

    auto text_op = [](std::uint64_t obj, std::uint64_t after) {
        codec::Op op;
        op.kind = codec::OpKind::InsertText;
        op.obj = codec::Ref{1, obj};
        op.elem = codec::Ref{1, after};
        op.text = "!";
        op.count = 1;
        return op;
    };
    auto element_op = [](codec::OpKind kind, std::uint64_t obj, std::uint64_t elem,
                         std::uint64_t count) {
        codec::Op op;
        op.kind = kind;
        op.obj = codec::Ref{1, obj};
        op.elem = codec::Ref{1, elem};
        op.count = count;
        op.value.scalar = std::int64_t{7};
        return op;
    };
    struct Case {
        char const* name;
        codec::Op op;
        char const* error; // empty: accepted
    };
    using K = codec::OpKind;
    std::vector<Case> const cases{
        {"after the last character of another text", text_op(38, 37), "does not exist"},
        {"after the first character of another text", text_op(1, 39), "does not exist"},
        {"after an object's id, past the end of a run", text_op(1, 38), "does not exist"},
        {"after an element of a list", text_op(1, 44), "does not exist"},
        {"deleting past the end of a run", element_op(K::DeleteList, 1, 30, 10), "does not exist"},
        {"deleting more than the text holds", element_op(K::DeleteList, 1, 2, 60), "more elements"},
        {"setting a character of a text as a list element", element_op(K::PutList, 42, 41, 1),
         "does not exist"},
        {"inserting into a list after a character", element_op(K::Insert, 42, 20, 1),
         "does not exist"},
        {"after the last character of its own text", text_op(1, 37), ""},
        {"after an unindexed character inside a run", text_op(1, 29), ""},
        {"deleting across a run's indexed elements", element_op(K::DeleteList, 1, 10, 25), ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Document d(doc_test::actor(3));
        ASSERT_NO_FATAL_FAILURE(sync(base, d));
        std::string const before = doc_test::dump(d);
        codec::Change change;
        change.actor = doc_test::actor(2);
        change.seq = 1;
        change.start_op = 100;
        change.deps = d.heads();
        change.others = {base.actor_id()};
        change.ops = {c.op};
        auto r = d.apply_change(codec::encode(change));
        if (*c.error == '\0') {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(d.change_count(), base.change_count() + 1);
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
            EXPECT_EQ(doc_test::dump(d), before);
            EXPECT_EQ(d.change_count(), base.change_count());
            EXPECT_EQ(d.heads(), base.heads());
        }
        // Editing goes on either way, and a replica agrees.
        ASSERT_TRUE(d.splice_text(t1, 3, 2, "ok"));
        ASSERT_TRUE(d.commit());
        Document replica;
        ASSERT_NO_FATAL_FAILURE(sync(d, replica));
        EXPECT_EQ(doc_test::dump(replica), doc_test::dump(d));
    }
}
