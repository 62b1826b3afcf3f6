// Long histories as typing makes them: one change per keystroke, runs of typed text,
// cursor jumps, deletions and pastes, several writers. These reach the parts of the
// document that only long histories use: compressed groups of old changes, runs of
// elements longer than what the element index covers, blocks split many times.

#include "doc_test_util.hpp"

#include "platform/doc/checksum.hpp"
#include "platform/doc/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using doc::Document;
using doc::ObjId;
using doc::ObjType;
using doc_test::sync;

namespace {

class Typist {
public:
    explicit Typist(std::uint32_t seed) : m_rng(seed) {}

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(m_rng);
    }

    // One keystroke (or a paste, or a deletion) committed as its own change; the cursor
    // mostly follows the typing and now and then jumps. `model` follows along when given.
    void keystroke(Document& d, ObjId const& text, std::size_t& cursor, std::string* model) {
        std::size_t const length = d.length(text);
        if (pick(40) == 0)
            cursor = pick(length);
        cursor = std::min(cursor, length);
        std::string insert;
        std::size_t remove = 0;
        switch (pick(20)) {
        case 0:
            insert = std::string(17 + pick(40), static_cast<char>('A' + pick(25)));
            break;
        case 1:
        case 2:
            if (cursor > 0) {
                --cursor;
                remove = 1;
            }
            break;
        case 3:
            remove = std::min(length - cursor, pick(5));
            break;
        default:
            insert = std::string(1, static_cast<char>('a' + pick(25)));
            break;
        }
        ASSERT_TRUE(d.splice_text(text, cursor, remove, insert));
        ASSERT_TRUE(d.commit());
        if (model)
            model->replace(cursor, remove, insert);
        cursor += insert.size();
    }

    template <typename T> void shuffle(std::vector<T>& v) {
        std::shuffle(v.begin(), v.end(), m_rng);
    }

private:
    std::mt19937 m_rng;
};

} // namespace

TEST(LongHistory, TypedTextMatchesAPlainStringAndEveryReplicaAgrees) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        Typist typist(seed);
        Document a(doc_test::actor(1));
        Document b(doc_test::actor(2));
        auto const text = *a.put_object(ObjId::root(), "sql", ObjType::Text);
        ASSERT_TRUE(a.commit());

        // One writer alone: every position it edits must be found again.
        std::string model;
        std::size_t cursor_a = 0;
        for (int i = 0; i < 3000; ++i)
            ASSERT_NO_FATAL_FAILURE(typist.keystroke(a, text, cursor_a, &model));
        ASSERT_EQ(a.text(text), model);

        // A second writer edits inside the first one's runs while both keep typing.
        sync(a, b);
        ASSERT_EQ(b.text(text), model);
        std::size_t cursor_b = model.size() / 2;
        for (int round = 0; round < 30; ++round) {
            for (int i = 0; i < 60; ++i) {
                ASSERT_NO_FATAL_FAILURE(typist.keystroke(a, text, cursor_a, nullptr));
                ASSERT_NO_FATAL_FAILURE(typist.keystroke(b, text, cursor_b, nullptr));
            }
            if (typist.pick(2) == 0)
                sync(a, b);
            if (typist.pick(2) == 0)
                sync(b, a);
        }
        sync(a, b);
        sync(b, a);
        ASSERT_EQ(a.text(text), b.text(text));
        ASSERT_EQ(a.heads(), b.heads());

        // A fresh replica gets every change in a random order.
        auto all = a.changes_since({});
        typist.shuffle(all);
        Document fresh;
        ASSERT_TRUE(fresh.apply_changes(all));
        EXPECT_EQ(fresh.waiting_change_count(), 0u);
        EXPECT_EQ(fresh.text(text), a.text(text));
        EXPECT_EQ(fresh.heads(), a.heads());
    }
}

// The document keeps changes in its own packed form; what it hands out must be the
// changes byte for byte, or their hashes (and so every dependency on them) break.
TEST(LongHistory, ChangesHandedOutAreTheBytesThatWereHashed) {
    Typist typist(9);
    Document a(doc_test::actor(1));
    Document b(doc_test::actor(2));
    auto const text = *a.put_object(ObjId::root(), "sql", ObjType::Text);
    auto const map = *a.put_object(ObjId::root(), "settings", ObjType::Map);
    auto const list = *a.put_object(ObjId::root(), "connections", ObjType::List);
    ASSERT_TRUE(a.commit());
    sync(a, b);
    std::size_t cursor_a = 0;
    std::size_t cursor_b = 0;
    doc::Scalar const values[] = {
        doc::Null{}, true, std::int64_t{-7}, std::uint64_t{1} << 40, 2.5, std::string("ü")};
    for (int i = 0; i < 1500; ++i) {
        ASSERT_NO_FATAL_FAILURE(typist.keystroke(a, text, cursor_a, nullptr));
        ASSERT_NO_FATAL_FAILURE(typist.keystroke(b, text, cursor_b, nullptr));
        if (i % 10 == 0) {
            ASSERT_TRUE(b.put(map, "k" + std::to_string(i % 7), values[i % std::size(values)]));
            ASSERT_TRUE(b.insert(list, typist.pick(b.length(list)), values[i % 5]));
            if (b.length(list) > 3) {
                ASSERT_TRUE(b.remove(list, 1));
            }
            ASSERT_TRUE(b.commit());
        }
        if (i % 50 == 0) {
            sync(a, b);
            sync(b, a);
        }
    }
    sync(b, a);
    auto const all = a.changes_since({});
    ASSERT_EQ(all.size(), a.change_count());
    ASSERT_GT(all.size(), 2000u);
    for (auto const& bytes : all)
        ASSERT_TRUE(a.has_change(doc::sha256(bytes)));
    std::size_t visited = 0;
    a.visit_changes([&](doc::ChangeHash const& hash, std::span<std::uint8_t const> bytes, auto) {
        EXPECT_EQ(doc::sha256(bytes), hash);
        ++visited;
    });
    EXPECT_EQ(visited, all.size());
}
