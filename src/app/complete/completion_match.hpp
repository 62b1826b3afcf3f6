#pragma once

// How well a candidate name fits what was typed: a prefix of the whole name first, then the
// starts of its words in order ("oi" and "orit" fit order_items), then the typed letters in
// order anywhere ("odit" fits order_items). Case is ignored for ASCII letters; other bytes
// compare as they are.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbc::complete {

enum class MatchTier : std::uint8_t { Prefix = 0, WordStarts = 1, Fuzzy = 2 };

// ASCII lower case; other bytes unchanged.
std::string fold(std::string_view text);
char fold_char(char c);

// The tier at which `folded_query` fits `folded_name` (both already folded), or nothing. An
// empty query fits everything as a prefix.
std::optional<MatchTier> match_tier(std::string_view folded_name, std::string_view folded_query);

// Where a word starts in a name: its first byte, and a byte after '_', '$', ' ', '-', '.', or a
// digit after a letter; an upper-case letter after a lower-case one (in the unfolded name).
bool starts_word(std::string_view name, std::size_t at);

} // namespace dbc::complete
