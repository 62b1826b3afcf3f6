/*
 * Turns arbitrary UTF-8 into the normalised form used for both indexing and querying. Each code
 * point is decoded and then either dropped, turned into a separator, folded to ASCII through
 * k_folds, or lower-cased and appended. Separators collapse to one space as they are written, and
 * the single trailing space is trimmed at the end, so words() can split on single spaces. Tokens
 * and grams are both drawn from that normalised text. Grams count characters, not bytes, so a
 * multi-byte letter stays whole inside a trigram.
 */
#include "platform/search/normalize.hpp"

#include "platform/doc/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

namespace search {

namespace {

constexpr char32_t k_separator = U' ';
constexpr char32_t k_drop = 0xFFFFFFFF;

struct FoldRange {
    char32_t first;
    char32_t last;
    // A null ascii marks the two signs inside the folded span, × and ÷, which split words instead
    // of folding.
    char const* ascii; // nullptr: a separator
};

// Latin-1 Supplement letters, Latin Extended-A and the comma-below letters of Extended-B.
constexpr FoldRange k_folds[] = {
    {0x00C0, 0x00C5, "a"},  {0x00C6, 0x00C6, "ae"},    {0x00C7, 0x00C7, "c"},
    {0x00C8, 0x00CB, "e"},  {0x00CC, 0x00CF, "i"},     {0x00D0, 0x00D0, "d"},
    {0x00D1, 0x00D1, "n"},  {0x00D2, 0x00D6, "o"},     {0x00D7, 0x00D7, nullptr},
    {0x00D8, 0x00D8, "o"},  {0x00D9, 0x00DC, "u"},     {0x00DD, 0x00DD, "y"},
    {0x00DE, 0x00DE, "th"}, {0x00DF, 0x00DF, "ss"},    {0x00E0, 0x00E5, "a"},
    {0x00E6, 0x00E6, "ae"}, {0x00E7, 0x00E7, "c"},     {0x00E8, 0x00EB, "e"},
    {0x00EC, 0x00EF, "i"},  {0x00F0, 0x00F0, "d"},     {0x00F1, 0x00F1, "n"},
    {0x00F2, 0x00F6, "o"},  {0x00F7, 0x00F7, nullptr}, {0x00F8, 0x00F8, "o"},
    {0x00F9, 0x00FC, "u"},  {0x00FD, 0x00FD, "y"},     {0x00FE, 0x00FE, "th"},
    {0x00FF, 0x00FF, "y"},  {0x0100, 0x0105, "a"},     {0x0106, 0x010D, "c"},
    {0x010E, 0x0111, "d"},  {0x0112, 0x011B, "e"},     {0x011C, 0x0123, "g"},
    {0x0124, 0x0127, "h"},  {0x0128, 0x0131, "i"},     {0x0132, 0x0133, "ij"},
    {0x0134, 0x0135, "j"},  {0x0136, 0x0138, "k"},     {0x0139, 0x0142, "l"},
    {0x0143, 0x014B, "n"},  {0x014C, 0x0151, "o"},     {0x0152, 0x0153, "oe"},
    {0x0154, 0x0159, "r"},  {0x015A, 0x0161, "s"},     {0x0162, 0x0167, "t"},
    {0x0168, 0x0173, "u"},  {0x0174, 0x0175, "w"},     {0x0176, 0x0178, "y"},
    {0x0179, 0x017E, "z"},  {0x017F, 0x017F, "s"},     {0x0218, 0x0219, "s"},
    {0x021A, 0x021B, "t"},
};

// Decodes one UTF-8 sequence at text[i]; advances i. Invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    if (auto const c = doc::utf8::next(text, i))
        return *c;
    // When decoding yields nothing, one byte is skipped. U+FFFD counts as a separator in
    // is_separator, so a bad byte splits words.
    ++i;
    return 0xFFFD;
}

bool is_separator(char32_t c) {
    // Every ASCII character except a letter or digit separates words, spaces and controls
    // included.
    if (c < 0x80)
        return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    return (c >= 0x0080 && c <= 0x00BF) || // Latin-1 controls, symbols, "·"
           (c >= 0x2000 && c <= 0x206F) || // general punctuation
           (c >= 0x2190 && c <= 0x21FF) || // arrows
           (c >= 0x3000 && c <= 0x3003) || c == 0xFEFF || c == 0xFFFD;
}

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    // Adding 32 reaches the small letter, so U+0391 becomes U+03B1. U+03A2 is left out of the
    // range.
    if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) // Greek capitals
        return c + 32;
    if (c >= 0x0410 && c <= 0x042F) // Cyrillic capitals А…Я
        return c + 32;
    // This block lies 80 below its small letters, so U+0400 becomes U+0450.
    if (c >= 0x0400 && c <= 0x040F) // Cyrillic capitals Ѐ…Џ
        return c + 80;
    return c;
}

