#pragma once

// Text-protocol values to cells, by the column's wire type code.

#include "engines/result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace dbc::mysql {

// NULL → Null; bytes that are not UTF-8 → Bytes; integer types (TINY, SHORT, LONG, LONGLONG,
// INT24, YEAR) → Integer when the text is a signed 64-bit decimal, else Text; FLOAT and DOUBLE
// → Real when the text parses, else Text; every other type → Text, capped.
Cell value_to_cell(unsigned int wire_type, char const* data, unsigned long length);

// An optional + or -, then one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_int64(std::string_view text);
// Decimal or exponent notation with an optional sign, or an inf, infinity or NaN spelling.
std::optional<double> parse_double(std::string_view text);

} // namespace dbc::mysql
