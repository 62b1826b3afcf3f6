// Statements through execute: the one-statement rule, counts, limits and the connection's
// state after a result was cut short.

#include "engines/postgres/postgres_connection.hpp"
#include "pg_server.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// Each test gets its own scratch database, named from the "execute" tag and the process id, and
// one engine connection to it as the test user, so tables made by one test never meet another's.
class PostgresExecute : public ::testing::Test {
protected:
    void SetUp() override {
        // Declares a local server description or skips/fails the test; ScratchDatabase keeps its
        // own copy, so this local going out of scope at the end of SetUp does no harm.
        DBC_REQUIRE_PG_SERVER(server);
        m_database = std::make_unique<test::ScratchDatabase>(server, "execute");
        auto connection = postgres::Connection::open(server.profile(m_database->name()));
        // A fatal failure in SetUp makes gtest skip the test body, so m_connection is never used
        // while unset.
        ASSERT_TRUE(connection) << connection.error();
        m_connection = std::make_unique<postgres::Connection>(std::move(*connection));
    }

    // Declared before m_connection, so members are destroyed in reverse order: the connection
    // closes before the database is dropped.
    std::unique_ptr<test::ScratchDatabase> m_database;
    std::unique_ptr<postgres::Connection> m_connection;
};

// Every refused statement must give its exact message and leave the connection usable; parent and
// child exist only for the foreign-key case.
TEST_F(PostgresExecute, RefusedStatementsGiveTheirTexts) {
    ASSERT_TRUE(m_connection->execute("CREATE TABLE parent (p int PRIMARY KEY)"));
    ASSERT_TRUE(m_connection->execute("CREATE TABLE child (p int REFERENCES parent)"));
    struct Case {
        char const* name;
        char const* sql;
        char const* error;
    };
    // The block comment's semicolon and the trailing -- comment don't count, but the second SELECT
    // still makes two statements, while the quoted ';' leaves one statement that fails only on its
    // missing table. A server HINT or DETAIL follows the message after a newline.
    Case const cases[] = {
        {"two statements", "SELECT 1; SELECT 2",
         "Only one SQL statement at a time is supported: db error: ERROR: cannot insert multiple "
         "commands into a prepared statement"},
        {"two statements behind a comment", "/* ; */ SELECT 1; -- x\n SELECT 2",
         "Only one SQL statement at a time is supported: db error: ERROR: cannot insert multiple "
         "commands into a prepared statement"},
        {"misspelt keyword", "SELEKT 1", "db error: ERROR: syntax error at or near \"SELEKT\""},
        {"semicolon inside a literal is one statement", "SELECT ';' FROM nope",
         "db error: ERROR: relation \"nope\" does not exist"},
        {"missing table", "SELECT * FROM nope",
         "db error: ERROR: relation \"nope\" does not exist"},
        {"with the server's hint", "SELECT no_such_function(1)",
         "db error: ERROR: function no_such_function(integer) does not exist\nHINT: No function "
         "matches the given name and argument types. You might need to add explicit type casts."},
        {"with the server's detail", "INSERT INTO child VALUES (5)",
         "db error: ERROR: insert or update on table \"child\" violates foreign key constraint "
         "\"child_p_fkey\"\nDETAIL: Key (p)=(5) is not present in table \"parent\"."},
        {"permission denied", "SELECT * FROM pg_authid",
         "db error: ERROR: permission denied for table pg_authid"},
        {"a parameter is never filled", "SELECT $1", "expected 1 parameters but got 0"},
        {"an execution error", "SELECT 1 / (random() * 0)::int",
         "db error: ERROR: division by zero"},
        {"copy to the client", "COPY (SELECT 1) TO STDOUT", "unexpected message from server"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = m_connection->execute(c.sql);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        // The connection stays ready for the next statement.
        auto next = m_connection->execute("SELECT 1");
        ASSERT_TRUE(next) << next.error();
    }
}

// Commands and column-less reads report a count; queries with columns report their columns
// instead.
TEST_F(PostgresExecute, StatementsWithoutColumnsReportTheirCount) {
    auto created = m_connection->execute("CREATE TABLE t (a int)");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->affected_rows, 0u);
    EXPECT_FALSE(created->returns_rows);
    EXPECT_TRUE(created->columns.empty());

    auto inserted = m_connection->execute("INSERT INTO t VALUES (1), (2), (3)");
    ASSERT_TRUE(inserted) << inserted.error();
    EXPECT_EQ(inserted->affected_rows, 3u);

    // Leading spaces and a trailing newline change nothing: all 3 rows are counted.
    auto updated = m_connection->execute("  UPDATE t SET a = a + 1\n");
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->affected_rows, 3u);
    EXPECT_FALSE(updated->returns_rows);

    // A SELECT with no columns is reported like a command: no rows returned, and its count is the
    // 3 rows it matched.
    auto no_columns = m_connection->execute("SELECT FROM t");
    ASSERT_TRUE(no_columns) << no_columns.error();
    EXPECT_FALSE(no_columns->returns_rows);
    EXPECT_EQ(no_columns->affected_rows, 3u);

    auto empty = m_connection->execute("SELECT a FROM t WHERE false");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->returns_rows);
    EXPECT_EQ(empty->columns, std::vector<std::string>{"a"});
    // A row-returning statement keeps its column names even with no rows, and its affected_rows
    // tests false.
    EXPECT_FALSE(empty->affected_rows);
}

