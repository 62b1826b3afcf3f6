/*
 * Turns PostgreSQL binary-format result values into cells and display text. decode_value switches
 * on the column's type oid, checks the byte length of each fixed-width value, reads it through the
 * wire readers, and hands arrays and numerics to PgArray and PgNumeric. Dates and timestamps
 * arrive counted from 2000-01-01; they are moved to the 1970 day count, split into a civil date
 * and a clock, and written into stack buffers the way the server writes them, with infinity
 * sentinels, BC years and a +00:00 suffix for timestamptz. decodes_binary must name the same types
 * that decode_value's switch handles, or its closing error is reached.
 */
#include "engines/postgres/decode.hpp"

#include "engines/postgres/wire.hpp"
#include "engines/real_text.hpp"
#include "engines/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace dbc::postgres {

namespace {

constexpr std::int64_t k_micros_per_second = 1'000'000;
// 86,400 seconds times a million is 86,400,000,000, far inside int64, so day arithmetic on
// timestamps cannot overflow here.
constexpr std::int64_t k_micros_per_day = 86'400 * k_micros_per_second;
// Days from 1970-01-01 to 2000-01-01, PostgreSQL's epoch.
constexpr std::int64_t k_epoch_days = 10'957;
// The values PostgreSQL sends for 'infinity' and '-infinity' of date and of the timestamps.
constexpr std::int32_t k_date_infinity = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t k_date_minus_infinity = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t k_timestamp_infinity = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t k_timestamp_minus_infinity = std::numeric_limits<std::int64_t>::min();

// The year is signed and 64-bit because the date may fall before year 1 and is then zero or
// negative; month runs 1 to 12, day 1 to 31.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's algorithm).
CivilDate civil_from_days(std::int64_t z) {
    // Shifts the count so day 0 is 0000-03-01, putting each leap day at the end of its computed
    // year. Trace for z = 0: era 4, doe 135,080, yoe 369, doy 306, mp 10, giving day 1, month 1,
    // year 1970.
    z += 719'468;
    // An era is 400 years of 146,097 days; subtracting 146,096 first makes the division round down
    // for negative counts, where plain division would round toward zero.
    std::int64_t const era = (z >= 0 ? z : z - 146'096) / 146'097;
    std::int64_t const doe = z - era * 146'097;
    // Year of era, 0 to 399: the three divisions remove the leap days of every fourth, hundredth
    // and four-hundredth year before dividing by 365.
    std::int64_t const yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    std::int64_t const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March, 0 to 11; five months of March-based months span 153 days.
    std::int64_t const mp = (5 * doy + 2) / 153;
    auto const day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    auto const month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February come after the March start of the computed year, so they belong to the
    // next civil year.
    std::int64_t const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Rounds toward negative infinity. With a = -1 and b one day, truncation gives 0; the nonzero
// remainder and differing signs make it -1, so the instant one microsecond before 2000-01-01 lands
// on 1999-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Seconds fraction: none, three digits for whole milliseconds, else six.
char* write_fraction(char* out, std::int64_t micros) {
    // micros is 0 to 999,999: 500,000 is written ".500", 1,500 is written ".001500".
    if (micros == 0)
        return out;
    *out++ = '.';
    if (micros % 1000 == 0)
        return write_digits(out, static_cast<std::uint64_t>(micros / 1000), 3);
    return write_digits(out, static_cast<std::uint64_t>(micros), 6);
}

// hh:mm:ss with the fraction; 0 <= micros_of_day <= one day. At most 15 characters.
char* write_clock(char* out, std::int64_t micros_of_day) {
    // Hours are not wrapped, so exactly one day is written 24:00:00.
    std::int64_t const seconds = micros_of_day / k_micros_per_second;
    out = write_digits(out, static_cast<std::uint64_t>(seconds / 3600), 2);
    *out++ = ':';
    out = write_digits(out, static_cast<std::uint64_t>(seconds / 60 % 60), 2);
    *out++ = ':';
    out = write_digits(out, static_cast<std::uint64_t>(seconds % 60), 2);
    return write_fraction(out, micros_of_day % k_micros_per_second);
}

// The date of a day count since 2000-01-01 as the server writes it: year (at least four
// digits), month and day; a year before 1 is written as its era year, the date then needing
// " BC" at its very end, which the caller appends. At most 27 characters.
char* write_date(char* out, std::int64_t days, bool& before_christ) {
    // Adding 10,957 turns days since 2000 into the days since 1970 that civil_from_days expects.
    CivilDate const date = civil_from_days(days + k_epoch_days);
    before_christ = date.year <= 0;
    // Year 0 is 1 BC, year -1 is 2 BC.
    std::int64_t const era_year = before_christ ? 1 - date.year : date.year;
    out = write_digits(out, static_cast<std::uint64_t>(era_year), 4);
    *out++ = '-';
    out = write_digits(out, date.month, 2);
    *out++ = '-';
    return write_digits(out, date.day, 2);
}

char* write_era(char* out, bool before_christ) {
    static constexpr std::string_view k_bc = " BC";
    return before_christ ? std::copy(k_bc.begin(), k_bc.end(), out) : out;
}

// Date, `separator`, clock of microseconds since 2000-01-01 00:00, without the era. At most 43
// characters.
char* write_timestamp(char* out, std::int64_t micros, char separator, bool& before_christ) {
    // floor_div keeps the remainder of the day non-negative, so write_clock always receives 0 to
    // one day minus a microsecond, also for instants before 2000.
    std::int64_t const days = floor_div(micros, k_micros_per_day);
    out = write_date(out, days, before_christ);
    *out++ = separator;
    return write_clock(out, micros - days * k_micros_per_day);
}

// The std::unexpected converts into the caller's expected<Cell, std::string>.
std::unexpected<std::string> wrong_size(std::string_view type, std::size_t size) {
    return std::unexpected(fmt::format("invalid {} value of {} bytes", type, size));
}

} // namespace

// Reads exactly 16 bytes: decode_value checks the length first. Dashes before bytes 4, 6, 8 and 10
// give the 8-4-4-4-12 digit groups, high nibble first.
std::string uuid_text(std::string_view bytes) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        auto const b = static_cast<unsigned char>(bytes[i]);
        out += k_hex[b >> 4];
        out += k_hex[b & 0xF];
    }
    return out;
}

