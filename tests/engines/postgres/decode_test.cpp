// The binary decoders on crafted byte strings: every bounds check, every message, the worked
// examples, and the texts of dates, times and floats.

#include "engines/postgres/decode.hpp"
#include "engines/postgres/statement_text.hpp"
#include "engines/text.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace dbc::postgres {
namespace {

// Big-endian byte strings.
struct Bytes {
    // Accumulates the encoded bytes; each writer appends and returns `*this` for chaining.
    std::string data;
    // Writes the low 16 bits high byte first. Taking `int32_t` lets both negative counts and sign
    // words like 0xC000 fit; for example, -1 gives bytes FF FF.
    Bytes& i16(std::int32_t v) {
        data += static_cast<char>((v >> 8) & 0xFF);
        data += static_cast<char>(v & 0xFF);
        return *this;
    }
    // Writes the low 32 bits high byte first. Taking `int64_t` lets one parameter carry both -1
    // (FF FF FF FF) and 0x7FFFFFFF.
    Bytes& i32(std::int64_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data += static_cast<char>((v >> shift) & 0xFF);
        return *this;
    }
    // Splits into high and low halves. For example, 0x3FF0000000000000 becomes 3F F0 00 00
    // followed by 00 00 00 00.
    Bytes& i64(std::int64_t v) {
        i32(v >> 32);
        return i32(v & 0xFFFFFFFF);
    }
    // Appends bytes unchanged, such as element payloads or deliberately invalid UTF-8.
    Bytes& raw(std::string_view s) {
        data += s;
        return *this;
    }
};

// Lays out a binary numeric: digit count, weight, sign word and display scale, then base-10000
// digit groups. Weight is the power of 10000 of the first group, so weight 1 with groups {1, 2} is
// 1×10000 + 2 = 10002.
std::string numeric(std::int16_t weight, std::uint16_t sign, std::uint16_t dscale,
                    std::initializer_list<int> digits) {
    Bytes b;
    b.i16(static_cast<std::int32_t>(digits.size())).i16(weight).i16(sign).i16(dscale);
    for (int d : digits)
        b.i16(d);
    return b.data;
}

TEST(PgNumeric, DecodesTextsAndRejectsBadInput) {
    struct Case {
        char const* name;
        std::string bytes;
        std::string expected; // the text, or the error message
        bool ok;
    };
    // Traced examples: {12, 3400} at weight 0 is 12.3400, cut to scale 2 as "12.34". Weight 2 with
    // the single group 7 is 7×10000² = 700000000. The "short" case is seven zero bytes, one fewer
    // than the eight-byte header. "length disagrees" appends one byte beyond what the digit count
    // declares.
    Case const cases[] = {
        {"worked example 12.34", numeric(0, 0, 2, {12, 3400}), "12.34", true},
        {"worked example 10002", numeric(1, 0, 0, {1, 2}), "10002", true},
        {"worked example 0.00001234", numeric(-2, 0, 8, {1234}), "0.00001234", true},
        {"worked example 1.000", numeric(0, 0, 3, {1}), "1.000", true},
        {"negative", numeric(0, 0x4000, 0, {5}), "-5", true},
        {"zero", numeric(0, 0, 0, {}), "0", true},
        {"zero with scale and a minus sign", numeric(0, 0x4000, 2, {0}), "0.00", true},
        {"nan", numeric(0, 0xC000, 0, {}), "NaN", true},
        {"infinity", numeric(0, 0xD000, 0, {}), "Infinity", true},
        {"minus infinity", numeric(0, 0xF000, 0, {}), "-Infinity", true},
        {"groups beyond the digits", numeric(2, 0, 0, {7}), "700000000", true},
        {"fraction cut to the scale", numeric(0, 0, 1, {1, 2500}), "1.2", true},
        {"short", std::string("\0\0\0\0\0\0\0", 7), "invalid PostgreSQL numeric", false},
        {"negative digit count", Bytes().i16(-1).i16(0).i16(0).i16(0).data,
         "negative numeric digit count", false},
        {"length disagrees", numeric(0, 0, 0, {1}) + "x", "invalid PostgreSQL numeric length",
         false},
        {"bad sign", numeric(0, 0x1234, 0, {1}), "invalid PostgreSQL numeric sign", false},
        {"digit above 9999", numeric(0, 0, 0, {10000}), "invalid PostgreSQL numeric digit", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = PgNumeric::decode(c.bytes);
        // The message shows the text on success or the error on failure, so a wrong outcome still
        // prints what was produced.
        ASSERT_EQ(decoded.has_value(), c.ok) << (decoded ? decoded->text : decoded.error());
        // Successes and failures are checked the same way, against either the decoded text or the
        // exact error message.
        EXPECT_EQ(decoded ? decoded->text : decoded.error(), c.expected);
    }
}

// Each fixture gives an oid, a name, a kind and, for arrays, the oid of the element type. The
// decoder cross-checks that element oid against the one in the bytes.
PgType const k_int4{oids::Int4, "int4", TypeKind::Simple, 0};
PgType const k_int4_array{1007, "_int4", TypeKind::Array, oids::Int4};
PgType const k_text{oids::Text, "text", TypeKind::Simple, 0};
PgType const k_text_array{1009, "_text", TypeKind::Array, oids::Text};
PgType const k_bool{oids::Bool, "bool", TypeKind::Simple, 0};
PgType const k_bool_array{1000, "_bool", TypeKind::Array, oids::Bool};
PgType const k_float8{oids::Float8, "float8", TypeKind::Simple, 0};
PgType const k_float8_array{1022, "_float8", TypeKind::Array, oids::Float8};

// A one-dimensional array header for `count` elements of `element`.
Bytes array_header(std::int64_t count, std::int64_t element = oids::Int4) {
    // Fields in order: dimension count 1, a zero flags word, the element oid, then this
    // dimension's element count and lower bound 1. Elements follow as a length and payload each,
    // with length -1 for NULL.
    Bytes b;
    b.i32(1).i32(0).i32(element).i32(count).i32(1);
    return b;
}

TEST(PgArray, ChecksEveryBoundAndNamesWhatWasWrong) {
    struct Case {
        char const* name;
        PgType type;
        PgType element;
        std::string bytes;
        std::string expected;
        bool ok;
    };
    // In "two dimensions", both dimensions have length 2 and lower bound 1, giving nested braces.
    // A lower bound of 0 instead adds a "[0:1]=" prefix. "too many elements" declares 100001
    // elements but carries none, yet succeeds with a placeholder text, so the count is checked
    // before any element is read. "empty" has zero dimensions and no further words, and one extra
    // word makes it fail.
    Case const cases[] = {
        {"ints with a null", k_int4_array, k_int4,
         array_header(3).i32(4).i32(1).i32(-1).i32(4).i32(-7).data, "{1,NULL,-7}", true},
        {"empty", k_int4_array, k_int4, Bytes().i32(0).i32(0).i32(23).data, "{}", true},
        {"texts quoted where they would be ambiguous", k_text_array, k_text,
         array_header(7, oids::Text)
             .i32(1)
             .raw("a")
             .i32(3)
             .raw("b c")
             .i32(4)
             .raw("NuLL")
             .i32(-1)
             .i32(0)
             .i32(1)
             .raw(",")
             .i32(5)
             .raw("x\"y\\z")
             .data,
         R"({a,"b c","NuLL",NULL,"",",","x\"y\\z"})", true},
        {"two dimensions", k_int4_array, k_int4,
         Bytes()
             .i32(2)
             .i32(0)
             .i32(23)
             .i32(2)
             .i32(1)
             .i32(2)
             .i32(1)
             .i32(4)
             .i32(1)
             .i32(4)
             .i32(2)
             .i32(-1)
             .i32(4)
             .i32(4)
             .data,
         "{{1,2},{NULL,4}}", true},
        {"lower bound other than one", k_int4_array, k_int4,
         Bytes().i32(1).i32(0).i32(23).i32(2).i32(0).i32(4).i32(7).i32(4).i32(8).data,
         "[0:1]={7,8}", true},
        {"seven dimensions", k_int4_array, k_int4, Bytes().i32(7).i32(0).i32(23).data,
         "invalid PostgreSQL array dimensions", false},
        {"too many elements", k_int4_array, k_int4, array_header(100'001).data,
         "<int4[]: 100001 elements exceeds display limit of 100000>", true},
        {"element read as text only", PgType{1001, "_bytea", TypeKind::Array, oids::Bytea},
         PgType{oids::Bytea, "bytea", TypeKind::Simple, 0},
         array_header(1, oids::Bytea).i32(0).data, "unsupported array element type bytea", false},
        {"bools", k_bool_array, k_bool,
         array_header(2, oids::Bool).i32(1).raw("\x01").i32(1).raw(std::string_view("\0", 1)).data,
         "{t,f}", true},
        {"floats", k_float8_array, k_float8,
         array_header(2, oids::Float8)
             .i32(8)
             .i64(0x3FF0000000000000)
             .i32(8)
             .i64(0x4415AF1D78B58C40)
             .data,
         "{1,1e+20}", true},
        {"empty header", k_int4_array, k_int4, "", "truncated PostgreSQL array header", false},
        {"truncated header", k_int4_array, k_int4, Bytes().i32(1).i32(0).i32(23).i32(1).data,
         "truncated PostgreSQL array header", false},
        {"negative dimensions", k_int4_array, k_int4, Bytes().i32(-1).i32(0).i32(23).data,
         "invalid PostgreSQL array dimensions", false},
        {"not an array type", k_int4, k_int4, array_header(0).data,
         "expected PostgreSQL array type", false},
        {"negative element oid", k_int4_array, k_int4, array_header(0, -5).data,
         "invalid PostgreSQL array element OID", false},
        {"wrong element oid", k_int4_array, k_int4, array_header(0, oids::Int8).data,
         "PostgreSQL array element OID does not match its declared type", false},
        {"empty with trailing bytes", k_int4_array, k_int4,
         Bytes().i32(0).i32(0).i32(23).i32(0).data, "invalid PostgreSQL empty array length", false},
        {"negative length", k_int4_array, k_int4, array_header(-1).data,
         "negative PostgreSQL array length", false},
        {"missing element length", k_int4_array, k_int4, array_header(2).i32(4).i32(1).i16(0).data,
         "truncated PostgreSQL array element length", false},
        {"negative element length", k_int4_array, k_int4, array_header(1).i32(-2).data,
         "negative PostgreSQL array element length", false},
        {"element past the end", k_int4_array, k_int4, array_header(1).i32(0x7FFFFFFF).i32(1).data,
         "truncated PostgreSQL array element", false},
        {"trailing bytes", k_int4_array, k_int4, array_header(1).i32(4).i32(1).raw("x").data,
         "invalid trailing PostgreSQL array bytes", false},
        {"bool of two", k_bool_array, k_bool, array_header(1, oids::Bool).i32(1).raw("\x02").data,
         "invalid PostgreSQL bool array element", false},
        {"int4 of three bytes", k_int4_array, k_int4, array_header(1).i32(3).raw("abc").data,
         "invalid PostgreSQL int4 array element", false},
        {"float8 of four bytes", k_float8_array, k_float8,
         array_header(1, oids::Float8).i32(4).i32(0).data,
         "invalid PostgreSQL float8 array element", false},
        {"invalid utf-8", k_text_array, k_text, array_header(1, oids::Text).i32(1).raw("\xff").data,
         "invalid UTF-8 text", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The element type is passed separately as a pointer; the "not an array type" case shows
        // the decoder also checks that the outer type is an array.
        auto decoded = PgArray::decode(c.type, &c.element, c.bytes);
        ASSERT_EQ(decoded.has_value(), c.ok) << (decoded ? decoded->text : decoded.error());
        EXPECT_EQ(decoded ? decoded->text : decoded.error(), c.expected);
    }
}

// The text is cut to a length limit on a character boundary, yet every element is still validated.
TEST(PgArray, CapsItsTextOnACharacterBoundaryButChecksEveryElement) {
    // 3000 elements "ééééé" (10 bytes each, 11 with the separator): far beyond the cap.
    std::string const word = "ééééé";
    // Each "é" is two UTF-8 bytes, so every element is 10 bytes and the full text would be about
    // 33000 bytes.
    Bytes b = array_header(3000, oids::Text);
    for (int i = 0; i < 3000; ++i)
        b.i32(static_cast<std::int64_t>(word.size())).raw(word);
    auto decoded = PgArray::decode(k_text_array, &k_text, b.data);
    ASSERT_TRUE(decoded) << decoded.error();
    std::string const suffix = "… [truncated]";
    ASSERT_TRUE(decoded->text.ends_with(suffix));
    std::string const body = decoded->text.substr(0, decoded->text.size() - suffix.size());
    // Body length may be `MaxCellText` or one byte less: if the cap falls inside a two-byte "é",
    // the cut moves back one byte.
    EXPECT_LE(body.size(), MaxCellText);
    EXPECT_GE(body.size(), MaxCellText - 1);
    EXPECT_TRUE(body.starts_with("{ééééé,ééééé,"));
    EXPECT_TRUE(is_valid_utf8(body));

    // A bad element after the cap still fails the value.
    Bytes bad = array_header(3001, oids::Text);
    for (int i = 0; i < 3000; ++i)
        bad.i32(static_cast<std::int64_t>(word.size())).raw(word);
    bad.i32(1).raw("\xff");
    EXPECT_FALSE(PgArray::decode(k_text_array, &k_text, bad.data));
}

TEST(PgTexts, DatesTimesAndFloats) {
    struct Case {
        char const* name;
        std::expected<std::string, std::string> got;
        char const* expected;
    };
    // Dates count days from 2000-01-01: day 59 is 31 + 28 days later, Feb 29 of the leap year
    // 2000. Astronomical year 0 prints as "0001 BC". Times count microseconds: 43'200'500'000 is
    // 43200.5 s, shown as "12:00:00.500", while 1'000'001 needs six fraction digits. Timestamps
    // count microseconds from the same epoch, so -1 is one microsecond before midnight. The int32
    // and int64 extremes print as the infinities.
    Case const cases[] = {
        {"epoch", date_text(0), "2000-01-01"},
        {"leap day", date_text(59), "2000-02-29"},
        {"year zero is 1 BC", date_text(-730'485), "0001-01-01 BC"},
        {"before year zero", date_text(-730'486), "0002-12-31 BC"},
        {"year 10000", date_text(2'921'940), "10000-01-01"},
        {"last date", date_text(2'145'031'948), "5874897-12-31"},
        {"date infinity", date_text(std::numeric_limits<std::int32_t>::max()), "infinity"},
        {"date minus infinity", date_text(std::numeric_limits<std::int32_t>::min()), "-infinity"},
        {"midnight", time_text(0), "00:00:00"},
        {"milliseconds", time_text(43'200'500'000), "12:00:00.500"},
        {"microseconds", time_text(1'000'001), "00:00:01.000001"},
        {"end of day", time_text(86'400'000'000), "24:00:00"},
        {"timestamp before 2000", timestamp_text(-1), "1999-12-31 23:59:59.999999"},
        {"timestamptz", timestamptz_text(757'480'000'000'000), "2024-01-02T03:06:40+00:00"},
        {"timestamp bc", timestamp_text(-64'464'508'800'000'000), "0044-03-15 00:00:00 BC"},
        {"timestamptz bc", timestamptz_text(-64'464'508'800'000'000),
         "0044-03-15T00:00:00+00:00 BC"},
        {"timestamp infinity", timestamp_text(std::numeric_limits<std::int64_t>::max()),
         "infinity"},
        {"timestamptz minus infinity", timestamptz_text(std::numeric_limits<std::int64_t>::min()),
         "-infinity"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed conversion prints its error before the comparison is skipped.
        ASSERT_TRUE(c.got) << c.got.error();
        EXPECT_EQ(*c.got, c.expected);
    }
    // A negative time of day has no text and must be an error.
    EXPECT_FALSE(time_text(-1));
}

TEST(PgTexts, FloatsAsTheServerWritesThem) {
    struct Case {
        std::string got;
        char const* expected;
    };
    // Texts are the shortest forms that round-trip, and exponents have a sign and at least two
    // digits ("1e-07"). 1e15 switches to exponent form while 123456789012345, just below it, stays
    // positional. A float4 uses its own shortest digits, so 0.1f prints "0.1", and 1234567 already
    // goes to exponent form.
    Case const cases[] = {
        {float8_text(1.0), "1"},
        {float8_text(0.1), "0.1"},
        {float8_text(-0.0), "-0"},
        {float8_text(1e20), "1e+20"},
        {float8_text(1e-7), "1e-07"},
        {float8_text(1e-4), "0.0001"},
        {float8_text(1e15), "1e+15"},
        {float8_text(123456789012345.0), "123456789012345"},
        {float8_text(1.2345678901234568e+17), "1.2345678901234568e+17"},
        {float8_text(1e308), "1e+308"},
        {float8_text(5e-324), "5e-324"},
        {float8_text(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {float8_text(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {float4_text(0.1f), "0.1"},
        {float4_text(123456.0f), "123456"},
        {float4_text(1234567.0f), "1.234567e+06"},
        {float4_text(1e-5f), "1e-05"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(PgValues, ColumnValuesAndTheirFailures) {
    PgType const interval{1186, "interval", TypeKind::Simple, 0};
    // Interval has no binary decoder, so such columns must be requested as text.
    EXPECT_FALSE(decodes_binary(interval, nullptr));
    EXPECT_TRUE(decodes_binary(k_int4_array, &k_int4));
    PgType const int2vector{22, "int2vector", TypeKind::Array, oids::Int2};
    EXPECT_FALSE(decodes_binary(int2vector, builtin_type(oids::Int2)))
        << "the server writes it as a space-separated list";
    EXPECT_EQ(decode_value(k_int4, nullptr, std::nullopt), Cell(CellNull{}));
    // Four big-endian bytes decode to a 64-bit integer cell; any other length, like the three
    // bytes below, fails.
    EXPECT_EQ(decode_value(k_int4, nullptr, Bytes().i32(-3).data), Cell(std::int64_t{-3}));
    EXPECT_FALSE(decode_value(k_int4, nullptr, std::string_view("abc")));
    PgType const jsonb{oids::Jsonb, "jsonb", TypeKind::Simple, 0};
    // Binary jsonb is a version byte 1 followed by JSON text. It is re-serialized compactly, with
    // spaces inside string values kept. Version 2 and truncated JSON both fail.
    EXPECT_EQ(decode_value(jsonb, nullptr, std::string_view("\x01{\"a\": \" b \"}")),
              Cell(std::string(R"({"a":" b "})")));
    EXPECT_FALSE(decode_value(jsonb, nullptr, std::string_view("\x02{}")));
    EXPECT_FALSE(decode_value(jsonb, nullptr, std::string_view("\x01{")));
    PgType const uuid{oids::Uuid, "uuid", TypeKind::Simple, 0};
    EXPECT_FALSE(decode_value(uuid, nullptr, std::string_view("short")));
    // A lone lead byte 0xC3 is incomplete UTF-8, so the text value fails.
    EXPECT_FALSE(decode_value(k_text, nullptr, std::string_view("\xc3")));
}

TEST(PgTextValues, KnownTypesGiveTheBinaryDecodersCells) {
    struct Case {
        char const* name;
        Oid type;
        char const* text;
        Cell expected;
    };
    auto text = [](char const* value) { return Cell(std::string(value)); };
    // Text-format input must yield the same cells as the binary decoders. "t" becomes "true", and
    // float4 "0.1" becomes the double 0.1 rather than a widened float. The bytea hex form holds
    // three bytes; the escape form holds four: a, a zero byte, a backslash and b. Offsets are
    // converted to UTC, so "+00:53:28" moves midnight back to 23:06:32 of the previous day.
    // Formats the parser does not recognize pass through unchanged.
    Case const cases[] = {
        {"bool", oids::Bool, "t", text("true")},
        {"int8", oids::Int8, "-9223372036854775808",
         Cell(std::numeric_limits<std::int64_t>::min())},
        {"float4 keeps its own digits", oids::Float4, "0.1", Cell(0.1)},
        {"float8 infinity", oids::Float8, "-Infinity",
         Cell(-std::numeric_limits<double>::infinity())},
        {"bytea hex", oids::Bytea, "\\x00ff10", Cell(CellBytes{3})},
        {"bytea escape format", oids::Bytea, "a\\000\\\\b", Cell(CellBytes{4})},
        {"jsonb", oids::Jsonb, "{\"a\": [1, 2]}", text(R"({"a":[1,2]})")},
        {"time fraction", oids::Time, "12:00:00.5", text("12:00:00.500")},
        {"timestamp", oids::Timestamp, "2024-01-02 03:04:05.25", text("2024-01-02 03:04:05.250")},
        {"timestamp bc", oids::Timestamp, "0044-03-15 00:00:00 BC", text("0044-03-15 00:00:00 BC")},
        {"timestamp past 9999", oids::Timestamp, "294276-12-31 23:59:59.999999",
         text("294276-12-31 23:59:59.999999")},
        {"timestamp infinity", oids::Timestamp, "infinity", text("infinity")},
        {"timestamptz to utc", oids::Timestamptz, "2024-01-02 05:04:05+02",
         text("2024-01-02T03:04:05+00:00")},
        {"timestamptz seconds offset", oids::Timestamptz, "1850-01-01 00:00:00+00:53:28",
         text("1849-12-31T23:06:32+00:00")},
        {"timestamptz bc", oids::Timestamptz, "0044-03-15 00:00:00+00 BC",
         text("0044-03-15T00:00:00+00:00 BC")},
        {"another date style stays as written", oids::Timestamp, "Tue Jan 02 03:04:05 2024",
         text("Tue Jan 02 03:04:05 2024")},
        {"date as written", oids::Date, "0044-03-15 BC", text("0044-03-15 BC")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = decode_text_value(builtin_type(c.type), std::string_view(c.text));
        ASSERT_TRUE(cell) << cell.error();
        EXPECT_EQ(*cell, c.expected) << cell_display_text(*cell);
    }
    // With no known type, NULL stays NULL and any valid UTF-8 is kept as text; invalid UTF-8
    // fails.
    EXPECT_EQ(decode_text_value(nullptr, std::nullopt), Cell(CellNull{}));
    EXPECT_EQ(decode_text_value(nullptr, std::string_view("(1,2)")), text("(1,2)"));
    EXPECT_FALSE(decode_text_value(nullptr, std::string_view("\xff")));
}

TEST(PlainRead, OnlyQueriesThatCannotWrite) {
    struct Case {
        char const* sql;
        bool plain;
    };
    // Leading comments and parentheses are skipped before the first keyword. A data-modifying
    // WITH, a RETURNING insert, a locking FOR UPDATE, EXPLAIN ANALYZE (which runs the statement)
    // and SHOW all count as not plain.
    Case const cases[] = {
        {"SELECT * FROM t", true},
        {"  -- note\n/* x */ (select 1)", true},
        {"VALUES (1)", true},
        {"TABLE t", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", false},
        {"INSERT INTO t VALUES (1) RETURNING *", false},
        {"SELECT * FROM t FOR UPDATE", false},
        {"EXPLAIN ANALYZE SELECT 1", false},
        {"SHOW ALL", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(is_plain_read(c.sql), c.plain);
    }
}

} // namespace
} // namespace dbc::postgres
