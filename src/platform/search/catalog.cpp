/*
 * Keeps an in-memory search index over entries and serves ranked, paged results. replace_entries
 * checks the keys, then rebuilds two inverted indexes: normalized tokens and trigrams, each mapped
 * to lists of entry positions. It then raises the generation, unless the new list equals the old
 * one. query_page scores each query word through score_word, keeps only entries that every word
 * matched, and sorts them by score before cutting a page. Its cursor carries the generation,
 * offset and normalized query, so a cursor made before a rebuild or for another query is refused.
 */
#include "platform/search/catalog.hpp"

#include "platform/search/normalize.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <set>

namespace search {

namespace {

// Per-word scores: an exact token beats a prefix, which beats a trigram share of at most 1. A
// title word starting with the query word adds the bonus on top.
constexpr double k_exact = 3.0;
constexpr double k_prefix = 2.0;
constexpr double k_title_bonus = 0.5;
// Share of a query word's trigrams an entry must hold to match by trigrams.
constexpr double k_gram_threshold = 0.6;

// Entries are indexed in rising order, so checking the last element keeps each list sorted and
// free of duplicates.
void add_posting(std::vector<std::uint32_t>& postings, std::uint32_t index) {
    if (postings.empty() || postings.back() != index)
        postings.push_back(index);
}

// In sorted words, the first word not less than prefix is the only candidate that can start with
// it.
bool has_prefix_word(std::vector<std::string> const& sorted_words, std::string_view prefix) {
    auto it = std::lower_bound(sorted_words.begin(), sorted_words.end(), prefix);
    return it != sorted_words.end() && std::string_view(*it).starts_with(prefix);
}

// Accepts only a whole unsigned decimal. Empty text, a sign, trailing characters or overflow give
// nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string action_key(actions::ActionAddress const& address) {
    return std::string(k_action_key_prefix) + address.encode();
}

std::optional<actions::ActionAddress> SearchResult::action_address() const {
    std::string_view text = key;
    if (!text.starts_with(k_action_key_prefix))
        return std::nullopt;
    text.remove_prefix(k_action_key_prefix.size());
    return actions::ActionAddress::decode(text);
}

std::string SearchCursor::encode() const {
    // The query goes last because it may contain colons. decode splits only at the first two, so
    // "4:20:a:b" gives generation 4, offset 20 and query "a:b".
    return fmt::format("{}:{}:{}", generation, offset, query);
}

std::optional<SearchCursor> SearchCursor::decode(std::string_view text) {
    auto const first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    auto const second = text.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto generation = parse_number(text.substr(0, first));
    auto offset = parse_number(text.substr(first + 1, second - first - 1));
    if (!generation || !offset)
        return std::nullopt;
    return SearchCursor{*generation, std::string(text.substr(second + 1)),
                        static_cast<std::size_t>(*offset)};
}

std::expected<void, std::string> SearchCatalog::replace_entries(std::vector<SearchEntry> entries) {
    if (entries.size() > k_max_entries)
        return std::unexpected(
            fmt::format("too many search entries ({}, at most {})", entries.size(), k_max_entries));
    // The views point into entries, which this loop does not change.
    std::set<std::string_view> keys;
    for (auto const& entry : entries) {
        if (entry.key.empty())
            return std::unexpected(
                fmt::format("the search entry \"{}\" has an empty key", entry.title));
        if (!keys.insert(entry.key).second)
            return std::unexpected(fmt::format("the search key \"{}\" is used twice", entry.key));
    }

    // The application republishes after every change of its inputs (a keystroke changes
    // the document heads); unchanged entries keep the index and its cursors.
    if (entries.size() == m_entries.size() &&
        std::equal(entries.begin(), entries.end(), m_entries.begin(),
                   [](SearchEntry const& a, Indexed const& b) { return a == b.entry; }))
        return {};

    std::vector<Indexed> indexed;
    indexed.reserve(entries.size());
    std::map<std::string, Postings, std::less<>> tokens;
    std::unordered_map<std::string, Postings> grams;
    // i is the entry's position in the list; postings receive it in rising order, as add_posting
    // requires.
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        auto& entry = entries[i];
        // Title and search text are indexed together. The space keeps the last title word and the
        // first search word apart.
        auto const text = normalize_search_text(entry.title + " " + entry.search_text);
        for (auto& token : tokens_of_normalized(text))
            add_posting(tokens[std::move(token)], i);
        for (auto& gram : grams_of_normalized(text))
            add_posting(grams[std::move(gram)], i);
        auto title_tokens = index_tokens(entry.title);
        // Sorted for the binary search in has_prefix_word.
        std::sort(title_tokens.begin(), title_tokens.end());
        indexed.push_back({std::move(entry), std::move(title_tokens)});
    }
    // Members are replaced only after everything is built, so a list rejected above leaves the old
    // index intact.
    m_entries = std::move(indexed);
    m_tokens = std::move(tokens);
    m_grams = std::move(grams);
    // A new generation makes every outstanding cursor fail in query_page.
    ++m_generation;
    return {};
}