// Catalog names of array types begin with an underscore: "_int4" becomes "int4[]"; any other name
// is returned as it is.
std::string array_label(std::string_view type_name) {
    if (type_name.starts_with('_'))
        return fmt::format("{}[]", type_name.substr(1));
    return std::string(type_name);
}

// The sentinels are compared before any conversion, because as day counts they would yield dates
// millions of years away. The buffer leaves room for 27 date characters and the three of " BC".
std::expected<std::string, std::string> date_text(std::int64_t days) {
    if (days == k_date_infinity)
        return std::string("infinity");
    if (days == k_date_minus_infinity)
        return std::string("-infinity");
    char buffer[48];
    bool before_christ = false;
    char* end = write_date(buffer, days, before_christ);
    end = write_era(end, before_christ);
    return std::string(buffer, end);
}

std::expected<std::string, std::string> time_text(std::int64_t micros) {
    // 24:00:00 is a valid PostgreSQL time.
    if (micros < 0 || micros > k_micros_per_day)
        return std::unexpected(std::string("time out of range"));
    char buffer[32];
    return std::string(buffer, write_clock(buffer, micros));
}

std::expected<std::string, std::string> timestamp_text(std::int64_t micros) {
    if (micros == k_timestamp_infinity)
        return std::string("infinity");
    if (micros == k_timestamp_minus_infinity)
        return std::string("-infinity");
    // 64 bytes hold the 43 characters of a timestamp and the era.
    char buffer[64];
    bool before_christ = false;
    char* end = write_timestamp(buffer, micros, ' ', before_christ);
    end = write_era(end, before_christ);
    return std::string(buffer, end);
}

