// Identifier quoting, the browse statement and the confirmation rule.

#include "engines/sql_text.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// R: run at once, A: ask the engine, H: hold for confirmation.
char letter(ConfirmationCheck check) {
    // '?' is returned only for a value outside the three enumerators.
    switch (check) {
    case ConfirmationCheck::RunAtOnce:
        return 'R';
    case ConfirmationCheck::AskTheEngine:
        return 'A';
    case ConfirmationCheck::Hold:
        return 'H';
    }
    return '?';
}

TEST(ConfirmationCheck, ReadsEachDialectBeforeTheRule) {
    struct Case {
        char const* sql;
        // SQLite, PostgreSQL, MySQL.
        char const* expected;
    };
    // In every case here SQLite gets A or H, never R. Example: "SELECT 1 --1; DELETE FROM t" is R
    // in PostgreSQL, where the rest is a comment. The same text is H in MySQL, where --1 is minus
    // signs, so DELETE is a second statement. "SELECT $$ ; DELETE FROM t; $$" is R only in
    // PostgreSQL, which reads $$ … $$ as one literal.
    Case const cases[] = {
        {"SELECT * FROM tracks", "ARR"},
        {"SELECT * FROM tracks;", "ARR"},
        {"DELETE FROM tracks", "AHH"},
        {"delete from tracks", "AHH"},
        {"SELECT 'DROP TABLE x'", "ARR"},
        {"SELECT 1 -- drop", "ARR"},
        {"SELECT /* update */ 1", "ARR"},
        {"SELECT update_time FROM t", "AHH"},
        {"SELECT * FROM updates", "ARR"},
        {"SELECT 1; SELECT 2", "HHH"},
        {";;SELECT 1;;", "ARR"},
        {"", "HHH"},
        {"   ", "HHH"},
        {"-- only a comment", "HHH"},
        {"/* only */ /* comments */", "HHH"},
        {"123", "HHH"},
        {"WITH x AS (SELECT 1) SELECT * FROM x", "ARH"},
        {"with x as (select f()) select * from x", "AAH"},
        {"SELECT \"drop\" FROM t", "ARR"},
        {"SELECT `insert` FROM t", "AHR"},
        {"SELECT 'it''s; DROP' FROM t", "ARR"},
        {"SELECT \"a\"\"DELETE\" FROM t", "ARR"},
        {"SELECT count(*) FROM t", "AAR"},
        {"EXPLAIN SELECT 1", "AAR"},
        {"SHOW tables", "ARR"},
        {"BEGIN", "ARR"},
        {"DECLARE c CURSOR FOR SELECT f()", "ARR"},
        {"DECLARE c CURSOR WITH HOLD FOR SELECT f()", "AAR"},
        {"SET NAMES 'utf8'", "ARR"},
        // Comments and literals as each server reads them.
        {"SELECT 1 --1; DELETE FROM t", "ARH"},
        {"SELECT '\\'', 1; DELETE FROM t; #'", "AHH"},
        {"SELECT 'a\\' DROP '", "AHH"},
        {"SELECT \"\\\" ; DELETE FROM t; \"", "HHH"},
        {"SELECT 1 /*! ; DELETE FROM t */", "ARH"},
        {"/*M!100100 DROP TABLE t */ SELECT 1", "ARH"},
        {"SELECT $$ ; DELETE FROM t; $$", "HRH"},
        {"SELECT [x]; DELETE FROM t", "HHH"},
        {"SELECT E'\\'; DELETE FROM t; --'", "HAH"},
        {"SELECT 1 /* /* */ ; DELETE FROM t */", "HRH"},
        // Statements that write by other words.
        {"DO $$BEGIN DELETE FROM t; END$$", "HAH"},
        {"CALL p()", "AAH"},
        {"EXECUTE q", "AAH"},
        {"SELECT * INTO u FROM t", "AHH"},
        {"SELECT a INTO OUTFILE '/tmp/x' FROM t", "AHH"},
        {"COPY t TO '/tmp/x'", "AHR"},
        {"LOCK TABLE t", "AHH"},
        {"REINDEX TABLE t", "AHR"},
        {"VACUUM", "HHR"},
        {"COMMIT PREPARED 'x'", "AHR"},
        {"SET GLOBAL max_connections = 10", "ARH"},
        {"SET @@global.max_connections = 10", "ARH"},
        {"KILL 12", "AAH"},
        {"SHUTDOWN", "AAH"},
        {"HANDLER t OPEN", "AAH"},
        {"START TRANSACTION", "ARR"},
        {"START SLAVE", "ARH"},
        {"LOAD DATA INFILE 'x' INTO TABLE t", "AHH"},
        {"ATTACH 'x.db' AS x", "HAR"},
        {"PRAGMA user_version = 3", "HAR"},
        {"PRAGMA table_info(t)", "AAR"},
        {"SELECT replace(name, 'a', 'b') FROM t", "AHH"},
        // What a read-only transaction does not stop.
        {"SELECT pg_terminate_backend(1)", "AHR"},
        {"SELECT pg_catalog.\"pg_cancel_backend\"(1)", "AHR"},
        {"SELECT U&\"pg\\005fcancel_backend\"(1)", "AHR"},
        {"SELECT * FROM dblink('x', 'SELECT 1') AS t(a int)", "AHR"},
        {"SELECT dblink_exec('x', 'DELETE FROM t')", "AHR"},
    };
    // Each statement is checked in all three dialects and joined into one three-letter string, so
    // a failure shows every result together.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        std::string const got{letter(confirmation_check(c.sql, EngineKind::Sqlite)),
                              letter(confirmation_check(c.sql, EngineKind::Postgres)),
                              letter(confirmation_check(c.sql, EngineKind::Mysql))};
        EXPECT_EQ(got, c.expected);
    }
}

// Only the chosen style's quote character is doubled. The other quote character, dots, spaces and
// non-ASCII text pass through, and an empty name gives just the two quotes.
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

// Schema and table are quoted separately, so a dot inside "a.b" stays part of one name. MySQL gets
// backticks and the others double quotes, and LIMIT and OFFSET print the numbers as given.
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