void SearchCatalog::adopt(SearchCatalog&& built) {
    // built receives the old index and the old generation, and this catalog takes one higher.
    // Cursors made before the swap therefore no longer match.
    std::uint64_t const next = m_generation + 1;
    std::swap(m_entries, built.m_entries);
    std::swap(m_tokens, built.m_tokens);
    std::swap(m_grams, built.m_grams);
    built.m_generation = m_generation;
    m_generation = next;
}

// Adds the best score of `word` to every entry still matching; an entry it does not
// match gets -1 and stays out.
void SearchCatalog::score_word(std::string_view word, std::vector<double>& scores) const {
    // The word's best score per entry; 0 means no match.
    std::vector<double> best(m_entries.size(), 0.0);
    if (auto it = m_tokens.find(word); it != m_tokens.end()) {
        for (auto index : it->second)
            best[index] = k_exact;
    }
    // Walks every token that starts with word. The exact token is among them but keeps its higher
    // score through max.
    for (auto it = m_tokens.lower_bound(word);
         it != m_tokens.end() && std::string_view(it->first).starts_with(word); ++it) {
        for (auto index : it->second)
            best[index] = std::max(best[index], k_prefix);
    }
    auto const word_grams = index_grams(word);
    // Example: a word whose 5 trigrams appear 3 times in an entry has a share of 0.6, which passes
    // and scores 0.6.
    if (word.size() >= 3) {
        std::vector<std::uint32_t> hits(m_entries.size(), 0);
        for (auto const& gram : word_grams) {
            if (auto it = m_grams.find(gram); it != m_grams.end()) {
                for (auto index : it->second)
                    ++hits[index];
            }
        }
        for (std::size_t i = 0; i < hits.size(); ++i) {
            double const share = static_cast<double>(hits[i]) / word_grams.size();
            if (share >= k_gram_threshold)
                best[i] = std::max(best[i], share);
        }
    }
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] < 0)
            continue;
        // An entry that no form of this word matched drops out for the whole query; later words
        // skip it.
        if (best[i] <= 0) {
            scores[i] = -1;
            continue;
        }
        scores[i] += best[i];
        if (has_prefix_word(m_entries[i].title_tokens, word))
            scores[i] += k_title_bonus;
    }
}

std::expected<SearchPage, std::string>
SearchCatalog::query_page(std::string_view query, std::size_t limit,
                          std::optional<SearchCursor> const& cursor) const {
    if (limit == 0 || limit > k_max_page)
        return std::unexpected(
            fmt::format("a search page holds 1 to {} results, not {}", k_max_page, limit));
    auto const normalized = normalize_search_text(query);
    std::size_t offset = 0;
    if (cursor) {
        // Cursors compare normalized queries, so differences that normalization removes keep a
        // cursor valid.
        if (cursor->generation != m_generation || cursor->query != normalized)
            return std::unexpected(std::string("the search cursor is no longer current"));
        offset = cursor->offset;
    }

    std::vector<double> scores(m_entries.size(), 0.0);
    // A query with no words leaves every score at 0, so every entry matches.
    for (auto const& word : index_tokens(normalized))
        score_word(word, scores);

    std::vector<std::uint32_t> matches;
    for (std::uint32_t i = 0; i < scores.size(); ++i) {
        if (scores[i] >= 0)
            matches.push_back(i);
    }
    // The stable sort keeps index order among equal scores, so pages within one generation fit
    // together.
    std::stable_sort(matches.begin(), matches.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return scores[a] > scores[b]; });

    SearchPage page;
    page.total = matches.size();
    auto const end = std::min(matches.size(), offset + limit);
    // An offset past the end gives an empty page that still reports the full total.
    for (std::size_t k = std::min(offset, matches.size()); k < end; ++k) {
        auto const& entry = m_entries[matches[k]].entry;
        page.results.push_back(
            {entry.key, entry.provider, entry.title, entry.subtitle, scores[matches[k]]});
    }
    // Example: 25 matches, offset 20 and limit 10 give end 25 and no next cursor.
    if (end < matches.size())
        page.next = SearchCursor{m_generation, normalized, end};
    return page;
}

SearchStats SearchCatalog::stats() const {
    return {m_entries.size(), m_tokens.size(), m_grams.size(), m_generation};
}

bool SearchCatalog::cursor_is_current(SearchCursor const& cursor) const {
    // Only the generation is compared; query_page also checks the query.
    return cursor.generation == m_generation;
}

} // namespace search
