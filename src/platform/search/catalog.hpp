#pragma once

// The search catalog: entries published by the application (title, subtitle, search
// text, and a key naming what the entry opens), indexed by normalised tokens and
// trigrams, answered in ranked pages.
//
// Ranking: every word of the query must match the entry's title or search text, as the
// whole word (best), as the start of a word, or by shared trigrams (a typo or an inner
// part of a word). Words matched in the title count a little more. Equal scores keep the
// order in which the entries were given.
//
// Not synchronised: the owner guards it (the application keeps it behind a
// reader-writer lock); const members may run concurrently.

#include "platform/actions/spec.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace search {

// The key prefix of entries that open an action: U+0001, "action", U+001F, then the
// encoded action address.
inline constexpr std::string_view k_action_key_prefix = "\x01"
                                                        "action\x1f";

// The key of an entry that opens `address`.
std::string action_key(actions::ActionAddress const& address);

struct SearchEntry {
    std::string key; // unique within a catalog
    std::string provider;
    std::string title;
    std::string subtitle;
    std::string search_text;

    friend bool operator==(SearchEntry const&, SearchEntry const&) = default;
};

struct SearchResult {
    std::string key;
    std::string provider;
    std::string title;
    std::string subtitle;
    double score = 0;

    // The action the entry opens, when its key is an action key.
    std::optional<actions::ActionAddress> action_address() const;
};

// Where a page ended. Valid only for the catalog contents it was made for (generation)
// and the same query.
struct SearchCursor {
    std::uint64_t generation = 0;
    std::string query; // normalised
    std::size_t offset = 0;

    // "<generation>:<offset>:<query>" and back.
    std::string encode() const;
    static std::optional<SearchCursor> decode(std::string_view text);

    friend bool operator==(SearchCursor const&, SearchCursor const&) = default;
};

struct SearchPage {
    std::vector<SearchResult> results;
    std::optional<SearchCursor> next; // present when more results follow
    std::size_t total = 0;            // matches of the whole query
};

struct SearchStats {
    std::size_t entries = 0;
    std::size_t tokens = 0; // distinct
    std::size_t grams = 0;  // distinct
    std::uint64_t generation = 0;

    friend bool operator==(SearchStats const&, SearchStats const&) = default;
};

class SearchCatalog {
public:
    static constexpr std::size_t k_max_entries = 200'000;
    static constexpr std::size_t k_max_page = 500;

    // Replaces every entry. Refused, leaving the catalog as it was, for an empty or
    // repeated key or more than k_max_entries entries. A replacement that changes the
    // entries starts a new generation, which makes older cursors stale; the same entries
    // again change nothing.
    std::expected<void, std::string> replace_entries(std::vector<SearchEntry> entries);
    // Takes every entry of `built`, a catalog filled by replace_entries elsewhere (on another
    // thread), as one replacement: a new generation after this one's, so older cursors turn
    // stale. `built` is left holding the entries replaced, to be destroyed where it suits.
    void adopt(SearchCatalog&& built);

    // One page of at most `limit` (1…k_max_page) results, after `cursor` when given. A
    // cursor of another generation or query is refused.
    std::expected<SearchPage, std::string>
    query_page(std::string_view query, std::size_t limit,
               std::optional<SearchCursor> const& cursor = std::nullopt) const;

    SearchStats stats() const;
    bool cursor_is_current(SearchCursor const& cursor) const;

private:
    struct Indexed {
        SearchEntry entry;
        std::vector<std::string> title_tokens; // sorted
    };
    using Postings = std::vector<std::uint32_t>; // entry indexes, ascending

    void score_word(std::string_view word, std::vector<double>& scores) const;

    std::vector<Indexed> m_entries;
    std::map<std::string, Postings, std::less<>> m_tokens;
    std::unordered_map<std::string, Postings> m_grams;
    std::uint64_t m_generation = 0;
};

} // namespace search