// Appends the folded form of `c` to `out`; separators become one space.
void fold_into(std::string& out, char32_t c) {
    auto separate = [&] {
        // No space is written at the start or after another space, so a run of separators gives a
        // single space.
        if (!out.empty() && out.back() != ' ')
            out.push_back(' ');
    };
    // Combining marks vanish without separating, so e followed by U+0301 gives just e.
    if (c >= 0x0300 && c <= 0x036F)
        return; // combining marks
    if (is_separator(c)) {
        separate();
        return;
    }
    // A cheap bounds test runs before the table scan. A code point in this span that no range
    // covers, such as U+0200, falls through and is kept as it is.
    if (c >= 0x00C0 && c <= 0x021B) {
        for (auto const& range : k_folds) {
            if (c < range.first || c > range.last)
                continue;
            if (range.ascii == nullptr)
                separate();
            else
                out += range.ascii;
            return;
        }
    }
    doc::utf8::append(out, lower(c));
}

// The words of a normalised text.
std::vector<std::string_view> words(std::string_view normalized) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < normalized.size()) {
        auto end = normalized.find(' ', start);
        if (end == std::string_view::npos)
            end = normalized.size();
        // Empty pieces are skipped, so a leading or doubled space gives no empty word.
        if (end > start)
            out.push_back(normalized.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

std::string normalize_search_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        fold_into(out, next_code_point(text, i));
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::vector<std::string> index_tokens(std::string_view text) {
    return tokens_of_normalized(normalize_search_text(text));
}

std::vector<std::string> index_grams(std::string_view text) {
    return grams_of_normalized(normalize_search_text(text));
}

std::vector<std::string> tokens_of_normalized(std::string_view normalized) {
    std::vector<std::string> out;
    // The views point into `normalized`, which outlives the loop. The set only tests for repeats
    // while out keeps first-seen order, so "a b a" gives a, b.
    std::set<std::string_view> seen;
    for (auto word : words(normalized)) {
        if (seen.insert(word).second)
            out.emplace_back(word);
    }
    return out;
}

std::vector<std::string> grams_of_normalized(std::string_view normalized) {
    std::vector<std::string> grams;
    for (auto word : words(normalized)) {
        // Byte offsets of the word's characters.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < word.size();) {
            // Records the byte offset where each character starts, so a trigram can be cut as
            // three whole code points.
            starts.push_back(i);
            (void)next_code_point(word, i);
        }
        starts.push_back(word.size());
        // For example, "cafe" has 4 characters and gives "caf" and "afe", while "ab" has fewer
        // than 3 and is kept whole.
        std::size_t const characters = starts.size() - 1;
        if (characters < 3) {
            grams.emplace_back(word);
            continue;
        }
        for (std::size_t k = 0; k + 3 <= characters; ++k)
            grams.emplace_back(word.substr(starts[k], starts[k + 3] - starts[k]));
    }
    // Sorting and then removing duplicates across all words makes a trigram shared by two words
    // appear once.
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

} // namespace search