// The value is written as UTC, for example 0 as "2000-01-01T00:00:00+00:00"; the offset goes
// before the era.
std::expected<std::string, std::string> timestamptz_text(std::int64_t micros) {
    if (micros == k_timestamp_infinity)
        return std::string("infinity");
    if (micros == k_timestamp_minus_infinity)
        return std::string("-infinity");
    char buffer[64];
    bool before_christ = false;
    char* end = write_timestamp(buffer, micros, 'T', before_christ);
    static constexpr std::string_view k_utc = "+00:00";
    end = std::copy(k_utc.begin(), k_utc.end(), end);
    end = write_era(end, before_christ);
    return std::string(buffer, end);
}

std::string float8_text(double value) {
    return shortest_real_text(value);
}

std::string float4_text(float value) {
    return shortest_real_text(value);
}

std::expected<std::string, std::string> compact_json(std::string_view text) {
    // accept() checks without throwing; only on failure is the text parsed again, to get the
    // library's message for the error.
    if (!nlohmann::json::accept(text)) {
        try {
            auto const parsed = nlohmann::json::parse(text);
            (void)parsed;
        } catch (nlohmann::json::exception const& e) {
            return std::unexpected(std::string(e.what()));
        }
        // Reached only if parse succeeds where accept failed.
        return std::unexpected(std::string("invalid JSON"));
    }
    // The text is valid JSON: dropping white space outside strings is all that is left to do.
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    bool escaped = false;
    // in_string and escaped track string contents so that an escaped quote does not end a string;
    // e.g. {"a": "b c"} becomes {"a":"b c"}, keeping the space inside the string.
    for (char c : text) {
        if (in_string) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        // These four characters are JSON's whole set of white space.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '"')
            in_string = true;
        out += c;
    }
    return out;
}

// An oid added here without a case in decode_value's switch, or the reverse, makes every value of
// that type fail with the closing error.
bool decodes_binary(PgType const& type, PgType const* element) {
    // int2vector and oidvector are arrays on the wire but the server writes them as
    // space-separated lists: they are read as text.
    if (type.kind == TypeKind::Array)
        return type.name.starts_with('_') && element && is_binary_array_element(element->oid);
    switch (type.oid) {
    case oids::Bool:
    case oids::Int2:
    case oids::Int4:
    case oids::Int8:
    case oids::Float4:
    case oids::Float8:
    case oids::Text:
    case oids::Varchar:
    case oids::Bpchar:
    case oids::Name:
    case oids::Bytea:
    case oids::Json:
    case oids::Jsonb:
    case oids::Uuid:
    case oids::Numeric:
    case oids::Date:
    case oids::Time:
    case oids::Timestamp:
    case oids::Timestamptz:
        return true;
    default:
        return false;
    }
}

// Any oid not listed, including every user-defined type, is treated as Text.
ColumnKind column_kind_of(Oid type) {
    // money, interval and timetz have no decoder of their own, so no named constant.
    constexpr Oid k_money = 790;
    constexpr Oid k_interval = 1186;
    constexpr Oid k_timetz = 1266;
    switch (type) {
    case oids::Int2:
    case oids::Int4:
    case oids::Int8:
    case oids::Float4:
    case oids::Float8:
    case oids::Numeric:
    case k_money:
        return ColumnKind::Number;
    case oids::Date:
    case oids::Time:
    case oids::Timestamp:
    case oids::Timestamptz:
    case k_interval:
    case k_timetz:
        return ColumnKind::Temporal;
    default:
        return ColumnKind::Text;
    }
}

