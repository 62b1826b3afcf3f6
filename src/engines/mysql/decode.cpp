/*
 * Converts text-protocol field values into cells. FieldShape::of reads a result column's
 * description once: its wire type, whether it is a string type in the binary character set, its
 * BIT width and its ColumnKind. value_to_cell then applies that shape to each value in order:
 * NULL, bytes, bit literal, integer, real, and otherwise capped UTF-8 text. parse_int64 and
 * parse_double accept one leading '+' on top of what std::from_chars takes.
 */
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

// The character set number of binary strings; numbers and temporal types report it as well.
constexpr unsigned int k_binary_charset = 63;

bool is_string_type(unsigned int wire_type) {
    switch (wire_type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
        return true;
    default:
        return false;
    }
}

// YEAR is matched by the temporal cases first, so its kind is Temporal even though value_to_cell
// parses its values as integers; is_integer_type is only consulted in the default branch.
ColumnKind kind_of(unsigned int wire_type) {
    switch (wire_type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return ColumnKind::Number;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
    case MYSQL_TYPE_YEAR:
        return ColumnKind::Temporal;
    default:
        return is_integer_type(wire_type) ? ColumnKind::Number : ColumnKind::Text;
    }
}

// BIT values arrive as big-endian bytes; shown as the literal that writes them, b'0101', with
// `width` digits (every bit of the bytes when the width is unknown).
std::string bit_text(std::string_view bytes, unsigned long width) {
    // Example: one byte 0x05 with width 3 gives digits 3, and i runs 2, 1, 0 over bits 1, 0, 1,
    // giving b'101'. Width 0 shows all 8 bits, b'00000101'.
    std::size_t const available = bytes.size() * 8;
    std::size_t const digits = width == 0 || width > available ? available : width;
    std::string out = "b'";
    // Three extra characters: the opening b' and the closing quote.
    out.reserve(digits + 3);
    for (std::size_t i = digits; i-- > 0;) {
        // i / 8 counts bytes from the end because the last byte holds the lowest bits. With two
        // bytes, i = 9 reads bit 1 of the first byte.
        auto const byte = static_cast<unsigned char>(bytes[bytes.size() - 1 - i / 8]);
        out += (byte >> (i % 8)) & 1 ? '1' : '0';
    }
    out += '\'';
    return out;
}

std::string_view without_plus(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return text;
}

} // namespace

std::optional<std::int64_t> parse_int64(std::string_view text) {
    // "+-5" is rejected because stripping the '+' leaves a '-'. "-5" passes to from_chars. "+"
    // alone or "" leaves nothing and is rejected.
    std::string_view const digits = without_plus(text);
    // from_chars takes a leading '-' itself; after a '+' only digits may follow.
    if (digits.empty() || (digits.size() < text.size() && digits.front() == '-'))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing characters such as "12a", and values outside the 64-bit range, give nothing instead
    // of a partial number.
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

FieldShape FieldShape::of(MYSQL_FIELD const& field) {
    FieldShape shape;
    shape.wire_type = field.type;
    // Numbers and temporal types also report charset 63, so the string-type check keeps them from
    // being treated as bytes.
    shape.binary = is_string_type(field.type) && field.charsetnr == k_binary_charset;
    if (field.type == MYSQL_TYPE_BIT)
        shape.bit_width = field.length;
    shape.kind = kind_of(field.type);
    return shape;
}

Cell value_to_cell(FieldShape const& shape, char const* data, unsigned long length) {
    // A null pointer is SQL NULL. An empty value still has a non-null pointer with length 0.
    if (!data)
        return CellNull{};
    std::string_view const bytes(data, length);
    if (shape.binary)
        return CellBytes{length};
    if (shape.wire_type == MYSQL_TYPE_BIT)
        return bit_text(bytes, shape.bit_width);
    if (is_integer_type(shape.wire_type)) {
        // A value that does not fit, such as an unsigned BIGINT above 9223372036854775807, falls
        // through to text.
        if (auto value = parse_int64(bytes))
            return *value;
    } else if (is_float_type(shape.wire_type)) {
        if (auto value = parse_double(bytes))
            return *value;
    }
    // The cap keeps at most MaxCellText bytes, so a longer value is read only that far.
    return cap_text(utf8_lossy(bytes, MaxCellText));
}

} // namespace dbc::mysql
