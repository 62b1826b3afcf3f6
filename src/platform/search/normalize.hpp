#pragma once

// Search text normalisation: case and accents folded, punctuation turned into spaces.
//
//   "Café · Ünïcode_Table" → "cafe unicode table"
//
// Latin letters with diacritics fold to their base letters (ß → ss, æ → ae, œ → oe,
// þ → th, ł → l, ø → o); combining marks are dropped; ASCII, Greek and Cyrillic capitals
// are lower-cased; ASCII punctuation, Latin-1 symbols and general punctuation separate
// words; any other character is kept as it is. Invalid UTF-8 bytes separate words.

#include <string>
#include <string_view>
#include <vector>

namespace search {

// Lower-case words separated by single spaces, without leading or trailing space.
// Normalising a normalised text gives it back unchanged.
std::string normalize_search_text(std::string_view text);

// The distinct words of the normalised text, in order of first appearance.
std::vector<std::string> index_tokens(std::string_view text);

// The distinct trigrams (three consecutive characters) of every word of the normalised
// text, sorted; a word shorter than three characters is its own gram.
std::vector<std::string> index_grams(std::string_view text);

// The same for a text that is already normalised (skips normalising it again).
std::vector<std::string> tokens_of_normalized(std::string_view normalized);
std::vector<std::string> grams_of_normalized(std::string_view normalized);

} // namespace search
