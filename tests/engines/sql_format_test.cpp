// Formatting changes white space and keyword case only: the tokens stay the same.

#include "engines/sql_format.hpp"
#include "engines/sql_lexer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dbc {
namespace {

// Tokens equal but for the case of words and white space between them.
::testing::AssertionResult same_tokens(std::string_view before, std::string_view after,
                                       EngineKind dialect) {
    // Both texts are lexed in the same dialect. Formatting that moved text across a quote or
    // comment boundary therefore shows up as a changed token count or kind.
    auto const a = lex_sql(before, dialect);
    auto const b = lex_sql(after, dialect);
    // A count mismatch is reported before any token-by-token check, since the indexes would no
    // longer line up.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " tokens became " << b.size() << ":\n"
                                             << after;
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool same = a[i].kind == b[i].kind;
        // Words compare one character at a time without case: "from" matches "FROM", while "froms"
        // fails the size check first.
        if (same && a[i].kind == TokenKind::Word)
            same = a[i].text.size() == b[i].text.size() &&
                   std::equal(a[i].text.begin(), a[i].text.end(), b[i].text.begin(),
                              [](char x, char y) { return std::tolower(x) == std::tolower(y); });
        else if (same && a[i].kind == TokenKind::Comment)
            // A line comment's line end is white space, not text.
            same = a[i].text.substr(0, a[i].text.find_last_not_of("\r\n") + 1) ==
                   b[i].text.substr(0, b[i].text.find_last_not_of("\r\n") + 1);
        else if (same)
            same = a[i].text == b[i].text;
        if (!same)
            return ::testing::AssertionFailure()
                   << "token " << i << " '" << a[i].text << "' became '" << b[i].text << "':\n"
                   << after;
    }
    return ::testing::AssertionSuccess();
}

// formatted is the exact expected output of format_sql for sql in that dialect.
struct Case {
    char const* name;
    EngineKind dialect;
    char const* sql;
    char const* formatted;
};

TEST(FormatSql, LaysOutClausesAndKeepsEveryToken) {
    constexpr auto sqlite = EngineKind::Sqlite;
    constexpr auto pg = EngineKind::Postgres;
    constexpr auto my = EngineKind::Mysql;
    // Clause keywords start new lines, and JOIN variants do too, while ON stays on the join's
    // line. A subquery in parentheses is indented four spaces between its own lines. Inside OVER,
    // PARTITION BY and ORDER BY stay inline, and statements after a semicolon follow a blank line.
    // Words after a dot or used as aliases keep their case, so t.order and "x AS desc" stay lower,
    // while LEFT( is upcased.
    Case const cases[] = {
        {"clauses on their own lines", sqlite,
         "select a, b from t where a = 1 order by b desc limit 5",
         "SELECT a, b\nFROM t\nWHERE a = 1\nORDER BY b DESC\nLIMIT 5"},
        {"joins start lines, ON stays", sqlite,
         "select * from a left join b on b.id=a.id join c on c.x = a.x",
         "SELECT *\nFROM a\nLEFT JOIN b ON b.id=a.id\nJOIN c ON c.x = a.x"},
        {"subquery indented", pg, "select x from (select y as x from t where y > 0) s",
         "SELECT x\nFROM (\n    SELECT y AS x\n    FROM t\n    WHERE y > 0\n) s"},
        {"IN subquery", sqlite, "select 1 where a in (select b from c)",
         "SELECT 1\nWHERE a IN (\n    SELECT b\n    FROM c\n)"},
        {"literals, quoted names and comments unchanged", pg,
         "select 'from x where' as \"Order\", $$select$$ /* from */ from t -- where\nwhere 1=1",
         "SELECT 'from x where' AS \"Order\", $$select$$ /* from */\nFROM t -- where\nWHERE 1=1"},
        {"function calls and casts keep their shape", pg,
         "select count(*), x::text, coalesce(a, 'b') from t",
         "SELECT count(*), x::text, coalesce(a, 'b')\nFROM t"},
        {"operators that touch keep touching", pg, "select a<=b, a <> b, j->>'k' from t",
         "SELECT a<=b, a <> b, j->>'k'\nFROM t"},
        {"mysql dashes stay minus signs", my, "select 1 --1 from t", "SELECT 1 --1\nFROM t"},
        {"mysql executable comment and backquotes", my,
         "select /*! straight_join */ `from` from `t`",
         "SELECT /*! straight_join */ `from`\nFROM `t`"},
        {"names spelled like keywords keep their case", sqlite,
         "select t.order, x as desc from s.table join user on 1",
         "SELECT t.order, x AS desc\nFROM s.table\nJOIN user ON 1"},
        {"window clause inside OVER stays on its line", pg,
         "select rank() over (partition by a order by b) from t",
         "SELECT rank() OVER (PARTITION BY a ORDER BY b)\nFROM t"},
        {"DELETE FROM and INSERT … VALUES", sqlite,
         "delete from t where a is not null; insert into t (a) values (1)",
         "DELETE FROM t\nWHERE a IS NOT NULL;\n\nINSERT INTO t (a)\nVALUES (1)"},
        {"UPDATE … SET", pg, "update t set a = 1 where b = 2 returning a",
         "UPDATE t\nSET a = 1\nWHERE b = 2\nRETURNING a"},
        {"union", sqlite, "select 1 union all select 2", "SELECT 1\nUNION ALL SELECT 2"},
        {"line comment on its own line", sqlite, "-- top\nselect 1 -- one\n-- two\nfrom t",
         "-- top\nSELECT 1 -- one\n-- two\nFROM t"},
        {"a name spelled like a clause keyword starts no clause", my,
         "select t.from, left(name, 2) from t", "SELECT t.from, LEFT(name, 2)\nFROM t"},
        {"already formatted text stays", sqlite, "SELECT a\nFROM t\nWHERE a = 1",
         "SELECT a\nFROM t\nWHERE a = 1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case checks three things: the exact layout, that no token changed, and that
        // formatting the output again leaves it as it is.
        std::string const formatted = format_sql(c.sql, c.dialect);
        EXPECT_EQ(formatted, c.formatted);
        EXPECT_TRUE(same_tokens(c.sql, formatted, c.dialect));
        // A second pass must return its input unchanged. The last case also feeds in already
        // formatted text directly.
        EXPECT_EQ(format_sql(formatted, c.dialect), formatted) << "formatting twice changes it";
    }
}

// No layout is expected for this odd or broken input, only that every token survives. The inputs
// include unterminated literals and comments, stray parentheses, runs of semicolons, mixed line
// ends and multi-byte UTF-8.
TEST(FormatSql, HostileTextKeepsItsTokens) {
    char const* const texts[] = {
        "select 'unterminated",
        "select $tag$ never closed",
        "/* open comment select",
        "select ((((a)))) from ((t))",
        ")))) select from where",
        "select - -1, +-2, a/ *b, 1e5, .5 from t",
        "select \"a\"\"b\", [x y], `q``r` from t",
        "SELECT 1;;;; ;SELECT 2",
        "select\n\n\n1\t\tfrom\r\nt",
        "select 'é€😀' as \"ü\" from t",
    };
    // Every text runs in all three dialects because the same bytes lex differently. For example,
    // `q``r` is one quoted name in MySQL but operators and words in PostgreSQL.
    for (auto dialect : {EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql}) {
        for (char const* text : texts) {
            SCOPED_TRACE(text);
            std::string const formatted = format_sql(text, dialect);
            EXPECT_TRUE(same_tokens(text, formatted, dialect));
        }
    }
}

} // namespace
} // namespace dbc
