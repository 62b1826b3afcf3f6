#pragma once

// Text-protocol values to cells, by the column's wire type code.

#include "engines/result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

struct st_mysql_field;

namespace dbc::mysql {

// How one result column's values become cells, decided once from the field's description.
struct FieldShape {
    unsigned int wire_type = 0;
    // A string or blob type in the binary character set (63): its values are bytes whatever
    // they contain.
    bool binary = false;
    // BIT(M): M, the number of binary digits shown.
    unsigned long bit_width = 0;
    // Numbers and dates/times, whatever their cells: how CSV reads the column's texts.
    ColumnKind kind = ColumnKind::Text;

    static FieldShape of(st_mysql_field const& field);
};

// NULL → Null; a binary column → Bytes; BIT(M) → b'…' with M binary digits; integer types
// (TINY, SHORT, LONG, LONGLONG, INT24, YEAR) → Integer when the text is a signed 64-bit decimal,
// else Text; FLOAT and DOUBLE → Real when the text parses, else Text; every other type → Text
// (invalid UTF-8 repaired with U+FFFD), capped.
Cell value_to_cell(FieldShape const& shape, char const* data, unsigned long length);

// An optional + or -, then one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_int64(std::string_view text);
// Decimal or exponent notation with an optional sign, or an inf, infinity or NaN spelling.
std::optional<double> parse_double(std::string_view text);

} // namespace dbc::mysql