std::expected<Cell, std::string> decode_value(PgType const& type, PgType const* element,
                                              std::optional<std::string_view> value) {
    // Passes on a formatting error unchanged and caps successful text with cap_text.
    auto text_cell =
        [](std::expected<std::string, std::string> text) -> std::expected<Cell, std::string> {
        if (!text)
            return std::unexpected(text.error());
        return Cell(cap_text(std::move(*text)));
    };

    if (type.kind == TypeKind::Array) {
        // A missing value is SQL NULL, for arrays as for scalars.
        if (!value)
            return Cell(CellNull{});
        auto array = PgArray::decode(type, element, *value);
        if (!array)
            return std::unexpected(array.error());
        return Cell(std::move(array->text));
    }

    if (!value)
        return Cell(CellNull{});

    std::string_view const bytes = *value;
    // Every fixed-width type must arrive with exactly its width; any other size is reported with
    // wrong_size.
    auto exact = [&](std::size_t size) { return bytes.size() == size; };
    switch (type.oid) {
    case oids::Bool:
        if (!exact(1))
            return wrong_size("bool", bytes.size());
        // Any nonzero byte counts as true.
        return Cell(std::string(bytes[0] != 0 ? "true" : "false"));
    case oids::Int2:
        if (!exact(2))
            return wrong_size("int2", bytes.size());
        return Cell(std::int64_t{read_i16(bytes.data())});
    case oids::Int4:
        if (!exact(4))
            return wrong_size("int4", bytes.size());
        return Cell(std::int64_t{read_i32(bytes.data())});
    case oids::Int8:
        if (!exact(8))
            return wrong_size("int8", bytes.size());
        return Cell(read_i64(bytes.data()));
    case oids::Float4:
        if (!exact(4))
            return wrong_size("float4", bytes.size());
        return Cell(widen_float(read_f32(bytes.data())));
    case oids::Float8:
        if (!exact(8))
            return wrong_size("float8", bytes.size());
        return Cell(read_f64(bytes.data()));
    case oids::Text:
    case oids::Varchar:
    case oids::Bpchar:
    case oids::Name:
        // Text-like types are checked as UTF-8 before being capped.
        if (!is_valid_utf8(bytes))
            return std::unexpected(std::string("invalid UTF-8 text"));
        return Cell(cap_text(std::string(bytes)));
    case oids::Bytea:
        // Only the length of bytea is kept, never its bytes.
        return Cell(CellBytes{bytes.size()});
    case oids::Json:
        return text_cell(compact_json(bytes));
    case oids::Jsonb:
        // Binary jsonb is one version byte, which must be 1, followed by the JSON text.
        if (bytes.empty() || bytes[0] != 1)
            return std::unexpected(std::string("unsupported JSONB encoding version"));
        return text_cell(compact_json(bytes.substr(1)));
    case oids::Uuid:
        if (!exact(16))
            return wrong_size("uuid", bytes.size());
        return Cell(uuid_text(bytes));
    case oids::Numeric: {
        auto numeric = PgNumeric::decode(bytes);
        if (!numeric)
            return std::unexpected(numeric.error());
        return Cell(cap_text(std::move(numeric->text)));
    }
    case oids::Date:
        if (!exact(4))
            return wrong_size("date", bytes.size());
        return text_cell(date_text(read_i32(bytes.data())));
    case oids::Time:
        if (!exact(8))
            return wrong_size("time", bytes.size());
        return text_cell(time_text(read_i64(bytes.data())));
    case oids::Timestamp:
        if (!exact(8))
            return wrong_size("timestamp", bytes.size());
        return text_cell(timestamp_text(read_i64(bytes.data())));
    case oids::Timestamptz:
        if (!exact(8))
            return wrong_size("timestamptz", bytes.size());
        return text_cell(timestamptz_text(read_i64(bytes.data())));
    default:
        break;
    }
    // The result format is chosen so that this cannot happen (decodes_binary).
    return std::unexpected(fmt::format("no binary decoder for type {}", type.name));
}

} // namespace dbc::postgres
