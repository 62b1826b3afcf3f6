// Wire values to cells and connection options, without a server.

#include "engines/mysql/catalog_rows.hpp"
#include "engines/mysql/client.hpp"
#include "engines/mysql/decode.hpp"
#include "engines/text.hpp"

#include <gtest/gtest.h>

#include <mysql.h>

#include <limits>
#include <string>

namespace dbc::mysql {
namespace {

// Checks, with no server, how MySQL client values and metadata become program data. value_to_cell
// maps a raw value and a FieldShape to a Cell, and FieldShape::of reads the type, charset number
// and length from a MYSQL_FIELD. is_valid_utf8, options_from_profile and add_index_from are each
// tested on their own. text_of builds the shape of a non-binary column with no bit width, which
// most cell cases use.
FieldShape text_of(unsigned int wire_type) {
    return FieldShape{wire_type, false, 0};
}

// One conversion case; a value left empty stands for SQL NULL.
struct CellCase {
    char const* name;
    FieldShape shape;
    std::optional<std::string> value;
    Cell expected;
};

TEST(MysqlValueToCell, FollowsTheColumnShape) {
    std::string const invalid_utf8("\xff\xfe\x00", 3);
    // Both binary shapes turn any value, even ASCII or valid UTF-8, into CellBytes of the value's
    // length: "ab" gives CellBytes{2}.
    FieldShape const binary{MYSQL_TYPE_VAR_STRING, true, 0};
    FieldShape const blob{MYSQL_TYPE_BLOB, true, 0};
    // Integer wire types become int64 only when the whole text is one number within range. A lone
    // sign, two signs, or an unsigned value above the int64 maximum stays text. Doubles follow the
    // same rule, while DECIMAL and dates always stay text.
    CellCase const cases[] = {
        {"null", text_of(MYSQL_TYPE_LONG), std::nullopt, CellNull{}},
        {"null in a binary column", binary, std::nullopt, CellNull{}},
        {"tiny", text_of(MYSQL_TYPE_TINY), "-5", std::int64_t{-5}},
        {"plus sign", text_of(MYSQL_TYPE_LONG), "+7", std::int64_t{7}},
        {"longlong min", text_of(MYSQL_TYPE_LONGLONG), "-9223372036854775808",
         std::numeric_limits<std::int64_t>::min()},
        {"unsigned beyond int64 stays text", text_of(MYSQL_TYPE_LONGLONG), "18446744073709551615",
         std::string("18446744073709551615")},
        {"year", text_of(MYSQL_TYPE_YEAR), "2024", std::int64_t{2024}},
        {"int24", text_of(MYSQL_TYPE_INT24), "8388607", std::int64_t{8388607}},
        {"sign alone is text", text_of(MYSQL_TYPE_LONG), "-", std::string("-")},
        {"two signs are text", text_of(MYSQL_TYPE_LONG), "+-1", std::string("+-1")},
        {"double", text_of(MYSQL_TYPE_DOUBLE), "2.5", 2.5},
        {"float exponent", text_of(MYSQL_TYPE_FLOAT), "1e-7", 1e-7},
        {"double with plus", text_of(MYSQL_TYPE_DOUBLE), "+3", 3.0},
        {"double garbage is text", text_of(MYSQL_TYPE_DOUBLE), "2.5x", std::string("2.5x")},
        {"decimal stays text", text_of(MYSQL_TYPE_NEWDECIMAL), "12.50", std::string("12.50")},
        {"date is text", text_of(MYSQL_TYPE_DATE), "2024-01-31", std::string("2024-01-31")},
        {"blob of ascii in a text column is text", text_of(MYSQL_TYPE_BLOB), "plain",
         std::string("plain")},
        {"invalid utf-8 in a text column is repaired", text_of(MYSQL_TYPE_VAR_STRING), invalid_utf8,
         std::string("\xEF\xBF\xBD\xEF\xBF\xBD") + '\0'},
        {"binary column of ascii is bytes", binary, "ab", CellBytes{2}},
        {"binary column of utf-8 is bytes", blob, "\xc3\xa9", CellBytes{2}},
        {"empty binary value", binary, "", CellBytes{0}},
        {"bit(1) set", FieldShape{MYSQL_TYPE_BIT, false, 1}, "\x01", std::string("b'1'")},
        {"bit(1) clear", FieldShape{MYSQL_TYPE_BIT, false, 1}, std::string(1, '\0'),
         std::string("b'0'")},
        {"bit(10) across two bytes", FieldShape{MYSQL_TYPE_BIT, false, 10}, "\x02\x01",
         std::string("b'1000000001'")},
        {"bit of unknown width shows every bit", FieldShape{MYSQL_TYPE_BIT, false, 0}, "\x05",
         std::string("b'00000101'")},
        {"unknown type is text", text_of(200), "x", std::string("x")},
    };
    // BIT values show as b'...' with as many digits as the width. For width 10, the bytes 0x02
    // 0x01 give 1000000001; width 0 shows all eight bits of each byte.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer means SQL NULL. An empty value that is present is not NULL, as the empty
        // binary case giving CellBytes{0} shows.
        Cell cell = c.value ? value_to_cell(c.shape, c.value->data(), c.value->size())
                            : value_to_cell(c.shape, nullptr, 0);
        EXPECT_EQ(cell, c.expected);
    }
}

// Charset number 63 makes a column binary only for string and blob types. Integers and dates
// report 63 too but stay non-binary, and only BIT keeps its length, as the bit width.
TEST(MysqlFieldShape, BinaryOnlyForStringsInTheBinaryCharacterSet) {
    struct Case {
        char const* name;
        enum_field_types type;
        unsigned int charsetnr;
        unsigned long length;
        FieldShape expected;
    };
    Case const cases[] = {
        {"varbinary", MYSQL_TYPE_VAR_STRING, 63, 10, {MYSQL_TYPE_VAR_STRING, true, 0}},
        {"binary", MYSQL_TYPE_STRING, 63, 4, {MYSQL_TYPE_STRING, true, 0}},
        {"blob", MYSQL_TYPE_BLOB, 63, 65535, {MYSQL_TYPE_BLOB, true, 0}},
        {"text", MYSQL_TYPE_BLOB, 45, 65535, {MYSQL_TYPE_BLOB, false, 0}},
        {"varchar", MYSQL_TYPE_VAR_STRING, 224, 20, {MYSQL_TYPE_VAR_STRING, false, 0}},
        {"integers report charset 63 too", MYSQL_TYPE_LONG, 63, 11, {MYSQL_TYPE_LONG, false, 0}},
        {"dates report charset 63 too", MYSQL_TYPE_DATE, 63, 10, {MYSQL_TYPE_DATE, false, 0}},
        {"bit keeps its width", MYSQL_TYPE_BIT, 63, 10, {MYSQL_TYPE_BIT, false, 10}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MYSQL_FIELD field{};
        field.type = c.type;
        field.charsetnr = c.charsetnr;
        field.length = c.length;
        FieldShape const shape = FieldShape::of(field);
        EXPECT_EQ(shape.wire_type, c.expected.wire_type);
        EXPECT_EQ(shape.binary, c.expected.binary);
        EXPECT_EQ(shape.bit_width, c.expected.bit_width);
    }
}

TEST(MysqlValueToCell, CapsLongTextOnACharacterBoundary) {
    // 10000 copies of the two-byte é make 20000 bytes. The cap of 16384 bytes falls after 8192
    // whole characters, and a truncation marker is appended.
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "é";
    Cell cell = value_to_cell(text_of(MYSQL_TYPE_BLOB), text.data(), text.size());
    ASSERT_EQ(cell_kind(cell), CellKind::Text);
    EXPECT_EQ(std::get<std::string>(cell), text.substr(0, 16384) + "… [truncated]");

    // A value of exactly 16384 bytes is kept whole, with no marker.
    std::string const exact(16384, 'a');
    EXPECT_EQ(value_to_cell(text_of(MYSQL_TYPE_STRING), exact.data(), exact.size()), Cell(exact));
}

TEST(MysqlUtf8, RejectsWhatStrictDecodersReject) {
    struct Case {
        char const* name;
        std::string bytes;
        bool valid;
    } const cases[] = {
        {"ascii", "hello world, long enough for words", true},
        {"two bytes", "\xc3\xa9", true},
        {"four bytes", "\xf0\x9f\x98\x80", true},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut short", "abcdefgh\xe2\x82", false},
        {"stray continuation", "\x80", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(MysqlOptions, DefaultsFillEmptyHostAndPort) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Mysql);
    profile.host = "";
    profile.port = 0;
    profile.user = "";
    profile.password = "";
    profile.database = "";
    // An empty host becomes localhost and port 0 becomes 3306. An empty user, password or database
    // becomes absent rather than empty.
    ConnectOptions options = options_from_profile(profile);
    EXPECT_EQ(options.host, "localhost");
    EXPECT_EQ(options.port, 3306);
    EXPECT_FALSE(options.user);
    EXPECT_FALSE(options.password);
    EXPECT_FALSE(options.database);

    profile.host = "10.1.2.3";
    profile.port = 3307;
    profile.user = "ann";
    profile.database = "shop";
    // Fields that are set pass through unchanged; the password, still empty, stays absent.
    options = options_from_profile(profile);
    EXPECT_EQ(options.host, "10.1.2.3");
    EXPECT_EQ(options.port, 3307);
    EXPECT_EQ(options.user, "ann");
    EXPECT_FALSE(options.password);
    EXPECT_EQ(options.database, "shop");
}

TEST(MysqlCatalogRows, SkipsExpressionPartsOfFunctionalIndexes) {
    // information_schema.statistics reports NULL as the column of an expression part.
    std::vector<IndexInfo> indexes;
    add_index_from(indexes, TextRow{"idx_mixed", "1", "a"}, 0);
    add_index_from(indexes, TextRow{"idx_mixed", "1", std::nullopt}, 0);
    add_index_from(indexes, TextRow{"idx_expr", "0", std::nullopt}, 0);
    add_index_from(indexes, TextRow{"idx_mixed", "1", "b"}, 0);
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0], (IndexInfo{"idx_mixed", false, {"a", "b"}}));
}

} // namespace
} // namespace dbc::mysql
