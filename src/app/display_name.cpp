#include "app/display_name.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace dbc {

namespace {

// Added only after escaping; inside a name these same two code points fall in U+2066–U+2069 and
// are escaped.
constexpr std::string_view k_first_strong_isolate = "\u2068";
constexpr std::string_view k_pop_directional_isolate = "\u2069";

bool is_disguising(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The blocks of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan,
// Mandaic and their presentation forms, and the historic ones above U+10800).
bool is_right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

// The well-formed UTF-8 sequence at `at`, or nothing.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
    // Callers only pass at < text.size(), so the lead byte always exists.
    auto const byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t const lead = byte(at);
    if (lead < 0x80)
        return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // The lead byte gives the length: 110xxxxx for two bytes, 1110xxxx for three, 11110xxx for
    // four; a continuation byte or 0xF8 and above cannot start a sequence.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is malformed.
    if (at + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        // For E2 80 AE: code starts at 0x2, becomes 0x80, then (0x80 << 6) | 0x2E = 0x202E.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
    // surrogates.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return Decoded{code, length};
}

} // namespace

std::string visible_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t at = 0;
    while (at < name.size()) {
        auto const decoded = decode_at(name, at);
        // A malformed byte is copied alone and decoding restarts at the next byte, so one bad byte
        // cannot swallow the valid characters after it.
        if (!decoded) {
            out.push_back(name[at]);
            ++at;
            continue;
        }
        if (is_disguising(decoded->code))
            out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(decoded->code));
        else
            out.append(name.substr(at, decoded->length));
        at += decoded->length;
    }
    return out;
}

std::string isolated_name(std::string_view name) {
    std::string visible = visible_name(name);
    bool right_to_left = false;
    // Stops at the first right-to-left code point; a malformed byte advances the scan by one.
    for (std::size_t at = 0; at < visible.size() && !right_to_left;) {
        auto const decoded = decode_at(visible, at);
        right_to_left = decoded && is_right_to_left(decoded->code);
        at += decoded ? decoded->length : 1;
    }
    if (!right_to_left)
        return visible;
    return fmt::format("{}{}{}", k_first_strong_isolate, visible, k_pop_directional_isolate);
}

} // namespace dbc
