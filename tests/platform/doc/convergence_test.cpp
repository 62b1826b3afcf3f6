// Random concurrent edits on three replicas, exchanged in random orders, must converge.

#include "doc_test_util.hpp"

#include "platform/doc/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using doc::Document;
using doc::ObjId;
using doc::ObjType;
using doc::Scalar;
using doc_test::sync;

namespace {

// Every random choice, including edits, delivery order and change shuffles, comes from one seeded
// mt19937, so a failing seed reported by SCOPED_TRACE replays exactly.
class Editor {
public:
    explicit Editor(std::uint32_t seed) : m_rng(seed) {}

    // The bound is inclusive: pick(n) yields one of the n+1 values 0..n, so pick(1) is a coin
    // flip.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(m_rng);
    }

    // pick(5) has six outcomes, so the default branch is reachable for 5 and gives 1 to 4 copies
    // of one letter 'a'..'z'. Integers span -500..500 or 0..1000, and doubles are multiples of 1/8
    // up to 125.
    Scalar random_scalar() {
        switch (pick(5)) {
        case 0:
            return doc::Null{};
        case 1:
            return pick(1) == 1;
        case 2:
            return static_cast<std::int64_t>(pick(1000)) - 500;
        case 3:
            return std::uint64_t{pick(1000)};
        case 4:
            return static_cast<double>(pick(1000)) / 8;
        default:
            return std::string(1 + pick(3), static_cast<char>('a' + pick(25)));
        }
    }

    // pick(std::size(pieces) - 1) is pick(6), which covers all seven pieces. Each call joins 1 to
    // 3 pieces, so multi-byte characters appear often.
    std::string random_text() {
        static char const* const pieces[] = {"a", "b", "é", "😀", "xyz", "\n", "ñu"};
        std::string out;
        for (std::size_t n = 1 + pick(2); n > 0; --n)
            out += pieces[pick(std::size(pieces) - 1)];
        return out;
    }

    // One random edit of the shared root "map", "list" and "text".
    void edit(Document& d) {
        // The results are dereferenced unchecked, so the three root objects must already exist on
        // this replica. A failed ASSERT here returns only from edit(), which is why the caller
        // wraps it in ASSERT_NO_FATAL_FAILURE.
        auto map = *doc::object_of(d.get(ObjId::root(), "map"), ObjType::Map);
        auto list = *doc::object_of(d.get(ObjId::root(), "list"), ObjType::List);
        auto text = *doc::object_of(d.get(ObjId::root(), "text"), ObjType::Text);
        static char const* const keys[] = {"k1", "k2", "k3", "shared"};
        // Nine outcomes: 0 and 1 put a map key, 2 deletes one, 3 inserts into the list, 4 removes
        // or overwrites a list item, and 5..8 splice the text, so text edits get 4 in 9.
        switch (pick(8)) {
        case 0:
        case 1:
            ASSERT_TRUE(d.put(map, keys[pick(3)], random_scalar()));
            break;
        case 2:
            // The key may never have been set on this replica, so the assertion requires
            // delete_key to succeed on absent keys too.
            ASSERT_TRUE(d.delete_key(map, keys[pick(3)]));
            break;
        case 3: {
            // Inserts at the front collide across replicas on purpose.
            std::size_t const at = pick(1) == 0 ? 0 : pick(d.length(list));
            // A quarter of list inserts add a map with an "id" field, so nested objects are
            // inserted concurrently as well. The index can equal the length, which appends.
            if (pick(3) == 0) {
                auto entry = d.insert_object(list, at, ObjType::Map);
                ASSERT_TRUE(entry);
                ASSERT_TRUE(d.put(*entry, "id", random_scalar()));
            } else {
                ASSERT_TRUE(d.insert(list, at, random_scalar()));
            }
            break;
        }
        case 4:
            // The guard matters because with an empty list, length - 1 would wrap around as
            // size_t.
            if (d.length(list) > 0) {
                if (pick(1) == 0)
                    ASSERT_TRUE(d.remove(list, pick(d.length(list) - 1)));
                else
                    ASSERT_TRUE(d.put(list, pick(d.length(list) - 1), random_scalar()));
            }
            break;
        default: {
            std::size_t const len = d.length(text);
            std::size_t const pos = pick(len);
            // del is bounded by what follows pos. For example, with len 5, pos 4 and pick(3)=3, it
            // gives del = min(1, 3) = 1.
            std::size_t const del = std::min(len - pos, pick(3));
            // One splice in five inserts nothing, so it is a pure deletion, or a no-op when del is
            // 0.
            ASSERT_TRUE(d.splice_text(text, pos, del, pick(4) == 0 ? "" : random_text()));
            break;
        }
        }
    }

