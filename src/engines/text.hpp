#pragma once

// Character-level text helpers shared by the engines: Unicode white space and UTF-8 repair.

#include <cstddef>
#include <string>
#include <string_view>

namespace dbc {

// True for the code points with the Unicode White_Space property.
bool is_unicode_space(char32_t code_point);

// The text without leading and trailing Unicode white space. Invalid UTF-8 is never trimmed.
std::string_view trim_space(std::string_view text);

// Bytes taken by the leading code points that are white space or control characters (C0, DEL,
// C1).
std::size_t leading_space_or_control(std::string_view text);

// True when every byte is ASCII (below 0x80).
bool is_ascii(std::string_view bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The bytes decoded as UTF-8 with every invalid sequence (each maximal invalid subpart)
// replaced by U+FFFD. Decoding stops once the output holds more than max_bytes bytes, which is
// enough for cap_text to give the same answer as on the whole text.
std::string utf8_lossy(std::string_view bytes, std::size_t max_bytes = std::string::npos);

} // namespace dbc
