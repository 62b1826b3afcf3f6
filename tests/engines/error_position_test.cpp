// The place of a MySQL or MariaDB error read from its message and the text that was sent.

#include "engines/error_position.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace dbc {
namespace {

// Checks mysql_error_offset, which turns the quote and line number in a MariaDB syntax error into
// a zero-based offset into the text that was sent, or into nothing. Each case joins one fixed
// server message prefix to its own tail. The expected offsets show that the quote is matched at
// its last place on the named line. They also show that leading blank lines are skipped before
// lines are counted, and that an empty quote means the end of the text.
TEST(MysqlErrorOffset, FindsTheQuoteOnItsLine) {
    constexpr char const* k_prefix =
        "MySqlError { ERROR 1064 (42000): You have an error in your SQL syntax; check the manual "
        "that corresponds to your MariaDB server version for the right syntax to use ";
    struct Case {
        char const* name;
        char const* sql;
        char const* tail; // the message after the prefix
        std::optional<std::size_t> offset;
    };
    Case const cases[] = {
        {"first line", "SELEC 1", "near 'SELEC 1' at line 1 }", 0},
        {"the quote's words also earlier on its line", "SELECT 1 FROM FROM",
         "near 'FROM' at line 1 }", 14},
        {"the quote's text also earlier, on another line", "SELECT x\nFROM t\nx y",
         "near 'x y' at line 3 }", 16},
        {"leading blank lines are trimmed before the server counts", "\n\nSELECT 1 FRM t",
         "near 'FRM t' at line 1 }", 11},
        {"empty quote: the end of the text", "SELECT 1 +", "near '' at line 1 }", 10},
        {"a quote with an apostrophe inside", "SELECT 'it''s' FRM t", "near 'FRM t' at line 1 }",
         15},
        {"a long quote cut by the server", "SELECT 1 FRM aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "near 'FRM aaaaaaaaaaaaaaaaaaaaaaaaaaaaa' at line 1 }", 9},
        {"line beyond the text", "SELECT 1", "near 'x' at line 4 }", std::nullopt},
        {"quote not in the text", "SELECT 1", "near 'nothing' at line 1 }", std::nullopt},
        {"no place named", "SELECT * FROM t", "Table 't' doesn't exist }", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mysql_error_offset(c.sql, std::string(k_prefix) + c.tail), c.offset);
    }
}

} // namespace
} // namespace dbc
