#include "engines/mysql/decode.hpp"

#include <mysql.h>

#include <charconv>
#include <cstring>
#include <string>

namespace dbc::mysql {

namespace {

bool is_integer_type(unsigned int wire_type) {
    switch (wire_type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool is_float_type(unsigned int wire_type) {
    return wire_type == MYSQL_TYPE_FLOAT || wire_type == MYSQL_TYPE_DOUBLE;
}

std::string_view without_plus(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return text;
}

} // namespace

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
        if (static_cast<std::size_t>(end - p) <= need)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i <= need; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += need + 1;
    }
    return true;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
    std::string_view const digits = without_plus(text);
    // from_chars takes a leading '-' itself; after a '+' only digits may follow.
    if (digits.empty() || (digits.size() < text.size() && digits.front() == '-'))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<double> parse_double(std::string_view text) {
    std::string_view const number = without_plus(text);
    if (number.empty() || (number.size() < text.size() && number.front() == '-'))
        return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

Cell value_to_cell(unsigned int wire_type, char const* data, unsigned long length) {
    if (!data)
        return CellNull{};
    std::string_view const bytes(data, length);
    if (!is_valid_utf8(bytes))
        return CellBytes{length};
    if (is_integer_type(wire_type)) {
        if (auto value = parse_int64(bytes))
            return *value;
    } else if (is_float_type(wire_type)) {
        if (auto value = parse_double(bytes))
            return *value;
    }
    // The cap keeps at most MaxCellText bytes, so a longer value is copied only that far.
    return cap_text(std::string(bytes.substr(0, MaxCellText + 1)));
}

} // namespace dbc::mysql