TEST_F(PostgresExecute, BlankTextIsTheEmptyResult) {
    // The text holds spaces, a newline, a tab and a no-break space (U+00A0); all count as blank,
    // so the result equals a default QueryResult rather than an error.
    auto result = m_connection->execute(" \n\t\u00a0 ");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, QueryResult{});
}

// Two limits cut results: 1000 rows, and a cell budget. Exactly 1000 rows is not truncated, 1001
// is; with 200 columns the cut falls at 500 rows, that is 200 × 500 = 100000 cells.
TEST_F(PostgresExecute, ResultLimits) {
    struct Case {
        char const* name;
        char const* sql;
        std::size_t rows;
        bool truncated;
    };
    Case const cases[] = {
        {"exactly 1000 rows", "SELECT g FROM generate_series(1, 1000) g", 1000, false},
        {"1001 rows", "SELECT g FROM generate_series(1, 1001) g", 1000, true},
        {"a long result", "SELECT g FROM generate_series(1, 300000) g", 1000, true},
        {"a long read that may stop early", "SELECT a FROM big", 1000, true},
    };
    // The million-row table makes the last case a read of stored rows rather than a generated
    // series.
    ASSERT_TRUE(m_connection->execute("CREATE TABLE big AS SELECT g AS a FROM "
                                      "generate_series(1, 1000000) g"));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = m_connection->execute(c.sql);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->rows.size(), c.rows);
        EXPECT_EQ(result->truncated, c.truncated);
        // After each cut result the next statement must see only its own answer, 42, and none of
        // the rows left unread.
        auto next = m_connection->execute("SELECT 42");
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(next->rows[0][0], Cell(std::int64_t{42}));
    }

    // 200 columns: the cell budget stops at 500 rows.
    std::string sql = "SELECT g";
    // Builds SELECT g, g AS c1, …, g AS c199: 200 columns in all.
    for (int i = 1; i < 200; ++i)
        sql += fmt::format(", g AS c{}", i);
    sql += " FROM generate_series(1, 600) g";
    auto wide = m_connection->execute(sql);
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_EQ(wide->rows.size(), 500u);
    EXPECT_TRUE(wide->truncated);
}

TEST_F(PostgresExecute, ACutResultLeavesTheTransactionAndItsWritesAlone) {
    ASSERT_TRUE(m_connection->execute("CREATE TABLE w (a int)"));
    // Inside a transaction block the rest of a long result is read, not cancelled.
    ASSERT_TRUE(m_connection->execute("BEGIN"));
    auto long_read = m_connection->execute("SELECT g FROM generate_series(1, 200000) g");
    ASSERT_TRUE(long_read) << long_read.error();
    // The cut read inside BEGIN must not end the transaction: the insert and COMMIT that follow
    // still succeed.
    EXPECT_TRUE(long_read->truncated);
    auto insert = m_connection->execute("INSERT INTO w VALUES (1)");
    ASSERT_TRUE(insert) << insert.error();
    ASSERT_TRUE(m_connection->execute("COMMIT"));

    // A writing statement whose result is cut short still writes every row.
    auto returning =
        m_connection->execute("INSERT INTO w SELECT g FROM generate_series(1, 5000) g RETURNING a");
    ASSERT_TRUE(returning) << returning.error();
    EXPECT_TRUE(returning->truncated);
    auto count = m_connection->execute("SELECT count(*) FROM w");
    ASSERT_TRUE(count) << count.error();
    // 5001 is the 1 row committed in the transaction above plus the 5000 written by the cut INSERT
    // … RETURNING.
    EXPECT_EQ(count->rows[0][0], Cell(std::int64_t{5001}));
}