    template <typename T> void shuffle(std::vector<T>& v) {
        std::shuffle(v.begin(), v.end(), m_rng);
    }

private:
    std::mt19937 m_rng;
};

} // namespace

TEST(Convergence, ThreeReplicasAgreeWhateverTheOrderOfDelivery) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Editor editor(seed);
        std::vector<Document> replicas;
        // Actor bytes 40, 80 and 120 give three distinct actors.
        for (std::uint8_t i = 1; i <= 3; ++i)
            replicas.emplace_back(doc_test::actor(static_cast<std::uint8_t>(i * 40)));
        // Only origin creates the root containers, and they reach the others before any edit, so
        // every replica's edit() finds the same objects.
        Document& origin = replicas[0];
        ASSERT_TRUE(origin.put_object(ObjId::root(), "map", ObjType::Map));
        ASSERT_TRUE(origin.put_object(ObjId::root(), "list", ObjType::List));
        ASSERT_TRUE(origin.put_object(ObjId::root(), "text", ObjType::Text));
        ASSERT_TRUE(origin.commit());
        sync(origin, replicas[1]);
        sync(origin, replicas[2]);

        for (int round = 0; round < 40; ++round) {
            for (auto& replica : replicas) {
                // Each replica makes 1 to 4 edits per round and commits them as one change.
                for (std::size_t n = 1 + editor.pick(3); n > 0; --n)
                    ASSERT_NO_FATAL_FAILURE(editor.edit(replica));
                ASSERT_TRUE(replica.commit());
            }
            // Partial exchanges leave the replicas diverged for a while.
            if (editor.pick(2) == 0) {
                // About one round in three exchanges anything, and only in one direction. to never
                // equals from: for example from 2 with pick(1)=1 gives (2+2)%3 = 1.
                std::size_t const from = editor.pick(2);
                std::size_t const to = (from + 1 + editor.pick(1)) % 3;
                sync(replicas[from], replicas[to]);
            }
        }
        // Syncing the six ordered pairs in this order is enough. By the time replica 2 sends, it
        // holds replica 0's and 1's changes, so it completes both others.
        for (auto& from : replicas)
            for (auto& to : replicas)
                if (&from != &to)
                    sync(from, to);
        // Convergence means identical content and identical heads on all three replicas.
        std::string const expected = doc_test::dump(replicas[0]);
        auto const heads = replicas[0].heads();
        for (auto const& replica : replicas) {
            EXPECT_EQ(doc_test::dump(replica), expected);
            EXPECT_EQ(replica.heads(), heads);
        }

        // Fresh replicas receive every change in a random order, one at a time.
        auto all = replicas[0].changes_since({});
        // all is reshuffled in place, so each order starts from the previous one. The fresh
        // document must hold back each change whose dependencies have not yet arrived.
        for (int order = 0; order < 4; ++order) {
            SCOPED_TRACE(order);
            editor.shuffle(all);
            Document fresh;
            for (auto const& change : all)
                ASSERT_TRUE(fresh.apply_change(change));
            EXPECT_EQ(fresh.waiting_change_count(), 0u);
            EXPECT_EQ(doc_test::dump(fresh), expected);
            EXPECT_EQ(fresh.heads(), heads);
        }
    }
}
