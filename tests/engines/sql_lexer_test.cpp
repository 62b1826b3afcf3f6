// The per-dialect tokenizer: where literals, names and comments end, and which text is code.

#include "engines/sql_lexer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dbc {
namespace {

// "W:SELECT S:'a' ;" — one letter per kind, "!" after an unterminated token.
std::string describe(std::vector<Token> const& tokens) {
    // Semicolons get no kind prefix and appear as a bare ";". Tokens are joined by single spaces,
    // so a token like [a b] keeps its inner space.
    std::string out;
    for (auto const& t : tokens) {
        if (!out.empty())
            out += ' ';
        switch (t.kind) {
        case TokenKind::Word:
            out += "W:";
            break;
        case TokenKind::QuotedName:
            out += "Q:";
            break;
        case TokenKind::String:
            out += "S:";
            break;
        case TokenKind::Number:
            out += "N:";
            break;
        case TokenKind::Parameter:
            out += "P:";
            break;
        case TokenKind::Operator:
            out += "O:";
            break;
        case TokenKind::Semicolon:
            break;
        case TokenKind::Comment:
            out += "C:";
            break;
        case TokenKind::ExecutableMark:
            out += "X:";
            break;
        }
        out += t.text;
        // The "!" marks a token that reached the end of the text. "Q:[a; DROP!" shows the bracket
        // swallowing the semicolon and everything after it.
        if (t.unterminated)
            out += '!';
    }
    return out;
}

struct Case {
    char const* name;
    EngineKind dialect;
    char const* sql;
    char const* tokens;
};

// The same characters split three ways. A backslash escapes a quote only in MySQL and in
// PostgreSQL E-strings, and comments nest only in PostgreSQL. MySQL reads -- as a comment only
// when a space or control character follows, so "--1" is two minus signs and a number.
TEST(SqlLexer, ReadsEachDialectAsItsServerDoes) {
    constexpr auto sqlite = EngineKind::Sqlite;
    constexpr auto pg = EngineKind::Postgres;
    constexpr auto my = EngineKind::Mysql;
    Case const cases[] = {
        {"sqlite: bracketed and backquoted names", sqlite, "SELECT [a b] FROM `t`",
         "W:SELECT Q:[a b] W:FROM Q:`t`"},
        {"sqlite: doubled quote and line comment", sqlite, "SELECT 'it''s' -- c\n;",
         "W:SELECT S:'it''s' C:-- c ;"},
        {"sqlite: backslash is a character", sqlite, "SELECT 'a\\', 1", "W:SELECT S:'a\\' O:, N:1"},
        {"sqlite: block comments do not nest", sqlite, "/* a /* b */ c */",
         "C:/* a /* b */ W:c O:* O:/"},
        {"sqlite: parameters", sqlite, "SELECT ?1, :name, @x, $y",
         "W:SELECT P:?1 O:, P::name O:, P:@x O:, P:$y"},
        {"sqlite: unterminated bracket", sqlite, "SELECT [a; DROP", "W:SELECT Q:[a; DROP!"},

        {"postgres: dollar quotes", pg, "SELECT $$a;b$$, $tag$ $$ $tag$",
         "W:SELECT S:$$a;b$$ O:, S:$tag$ $$ $tag$"},
        {"postgres: E-string escapes, plain string does not", pg, "SELECT E'\\'; x', 'a\\'",
         "W:SELECT S:E'\\'; x' O:, S:'a\\'"},
        {"postgres: a word ending in e is not an E-string", pg, "SELECT note'x'",
         "W:SELECT W:note S:'x'"},
        {"postgres: nested comments", pg, "/* a /* b */ c */ SELECT",
         "C:/* a /* b */ c */ W:SELECT"},
        {"postgres: dollar inside a name, parameter", pg, "SELECT a$b, $1",
         "W:SELECT W:a$b O:, P:$1"},
        {"postgres: cast operator", pg, "SELECT x::int", "W:SELECT W:x O::: W:int"},
        {"postgres: Unicode-escaped literal and name", pg, "SELECT U&'d\\0061t', U&\"n\"",
         "W:SELECT S:U&'d\\0061t' O:, Q:U&\"n\""},
        {"postgres: unterminated dollar quote", pg, "SELECT $q$ x", "W:SELECT S:$q$ x!"},
        {"postgres: backquote is an operator", pg, "SELECT `a`", "W:SELECT O:` W:a O:`"},

        {"mysql: dashes before a digit are minus signs", my, "SELECT 1 --1; DELETE FROM t",
         "W:SELECT N:1 O:- O:- N:1 ; W:DELETE W:FROM W:t"},
        {"mysql: dashes before a space", my, "SELECT 1 -- c\nDELETE",
         "W:SELECT N:1 C:-- c W:DELETE"},
        {"mysql: dashes before a control character", my, "SELECT 1 --\tc", "W:SELECT N:1 C:--\tc"},
        {"mysql: hash comment", my, "SELECT 1 # c\nx", "W:SELECT N:1 C:# c W:x"},
        {"mysql: backslash escapes a quote", my, "SELECT '\\'', 1; DELETE FROM t; #'",
         "W:SELECT S:'\\'' O:, N:1 ; W:DELETE W:FROM W:t ; C:#'"},
        {"mysql: double-quoted string", my, "SELECT \"a\\\"b\"", "W:SELECT S:\"a\\\"b\""},
        {"mysql: executable comment is code", my, "SELECT 1 /*! , 2 */",
         "W:SELECT N:1 X:/*! O:, N:2 X:*/"},
        {"mysql: MariaDB versioned executable comment", my, "/*M!100100 DELETE FROM t */",
         "X:/*M!100100 W:DELETE W:FROM W:t X:*/"},
        {"mysql: plain comment stays a comment", my, "/* DELETE */ SELECT",
         "C:/* DELETE */ W:SELECT"},
        {"mysql: character set introducer", my, "SELECT _utf8mb4'x\\'y'",
         "W:SELECT S:_utf8mb4'x\\'y'"},
        {"mysql: doubled backquote", my, "SELECT `a``b`", "W:SELECT Q:`a``b`"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(lex_sql(c.sql, c.dialect)), c.tokens);
    }
}

// Uses runs of spaces, a semicolon and a trailing line comment with no line end, so gaps and the
// final token are all covered.
TEST(SqlLexer, OffsetsPointIntoTheText) {
    std::string_view const sql = "SELECT  'a' ;\n-- x";
    for (auto const& token : lex_sql(sql, EngineKind::Postgres)) {
        SCOPED_TRACE(std::string(token.text));
        // Slicing the input at offset for text.size() bytes must reproduce the token, so a token's
        // text never includes skipped white space.
        EXPECT_EQ(sql.substr(token.offset, token.text.size()), token.text);
    }
}

// Only a backslash in a literal yields more than one reading. For 'a\', SQLite stays at one
// reading, PostgreSQL gives two and MySQL gives three.
TEST(SqlLexer, OtherReadingsOnlyWhenABackslashCouldMatter) {
    // Without a backslash, even MySQL has a single reading.
    EXPECT_EQ(possible_readings("SELECT 'a'", EngineKind::Mysql).size(), 1u);
    EXPECT_EQ(possible_readings("SELECT 'a\\'", EngineKind::Sqlite).size(), 1u);
    EXPECT_EQ(possible_readings("SELECT 'a\\'", EngineKind::Postgres).size(), 2u);
    EXPECT_EQ(possible_readings("SELECT 'a\\'", EngineKind::Mysql).size(), 3u);
}

} // namespace
} // namespace dbc
