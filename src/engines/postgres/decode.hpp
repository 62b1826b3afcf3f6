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

// The text of a binary array value of `type`, whose element type is `element` (null when the
// element type is unknown), as the server writes it (array_out): braces per dimension, the
// bounds when one does not start at 1 ("[0:2]={7,8,9}"), elements quoted where the text would
// be ambiguous ({"NULL",NULL,"a b",""}). Capped as every cell text is (cap_text).
struct PgArray {
    std::string text;
    static std::expected<PgArray, std::string> decode(PgType const& type, PgType const* element,
                                                      std::string_view bytes);
};

// Arrays of more elements are not decoded; their cell says how many there were.
inline constexpr std::int64_t MaxArrayElements = 100'000;

// True for the element types whose binary values PgArray writes exactly as the server would.
bool is_binary_array_element(Oid element);

// "_int4" reads "int4[]"; other names stay as they are.
std::string array_label(std::string_view type_name);

// Days since 2000-01-01 as the server writes them in the ISO style: "2024-01-02",
// "10000-01-01", "0044-03-15 BC", "infinity", "-infinity".
std::expected<std::string, std::string> date_text(std::int64_t days);
// Microseconds since midnight as "12:00:00", "12:00:00.500" or "12:00:00.000001".
std::expected<std::string, std::string> time_text(std::int64_t micros);
// Microseconds since 2000-01-01 00:00:00 as "2024-01-02 03:04:05.500" ("… BC" before year 1;
// "infinity", "-infinity").
std::expected<std::string, std::string> timestamp_text(std::int64_t micros);
// The same count read as UTC, as RFC 3339: "2024-01-02T03:04:05.500+00:00" ("… BC" before
// year 1; "infinity", "-infinity").
std::expected<std::string, std::string> timestamptz_text(std::int64_t micros);
// As the server writes floats: the shortest text that reads back to the same value, in
// exponent form outside [1e-4, 1e15) (float4: [1e-4, 1e6)): "0.1", "1e+20", "1e-07", "NaN",
// "Infinity", "-Infinity".
std::string float8_text(double value);
std::string float4_text(float value);
// The JSON text without insignificant white space; members keep their order and duplicates.
std::expected<std::string, std::string> compact_json(std::string_view text);
// 16 bytes as 36 lower-case hexadecimal characters in groups 8-4-4-4-12.
std::string uuid_text(std::string_view bytes);

// True when values of `type` (with `element`, its element type when it is an array) are
// decoded from the binary format. Results with a column of any other type are fetched in the
// text format, which libpq requests for a whole result.
bool decodes_binary(PgType const& type, PgType const* element);

// Numbers (integers, floats, numeric, money) and dates and times (date, time, timetz,
// timestamp, timestamptz, interval); every other type is Text.
ColumnKind column_kind_of(Oid type);

// One binary column value as a cell; `type` is one that decodes_binary accepts. `value` is
// absent for SQL NULL. `element` is the element type when `type` is an array.
std::expected<Cell, std::string> decode_value(PgType const& type, PgType const* element,
                                              std::optional<std::string_view> value);

// One text-format column value as a cell: the types decode_value knows give the same cells as
// there (integers, reals, bytes, the texts of dates and times); every other type, and a value
// that does not read as its type's text, shows the server's own text. `type` is null when the
// column's type is not built in.
std::expected<Cell, std::string> decode_text_value(PgType const* type,
                                                   std::optional<std::string_view> value);

} // namespace dbc::postgres
