/*
 * Validates, repairs and trims UTF-8 text one code point at a time. valid_sequence classifies a
 * lead byte and checks the bytes that follow, narrowing the second byte's range to reject overlong
 * forms, surrogates and code points above U+10FFFF. decode_at then turns a sequence already
 * validated into its code point. trim_space and leading_space_or_control build on these two, and
 * utf8_lossy copies runs of valid sequences while substituting U+FFFD for each invalid part.
 * is_ascii and is_valid_utf8 scan whole 8-byte words first, because most text is ASCII.
 */
#include "engines/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dbc {

namespace {

// The replacement character U+FFFD as its three UTF-8 bytes; utf8_lossy appends one copy for each
// maximal invalid subpart.
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes there do not
// start one. On 0, *invalid_len receives the length of the maximal invalid subpart (at least 1).
std::size_t valid_sequence(std::string_view text, std::size_t i, std::size_t* invalid_len) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char const lead = byte(i);
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // ASCII is its own one-byte sequence. C0, C1, F5–FF and bare continuation bytes 80–BF fall to
    // the else branch and are invalid with length 1.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        *invalid_len = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the text is invalid, and its k bytes read so far form
        // the subpart. For example, trailing E2 82 gives invalid_len 2.
        if (i + k >= text.size()) {
            *invalid_len = k;
            return 0;
        }
        unsigned char const b = byte(i + k);
        // Only the second byte has the narrowed range.
        unsigned char const min = k == 1 ? lo : 0x80;
        unsigned char const max = k == 1 ? hi : 0xBF;
        // For example, E0 80 fails at k=1 because 80 is below A0, and ED A0 (a surrogate) fails
        // because A0 is above 9F. Both give invalid_len 1, so only the lead byte is replaced.
        if (b < min || b > max) {
            *invalid_len = k;
            return 0;
        }
    }
    return need + 1;
}

// The caller must pass a len returned by valid_sequence. For example, E2 82 AC gives
// (0x2<<12)|(0x02<<6)|0x2C = 0x20AC.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t len) {
    auto byte = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[k]));
    };
    switch (len) {
    case 1:
        return byte(i);
    case 2:
        return ((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    case 3:
        return ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    default:
        return ((byte(i) & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
               ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    }
}

} // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t invalid = 0;
        std::size_t const len = valid_sequence(text, begin, &invalid);
        // An invalid byte stops the front trim, so nothing after it is removed.
        if (len == 0 || !is_unicode_space(decode_at(text, begin, len)))
            break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Find the start of the last character: step back over at most three continuation bytes.
        std::size_t start = end - 1;
        // A UTF-8 sequence is at most four bytes, so the walk back stops after three continuation
        // bytes.
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t invalid = 0;
        std::size_t const len = valid_sequence(text, start, &invalid);
        // Trimming stops unless the bytes from start form exactly one valid sequence reaching end.
        // For example, a trailing C2 A0 decodes to U+00A0 and is removed, but a stray continuation
        // byte is kept.
        if (len != end - start || !is_unicode_space(decode_at(text, start, len)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t leading_space_or_control(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t invalid = 0;
        std::size_t const len = valid_sequence(text, i, &invalid);
        if (len == 0)
            break;
        char32_t const c = decode_at(text, i, len);
        // Control means C0 (below 0x20), DEL (0x7F) and C1 (0x80–0x9F). Invalid UTF-8 stops the
        // count at the byte where it starts.
        bool const control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (!control && !is_unicode_space(c))
            break;
        i += len;
    }
    return i;
}

bool is_ascii(std::string_view bytes) {
    std::size_t i = 0;
    while (i + 8 <= bytes.size()) {
        std::uint64_t chunk = 0;
        // memcpy reads eight bytes with no alignment requirement; the mask tests every byte's high
        // bit at once.
        std::memcpy(&chunk, bytes.data() + i, 8);
        if ((chunk & 0x8080808080808080ULL) != 0)
            return false;
        i += 8;
    }
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i++]) >= 0x80)
            return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    auto const* const end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most values are plain ASCII.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        unsigned char const lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t need;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // A lead byte that needs more continuation bytes than remain makes the whole text invalid.
        if (static_cast<std::size_t>(end - p) <= need)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        // Only the second byte has the narrowed range; later bytes just need the 10xxxxxx pattern.
        for (std::size_t i = 2; i <= need; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += need + 1;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes, std::size_t max_bytes) {
    // Most texts are ASCII: nothing to repair. Only the first max_bytes + 1 bytes matter.
    std::size_t const limit =
        max_bytes >= bytes.size() ? bytes.size() : std::min(bytes.size(), max_bytes + 1);
    if (is_ascii(bytes.substr(0, limit)))
        return std::string(bytes.substr(0, limit));

    std::string out;
    std::size_t i = 0;
    // The output may overrun max_bytes by up to one sequence or one replacement. For example, with
    // max_bytes 4, "ab\xFFcd" yields "ab" plus U+FFFD, five bytes, and then the loop stops.
    while (i < bytes.size() && out.size() <= max_bytes) {
        // Copy the longest run of valid sequences in one append, then replace what stopped it.
        std::size_t run = i;
        // The subpart length is reset here, so a run that ends because of the limit or the end of
        // the text adds no replacement.
        std::size_t invalid = 0;
        while (run < bytes.size() && out.size() + (run - i) <= max_bytes) {
            std::size_t const len = valid_sequence(bytes, run, &invalid);
            if (len == 0)
                break;
            run += len;
        }
        out.append(bytes.substr(i, run - i));
        i = run;
        if (invalid != 0) {
            out.append(k_replacement);
            i += invalid;
        }
    }
    return out;
}

} // namespace dbc
