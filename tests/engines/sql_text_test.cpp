// Identifier quoting, the browse statement and the confirmation rule.

#include "engines/sql_text.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

TEST(NeedsConfirmation, HoldsStatementsThatMayChangeData) {
    struct Case {
        char const* sql;
        bool expected;
    };
    Case const cases[] = {
        {"SELECT * FROM tracks", false},
        {"SELECT * FROM tracks;", false},
        {"DELETE FROM tracks", true},
        {"delete from tracks", true},
        {"SELECT 'DROP TABLE x'", false},
        {"SELECT 1 -- drop", false},
        {"SELECT /* update */ 1", false},
        {"SELECT update_time FROM t", true},
        {"SELECT * FROM updates", false},
        {"SELECT 1; SELECT 2", true},
        {"", true},
        {"   ", true},
        {"-- only a comment", true},
        {"/* only */ /* comments */", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"with x as (select 1) select * from x", true},
        {"SELECT \"drop\" FROM t", false},
        {"SELECT `insert` FROM t", false},
        {"SELECT 'it''s; DROP' FROM t", false},
        {"SELECT 'unterminated DROP", false},
        {"SELECT \"a\"\"DELETE\" FROM t", false},
        {"SELECT 'a\\' DROP '", true},
        {"SELECT 1 -- drop\n; DROP TABLE t", true},
        {"SELECT 1 /* unterminated drop", false},
        {"SELECT 1 - 2 / 3", false},
        {"SELECT a1create FROM t", true},
        {";;SELECT 1;;", false},
        {"123", true},
        {"  insert into t values (1)", true},
        {"REPLACE INTO t VALUES (1)", true},
        {"TRUNCATE t", true},
        {"GRANT ALL ON t TO u", true},
        {"EXPLAIN SELECT 1", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(needs_confirmation(c.sql), c.expected);
    }
}

TEST(QuoteIdentifier, DoublesTheQuoteCharacterOnly) {
    struct Case {
        char const* name;
        QuoteStyle style;
        char const* expected;
    };
    Case const cases[] = {
        {"tracks", QuoteStyle::DoubleQuote, "\"tracks\""},
        {"m\"t", QuoteStyle::DoubleQuote, "\"m\"\"t\""},
        {"a`b", QuoteStyle::Backtick, "`a``b`"},
        {"a\"b", QuoteStyle::Backtick, "`a\"b`"},
        {"My Table.v2 ü", QuoteStyle::DoubleQuote, "\"My Table.v2 ü\""},
        {"", QuoteStyle::DoubleQuote, "\"\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quote_identifier(c.name, c.style), c.expected);
    }
}

TEST(BrowseStatement, QuotesSchemaAndTableForTheEngine) {
    EXPECT_EQ(browse_statement(EngineKind::Sqlite, "main", "tracks", 100, 0),
              "SELECT * FROM \"main\".\"tracks\" LIMIT 100 OFFSET 0");
    EXPECT_EQ(browse_statement(EngineKind::Sqlite, "main", "m\"t", 100, 200),
              "SELECT * FROM \"main\".\"m\"\"t\" LIMIT 100 OFFSET 200");
    EXPECT_EQ(browse_statement(EngineKind::Postgres, "public", "a.b", 10, 5),
              "SELECT * FROM \"public\".\"a.b\" LIMIT 10 OFFSET 5");
    EXPECT_EQ(browse_statement(EngineKind::Mysql, "shop", "a`b", 100, 0),
              "SELECT * FROM `shop`.`a``b` LIMIT 100 OFFSET 0");
}

} // namespace
} // namespace dbc
