// The statement under the caret, read with each dialect's lexer.

#include "engines/statement_range.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dbc {
namespace {

// One table row: a label for SCOPED_TRACE, the dialect whose lexer splits the text, the text with
// its caret marker, and the expected statement.
struct Case {
    char const* name;
    EngineKind dialect;
    // The text with "|" where the caret is.
    char const* text;
    char const* expected; // the statement's text; "" for none
};

// Each expected text leaves out the semicolon and the whitespace or comments around a statement. A
// caret right after a semicolon or on a blank line after it picks the statement that ends there. A
// caret before the first statement picks the first one.
TEST(StatementAt, FindsTheStatementUnderTheCaretInEachDialect) {
    // Short names keep each table row on a line or two.
    constexpr auto sqlite = EngineKind::Sqlite;
    constexpr auto pg = EngineKind::Postgres;
    constexpr auto my = EngineKind::Mysql;
    Case const cases[] = {
        {"caret inside the second", sqlite, "SELECT 1;\nSELECT |2;", "SELECT 2"},
        {"caret inside the first", sqlite, "SEL|ECT 1;\nSELECT 2;", "SELECT 1"},
        {"caret right after a semicolon", sqlite, "SELECT 1;| SELECT 2", "SELECT 1"},
        {"caret on a blank line between", sqlite, "SELECT 1;\n\n|\nSELECT 2", "SELECT 1"},
        {"caret at the start of the next", sqlite, "SELECT 1;\n|SELECT 2", "SELECT 2"},
        {"caret at the end of the text", sqlite, "SELECT 1; SELECT 2;\n|", "SELECT 2"},
        {"caret before the first", sqlite, "-- lead\n| \nSELECT 1; SELECT 2", "SELECT 1"},
        {"semicolon inside a string", sqlite, "SELECT 'a;b' AS x|; SELECT 2", "SELECT 'a;b' AS x"},
        {"semicolon inside a bracketed name", sqlite, "SELECT [a;b] |FROM t; SELECT 2",
         "SELECT [a;b] FROM t"},
        {"semicolon inside a block comment", sqlite, "SELECT /* ; */ 1|; SELECT 2",
         "SELECT /* ; */ 1"},
        {"semicolon inside a line comment", sqlite, "SELECT 1 -- ;\n, 2|; SELECT 3",
         "SELECT 1 -- ;\n, 2"},
        {"only comments", sqlite, "-- nothing |here", ""},
        {"empty text", sqlite, "|", ""},

        {"dollar-quoted body", pg,
         "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql|; SELECT 2",
         "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql"},
        {"tagged dollar quote with $$ inside", pg, "SELECT $t$ $$; $t$|; SELECT 2",
         "SELECT $t$ $$; $t$"},
        {"nested comment after the last token is left out", pg,
         "SELECT 1 /* a /* ; */ ; */|; SELECT 2", "SELECT 1"},
        {"nested comment inside", pg, "SELECT /* a /* ; */ ; */ 1|; SELECT 2",
         "SELECT /* a /* ; */ ; */ 1"},
        {"E-string with escaped quote", pg, "SELECT E'\\';'|; SELECT 2", "SELECT E'\\';'"},
        {"quoted name with semicolon", pg, "SELECT \"a;b\" FROM t;\nSELECT |3", "SELECT 3"},

        {"backslash-escaped quote", my, "SELECT '\\';' |; SELECT 2", "SELECT '\\';'"},
        {"hash comment", my, "SELECT 1 # ;\n|; SELECT 2", "SELECT 1"},
        {"dashes before a digit are code", my, "SELECT 1 --1|; SELECT 2", "SELECT 1 --1"},
        {"executable comment belongs to the statement", my, "/*!40101 SET NAMES utf8 */|; SELECT 2",
         "/*!40101 SET NAMES utf8 */"},
        {"procedure body without DELIMITER stays whole", my,
         "CREATE PROCEDURE p() SELECT 'a;b'|;\nSELECT 2", "CREATE PROCEDURE p() SELECT 'a;b'"},
        {"compound procedure body stays whole", my,
         "SELECT 1;\nCREATE PROCEDURE p() BEGIN DECLARE x INT; IF x THEN SELECT 1; END IF; "
         "SELECT CASE x WHEN 1 THEN 2 END; END|;\nSELECT 2",
         "CREATE PROCEDURE p() BEGIN DECLARE x INT; IF x THEN SELECT 1; END IF; "
         "SELECT CASE x WHEN 1 THEN 2 END; END"},
        {"statement after a compound body", my,
         "CREATE FUNCTION f() RETURNS INT BEGIN WHILE 0 DO SET @a = 1; END WHILE; RETURN 1; "
         "END;\nSELECT |f()",
         "SELECT f()"},
        {"anonymous block", my, "BEGIN NOT ATOMIC SELECT 1; SELECT 2; END|; SELECT 3",
         "BEGIN NOT ATOMIC SELECT 1; SELECT 2; END"},
        {"a transaction's BEGIN is a statement of its own", my, "BEGIN; SELECT |1; COMMIT",
         "SELECT 1"},
        {"trigger body", sqlite,
         "CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); "
         "UPDATE c SET n = CASE WHEN n > 1 THEN 0 END; END|; SELECT 2",
         "CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); "
         "UPDATE c SET n = CASE WHEN n > 1 THEN 0 END; END"},
        {"sql-standard function body", pg,
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END|;"
         "\nSELECT 3",
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END"},
        {"a transaction block is not a body", pg, "BEGIN; SELECT |1; END;", "SELECT 1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // The caret is the byte offset of '|'. After the marker is erased, that offset falls
        // between the characters on either side of it: "SEL|ECT 1;" gives 3, between 'L' and 'E'.
        auto const bar = text.find('|');
        // A row without a marker stops here instead of erasing at npos.
        ASSERT_NE(bar, std::string::npos);
        text.erase(bar, 1);
        // The range is a half-open pair of byte offsets; when there is no statement (empty text,
        // or only comments) the result is empty and compares as "".
        auto range = statement_at(text, bar, c.dialect);
        std::string const got = range ? text.substr(range->begin, range->end - range->begin) : "";
        EXPECT_EQ(got, c.expected);
    }
}

// Turning a scalar index into a byte offset and back must give the same index. The text has 15
// scalars in 21 bytes: eight ASCII before the quote's content, then é, € and 😀 taking 2, 3 and 4
// bytes, then four ASCII.
TEST(StatementAt, CountsScalarsAndBytesTheSameWayBothWays) {
    std::string_view const text = "SELECT 'é€😀', 1";
    // The loop includes 15, the end of the text, as a valid index.
    for (std::size_t scalar = 0; scalar <= 15; ++scalar) {
        SCOPED_TRACE(scalar);
        EXPECT_EQ(scalars_before(text, byte_of_scalar(text, scalar)),
                  std::min<std::size_t>(scalar, 15));
    }
}

} // namespace
} // namespace dbc
