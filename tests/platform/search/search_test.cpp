/*
 * Tests the search layer. It covers text normalisation, the word and trigram extraction built on
 * it, and SearchCatalog's ranking, cursor paging and entry replacement over six fixture entries.
 * The Catalog fixture loads those entries before every case. Its keys() turns a query into ordered
 * result keys and fails the test when the query errors.
 */
#include "platform/search/catalog.hpp"
#include "platform/search/normalize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace search;

// Each output is also fed back through the normaliser, so it must already be in normal form. That
// means lowercase, accents and combining marks dropped, letters such as ß, Ł, Ø and Þ spelled out,
// and any run of punctuation, separators or invalid bytes turned into one space with none at the
// ends. Other scripts keep their letters and are lowercased where they have case.
TEST(NormalizeSearchText, FoldsCaseAccentsAndPunctuation) {
    struct Case {
        char const* name;
        std::string in;
        std::string out;
    };
    Case const cases[] = {
        {"accents and middle dot", "Café · Ünïcode_Table", "cafe unicode table"},
        {"ligatures and sharp s", "  ÆSIR—Straße  ", "aesir strasse"},
        {"polish and nordic", "Łódź Ørsted Þór", "lodz orsted thor"},
        {"combining acute", "e\xcc\x81t\xc3\xa9", "ete"},
        {"greek capitals", "ΑΒΓ", "αβγ"},
        {"cyrillic capitals", "МОСКВА Ёж", "москва ёж"},
        {"other scripts kept", "東京 タワー", "東京 タワー"},
        {"ascii punctuation", "public.tracks(id)", "public tracks id"},
        {"invalid bytes separate",
         "ab\xff"
         "cd\xc3",
         "ab cd"},
        {"only separators", " ·—_ ", ""},
        {"digits kept", "Query 42 · OK", "query 42 ok"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const once = normalize_search_text(c.in);
        EXPECT_EQ(once, c.out);
        EXPECT_EQ(normalize_search_text(once), once); // idempotent
    }
}

// index_tokens keeps one copy of each normalised word, in first-seen order. index_grams takes
// three-character windows counted in characters, not bytes, so 東京タワ yields two windows. A
// two-letter word such as ab stays whole, and the grams come back in byte order, which puts 京タワ
// before 東京タ.
TEST(IndexTokensAndGrams, SplitNormalisedWords) {
    EXPECT_EQ(index_tokens("Tracks tracks TRACKS album"),
              (std::vector<std::string>{"tracks", "album"}));
    EXPECT_EQ(index_grams("abcd ab"), (std::vector<std::string>{"ab", "abc", "bcd"}));
    EXPECT_EQ(index_grams("Été"), (std::vector<std::string>{"ete"}));
    EXPECT_EQ(index_grams("東京タ"), (std::vector<std::string>{"東京タ"}));
    EXPECT_EQ(index_grams("東京タワ"), (std::vector<std::string>{"京タワ", "東京タ"}));
    EXPECT_TRUE(index_tokens("").empty());
}

// Fills SearchEntry positionally: the key, a fixed second field, the title, a subtitle built from
// the title, and the searchable text.
SearchEntry entry(std::string key, std::string title, std::string text) {
    return {std::move(key), "Database", title, "subtitle of " + title, std::move(text)};
}

std::vector<SearchEntry> fixture_entries() {
    return {
        entry("a", "artists", "main artists Table"),
        entry("b", "tracks", "main tracks Table"),
        entry("c", "track_history", "main track_history View"),
        entry("d", "Café orders", "Café orders localhost:5432/shop"),
        entry("e", "playlist_track", "main playlist_track Table"),
        entry("f", "albums", "main albums Table"),
    };
}

class Catalog : public ::testing::Test {
protected:
    // A fatal ASSERT in SetUp skips the test body when the fixture is refused.
    void SetUp() override { ASSERT_TRUE(catalog.replace_entries(fixture_entries())); }

    // A limit of 50 is more than the fixture holds, so a single page carries every match.
    std::vector<std::string> keys(std::string_view query, std::size_t limit = 50) {
        auto page = catalog.query_page(query, limit);
        EXPECT_TRUE(page) << page.error();
        std::vector<std::string> out;
        if (page)
            for (auto const& r : page->results)
                out.push_back(r.key);
        return out;
    }

    SearchCatalog catalog;
};

// The expected orders encode the ranking. An entry that holds the query as a whole word comes
// before one where it is only a prefix, which comes before one that only shares trigrams. So
// tracks puts b first and track puts b last. With several words, every word must match. The empty
// query lists all six entries.
TEST_F(Catalog, RanksWholeWordsThenPrefixesThenTrigrams) {
    struct Case {
        char const* query;
        std::vector<std::string> keys;
    };
    Case const cases[] = {
        {"tracks", {"b", "c", "e"}}, // "track" shares three of its four trigrams
        {"track", {"c", "e", "b"}},  // whole word first, then prefix in title order
        {"CAFE", {"d"}},
        {"café shop", {"d"}},        // every word must match
        {"trackz", {"b", "c", "e"}}, // a typo still shares most trigrams
        {"table main", {"a", "b", "e", "f"}},
        {"view", {"c"}},
        {"nothing", {}},
        {"", {"a", "b", "c", "d", "e", "f"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(keys(c.query), c.keys);
    }
}

// Walks every page of main two results at a time, round-tripping each cursor through encode and
// decode, and checks the joined pages against the single-page result. Later pages ask for MAIN, so
// a cursor follows the normalised query, not its spelling. A cursor is refused for another query,
// stays current when identical entries are loaded again, and goes stale once the entries differ. A
// limit of zero is refused.
TEST_F(Catalog, PagesFollowCursorsOfTheCurrentGeneration) {
    auto first = catalog.query_page("main", 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total, 5u);
    ASSERT_EQ(first->results.size(), 2u);
    ASSERT_TRUE(first->next);
    EXPECT_TRUE(catalog.cursor_is_current(*first->next));

    std::vector<std::string> all;
    for (auto const& r : first->results)
        all.push_back(r.key);
    auto cursor = first->next;
    while (cursor) {
        auto decoded = SearchCursor::decode(cursor->encode());
        ASSERT_EQ(decoded, cursor);
        auto page = catalog.query_page("MAIN", 2, decoded);
        ASSERT_TRUE(page) << page.error();
        for (auto const& r : page->results)
            all.push_back(r.key);
        cursor = page->next;
    }
    EXPECT_EQ(all, keys("main"));

    EXPECT_FALSE(catalog.query_page("tracks", 2, first->next)); // another query
    ASSERT_TRUE(catalog.replace_entries(fixture_entries()));
    EXPECT_TRUE(catalog.cursor_is_current(*first->next)); // the same entries again
    ASSERT_TRUE(catalog.replace_entries({entry("x", "x", "main")}));
    EXPECT_FALSE(catalog.cursor_is_current(*first->next));
    auto stale = catalog.query_page("main", 2, first->next);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "the search cursor is no longer current");
    EXPECT_FALSE(catalog.query_page("main", 0));
}

// A duplicate or empty key makes replace_entries fail. Stats must then equal the earlier snapshot,
// and the old entries must still answer queries, so a refused list changes nothing.
TEST_F(Catalog, RefusedEntriesLeaveTheCatalogAsItWas) {
    auto const before = catalog.stats();
    EXPECT_EQ(before.entries, 6u);
    EXPECT_GT(before.tokens, 6u);
    EXPECT_GT(before.grams, before.tokens);
    auto duplicate = catalog.replace_entries({entry("k", "a", ""), entry("k", "b", "")});
    ASSERT_FALSE(duplicate);
    EXPECT_NE(duplicate.error().find("\"k\" is used twice"), std::string::npos);
    EXPECT_FALSE(catalog.replace_entries({entry("", "a", "")}));
    EXPECT_EQ(catalog.stats(), before);
    EXPECT_EQ(keys("artists"), std::vector<std::string>{"a"});
}

// An entry whose key comes from action_key gives back an equal ActionAddress, while a plain key
// gives none. Only the key's fixed leading bytes are compared.
TEST(SearchResult, ActionKeysOpenTheirAddress) {
    actions::ActionAddress const address{"relation/x/main/a#b", "browse"};
    SearchCatalog catalog;
    ASSERT_TRUE(catalog.replace_entries({{action_key(address), "Database", "a#b", "", "a b"},
                                         {"plain-key", "Database", "other", "", ""}}));
    auto page = catalog.query_page("", 10);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->results.size(), 2u);
    EXPECT_EQ(page->results[0].key.substr(0, 8), std::string("\x01"
                                                             "action\x1f"));
    EXPECT_EQ(page->results[0].action_address(), address);
    EXPECT_FALSE(page->results[1].action_address());
}

} // namespace
