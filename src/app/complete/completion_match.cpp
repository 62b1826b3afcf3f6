#include "app/complete/completion_match.hpp"

#include <vector>

namespace dbc::complete {

namespace {

bool is_separator(char c) {
    return c == '_' || c == '$' || c == ' ' || c == '-' || c == '.';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Word starts are taken on the folded name, which keeps separators and digits where they were;
// case changes are not visible there, so a folded name only splits at separators and digits.
bool word_start_folded(std::string_view name, std::size_t at) {
    if (at == 0)
        return true;
    char const before = name[at - 1];
    char const here = name[at];
    if (is_separator(here))
        return false;
    if (is_separator(before))
        return true;
    return is_digit(here) && !is_digit(before);
}

// The query matched against successive word starts: each word may take a non-empty prefix of
// what is left of the query, or be skipped; "orit" finds or|it in order_items and "oi" finds
// o|i. `reach[p]` says the first p bytes of the query are placed by the words seen so far; one
// pass over the words, so a long name of repeated letters costs words × query², never more.
bool words_fit(std::string_view name, std::string_view query) {
    std::vector<char> reach(query.size() + 1, 0);
    reach[0] = 1;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (!word_start_folded(name, at))
            continue;
        for (std::size_t p = query.size(); p-- > 0;) {
            if (!reach[p])
                continue;
            for (std::size_t k = 0; p + k < query.size() && at + k < name.size() &&
                                    !is_separator(name[at + k]) && name[at + k] == query[p + k];
                 ++k) {
                if (k > 0 && word_start_folded(name, at + k))
                    break;
                reach[p + k + 1] = 1;
            }
        }
        if (reach[query.size()])
            return true;
    }
    return reach[query.size()] != 0;
}

} // namespace

char fold_char(char c) {
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = fold_char(c);
    return out;
}

bool starts_word(std::string_view name, std::size_t at) {
    if (at >= name.size())
        return false;
    if (word_start_folded(name, at))
        return true;
    return is_upper(name[at]) && is_lower(name[at - 1]);
}

std::optional<MatchTier> match_tier(std::string_view folded_name, std::string_view folded_query) {
    if (folded_name.starts_with(folded_query))
        return MatchTier::Prefix;
    if (folded_query.size() > folded_name.size())
        return std::nullopt;
    // The cheap test first: every typed byte in order.
    std::size_t at = 0;
    for (char const c : folded_query) {
        at = folded_name.find(c, at);
        if (at == std::string_view::npos)
            return std::nullopt;
        ++at;
    }
    if (words_fit(folded_name, folded_query))
        return MatchTier::WordStarts;
    return MatchTier::Fuzzy;
}

} // namespace dbc::complete
