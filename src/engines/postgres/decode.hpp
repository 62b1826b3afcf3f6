#pragma once

// Turning PostgreSQL's binary wire values into display cells. Every reader checks lengths and
// offsets before it touches a byte; a value that does not fit its type is a decoding failure
// whose text names what was wrong.

#include "engines/postgres/types.hpp"
#include "engines/result.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dbc::postgres {

// The exact decimal text of a binary numeric value.
struct PgNumeric {
    std::string text;
    static std::expected<PgNumeric, std::string> decode(std::string_view bytes);
};

// The display text of a binary array value of `type`, whose element type is `element` (null
// when the element type is unknown). Never longer than MaxCellText bytes.
struct PgArray {
    std::string text;
    static std::expected<PgArray, std::string> decode(PgType const& type, PgType const* element,
                                                      std::string_view bytes);
};

// The array display limits.
inline constexpr std::int32_t MaxArrayElements = 100'000;
inline constexpr std::size_t MaxArrayText = 16'368;

// "_int4" reads "int4[]"; other names stay as they are.
std::string array_label(std::string_view type_name);

// Days since 2000-01-01 as "2024-01-02" (signed years of at least four digits outside 0…9999).
std::expected<std::string, std::string> date_text(std::int64_t days);
// Microseconds since midnight as "12:00:00", "12:00:00.500" or "12:00:00.000001".
std::expected<std::string, std::string> time_text(std::int64_t micros);
// Microseconds since 2000-01-01 00:00:00 as "2024-01-02 03:04:05.500".
std::expected<std::string, std::string> timestamp_text(std::int64_t micros);
// The same count read as UTC, as RFC 3339: "2024-01-02T03:04:05.500+00:00".
std::expected<std::string, std::string> timestamptz_text(std::int64_t micros);
// The server's own text of a float8 or float4 value (shortest_real_text).
std::string float8_text(double value);
std::string float4_text(float value);
// The JSON text without insignificant white space; members keep their order and duplicates.
std::expected<std::string, std::string> compact_json(std::string_view text);
// 16 bytes as 36 lower-case hexadecimal characters in groups 8-4-4-4-12.
std::string uuid_text(std::string_view bytes);

// Numbers (integers, floats, numeric, money) and dates and times (date, time, timetz,
// timestamp, timestamptz, interval); every other type is Text.
ColumnKind column_kind_of(PgType const& type);

// One column value as a cell. `value` is absent for SQL NULL. `element` is the element type
// when `type` is an array.
std::expected<Cell, std::string> decode_value(PgType const& type, PgType const* element,
                                              std::optional<std::string_view> value);

} // namespace dbc::postgres
