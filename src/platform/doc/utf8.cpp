/*
 * Counts and encodes scalar values; count leans on the header's strict next() for every non-ASCII
 * byte.
 */
#include "platform/doc/utf8.hpp"

namespace doc::utf8 {

std::optional<std::size_t> count(std::string_view text) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // ASCII bytes skip the decoder; any other byte goes through next(), and one malformed
        // sequence makes the whole count nothing.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else if (!next(text, pos)) {
            return std::nullopt;
        }
        ++n;
    }
    return n;
}

void append(std::string& out, char32_t c) {
    // Shortest form by range, e.g. U+00E9: 0xC0 | (0xE9 >> 6) gives C3 and 0x80 | (0xE9 & 0x3F)
    // gives A9.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace doc::utf8