// Rows already under the limit must not hide a later error: the whole statement fails and none of
// its writes stay.
TEST_F(PostgresExecute, AFailureAfterTheRowLimitFailsTheStatement) {
    ASSERT_TRUE(m_connection->execute("CREATE TABLE parent (id int PRIMARY KEY)"));
    ASSERT_TRUE(m_connection->execute("CREATE TABLE child (id int, parent_id int REFERENCES parent "
                                      "DEFERRABLE INITIALLY DEFERRED)"));
    ASSERT_TRUE(m_connection->execute("CREATE TABLE numbers AS SELECT g AS n FROM "
                                      "generate_series(1, 5000) g"));
    struct Case {
        char const* name;
        std::string sql;
        char const* error;
    };
    auto const insert = [](int rows) {
        return fmt::format("INSERT INTO child SELECT g, 999 FROM generate_series(1, {}) g "
                           "RETURNING id",
                           rows);
    };
    char const* const violation = "db error: ERROR: insert or update on table \"child\" violates "
                                  "foreign key constraint \"child_parent_id_fkey\"\nDETAIL: Key "
                                  "(parent_id)=(999) is not present in table \"parent\".";
    // Outside a transaction block the deferred key is checked as the INSERT ends, so with 1500
    // rows the violation comes after the 1000-row limit was met; both divisions fail at g = 1500
    // and n = 1500, also past the first 1000 rows.
    Case const cases[] = {
        {"deferred key, 500 rows", insert(500), violation},
        {"deferred key, 1500 rows: checked after the limit", insert(1500), violation},
        {"a read that drains", "SELECT 1 / (g - 1500) FROM generate_series(1, 2000) g",
         "db error: ERROR: division by zero"},
        {"a read that may stop early", "SELECT 1 / (n - 1500) FROM numbers",
         "db error: ERROR: division by zero"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = m_connection->execute(c.sql);
        // The message is only built when the assertion fails, that is when result holds a value,
        // so result->rows is valid there.
        ASSERT_FALSE(result) << result->rows.size() << " rows";
        EXPECT_EQ(result.error(), c.error);
        auto count = m_connection->execute("SELECT count(*) FROM child");
        ASSERT_TRUE(count) << count.error();
        // child stays empty after each case: a failed statement keeps none of its rows.
        EXPECT_EQ(count->rows[0][0], Cell(std::int64_t{0}));
    }
}

TEST_F(PostgresExecute, AReadThatCallsAFunctionKeepsEveryWrite) {
    // A "plain" SELECT whose function writes: stopping it early would roll every write back.
    ASSERT_TRUE(m_connection->execute("CREATE TABLE log (g int)"));
    ASSERT_TRUE(m_connection->execute("CREATE FUNCTION note(g int) RETURNS int LANGUAGE sql AS "
                                      "'INSERT INTO log VALUES (g) RETURNING g'"));
    // Only 1000 of the 100000 rows come back, yet the count below must be 100000: each of the
    // function's inserts is kept.
    auto result = m_connection->execute("SELECT note(g) FROM generate_series(1, 100000) g");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->rows.size(), 1000u);
    EXPECT_TRUE(result->truncated);
    auto count = m_connection->execute("SELECT count(*) FROM log");
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(count->rows[0][0], Cell(std::int64_t{100000}));
}

TEST_F(PostgresExecute, ConversionFailureFailsTheStatement) {
    // Every value the server sends in UTF-8 decodes; a text in another client encoding does not.
    ASSERT_TRUE(m_connection->execute("SET client_encoding = 'LATIN1'"));
    auto result = m_connection->execute("SELECT 1 AS a, chr(233) AS b");
    ASSERT_FALSE(result);
    // Columns count from 0, so column 1 is b, the chr(233) text; column 0, the integer a, decoded.
    EXPECT_EQ(result.error(), "error deserializing column 1");
    ASSERT_TRUE(m_connection->execute("RESET client_encoding"));
    // Once the encoding is reset, the connection works again after the conversion failure.
    ASSERT_TRUE(m_connection->execute("SELECT 1"));
}

// The server's statement position (characters, from 1) comes back as a byte offset into the
// text given, leading white space and multi-byte characters counted.
TEST_F(PostgresExecute, ErrorsGiveTheirPlaceInTheText) {
    // In bytes: "SELECT 1\nFROM " is 14 before nope and "\n  SELECT " is 10; in "SELECT 'é€',
    // nope" é takes 2 bytes and € 3, so nope, the server's 14th character, starts at byte 16.
    struct Case {
        char const* name;
        char const* sql;
        // nullopt means the error carries no position in the text.
        std::optional<std::size_t> offset;
    } const cases[] = {
        {"misspelt keyword", "SELEKT 1", 0},
        {"missing table on a later line", "SELECT 1\nFROM nope", 14},
        {"after leading white space", "\n  SELECT nope", 10},
        {"after multi-byte characters", "SELECT 'é€', nope", 16},
        {"an execution error has no place", "SELECT 1 / (random() * 0)::int", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = m_connection->execute(c.sql);
        ASSERT_FALSE(result);
        EXPECT_EQ(m_connection->error_offset(), c.offset) << result.error();
    }
    ASSERT_TRUE(m_connection->execute("SELECT 1"));
    // A successful statement clears the offset left by the last failure.
    EXPECT_EQ(m_connection->error_offset(), std::nullopt);
}

} // namespace
} // namespace dbc
