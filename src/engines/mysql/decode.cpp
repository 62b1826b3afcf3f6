#include "engines/mysql/decode.hpp"

#include "engines/text.hpp"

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
