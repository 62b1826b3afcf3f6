#pragma once

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace doc::utf8 {

// Decodes the scalar value starting at text[pos] and advances pos past it; nothing when
// the bytes there are not a well-formed scalar value.
std::optional<char32_t> next(std::string_view text, std::size_t& pos);

// Number of scalar values in `text`, or nothing when it is not well-formed UTF-8.
std::optional<std::size_t> count(std::string_view text);

void append(std::string& out, char32_t c);

// True for the first byte of an encoded scalar value.
inline bool is_lead(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

} // namespace doc::utf8
