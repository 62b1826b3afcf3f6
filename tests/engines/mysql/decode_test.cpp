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

struct CellCase {
    char const* name;
    unsigned int wire_type;
    std::optional<std::string> value;
    Cell expected;
};

TEST(MysqlValueToCell, FollowsTheWireType) {
    std::string const invalid_utf8("\xff\xfe\x00", 3);
    CellCase const cases[] = {
        {"null", MYSQL_TYPE_LONG, std::nullopt, CellNull{}},
        {"tiny", MYSQL_TYPE_TINY, "-5", std::int64_t{-5}},
        {"plus sign", MYSQL_TYPE_LONG, "+7", std::int64_t{7}},
        {"longlong min", MYSQL_TYPE_LONGLONG, "-9223372036854775808",
         std::numeric_limits<std::int64_t>::min()},
        {"unsigned beyond int64 stays text", MYSQL_TYPE_LONGLONG, "18446744073709551615",
         std::string("18446744073709551615")},
        {"year", MYSQL_TYPE_YEAR, "2024", std::int64_t{2024}},
        {"int24", MYSQL_TYPE_INT24, "8388607", std::int64_t{8388607}},
        {"sign alone is text", MYSQL_TYPE_LONG, "-", std::string("-")},
        {"two signs are text", MYSQL_TYPE_LONG, "+-1", std::string("+-1")},
        {"double", MYSQL_TYPE_DOUBLE, "2.5", 2.5},
        {"float exponent", MYSQL_TYPE_FLOAT, "1e-7", 1e-7},
        {"double with plus", MYSQL_TYPE_DOUBLE, "+3", 3.0},
        {"double garbage is text", MYSQL_TYPE_DOUBLE, "2.5x", std::string("2.5x")},
        {"decimal stays text", MYSQL_TYPE_NEWDECIMAL, "12.50", std::string("12.50")},
        {"date is text", MYSQL_TYPE_DATE, "2024-01-31", std::string("2024-01-31")},
        {"blob of ascii is text", MYSQL_TYPE_BLOB, "plain", std::string("plain")},
        {"invalid utf-8 is bytes", MYSQL_TYPE_VAR_STRING, invalid_utf8, CellBytes{3}},
        {"invalid utf-8 integer is bytes", MYSQL_TYPE_LONG, std::string("1\xc3"), CellBytes{2}},
        {"unknown type is text", 200, "x", std::string("x")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Cell cell = c.value ? value_to_cell(c.wire_type, c.value->data(), c.value->size())
                            : value_to_cell(c.wire_type, nullptr, 0);
        EXPECT_EQ(cell, c.expected);
    }
}

TEST(MysqlValueToCell, CapsLongTextOnACharacterBoundary) {
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "é";
    Cell cell = value_to_cell(MYSQL_TYPE_BLOB, text.data(), text.size());
    ASSERT_EQ(cell_kind(cell), CellKind::Text);
    EXPECT_EQ(std::get<std::string>(cell), text.substr(0, 16384) + "… [truncated]");

    std::string const exact(16384, 'a');
    EXPECT_EQ(value_to_cell(MYSQL_TYPE_STRING, exact.data(), exact.size()), Cell(exact));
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
