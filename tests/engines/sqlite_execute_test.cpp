// Statement execution on SQLite: the one-statement rule, error texts, cells and result limits.

#include "engines/connection.hpp"
#include "engines/sqlite/sqlite_connection.hpp"
#include "sqlite_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace dbc {
namespace {

using test::open_sqlite;
using test::run;

// Each test gets its own in-memory database from open_sqlite, so tables made in one test never
// reach another.
class SqliteExecute : public ::testing::Test {
protected:
    sqlite::Connection db = open_sqlite(":memory:");
};

TEST_F(SqliteExecute, WhiteSpaceOnlyGivesTheEmptyResult) {
    // The three inputs are empty, ASCII white space only, and two Unicode space characters outside
    // ASCII. Each must run nothing and give a default QueryResult rather than an error.
    for (char const* sql : {"", "   \n\t  ", "\u00A0\u3000"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(run(db, sql), QueryResult{});
    }
}

TEST_F(SqliteExecute, ErrorTexts) {
    // Setup for the constraint cases: g already holds 'a', so a second 'a' breaks UNIQUE, and c
    // references p, which stays empty.
    run(db, "CREATE TABLE g(name TEXT UNIQUE)");
    run(db, "INSERT INTO g VALUES ('a')");
    run(db, "CREATE TABLE p(id INTEGER PRIMARY KEY)");
    run(db, "CREATE TABLE c(p_id INTEGER REFERENCES p(id))");
    struct Case {
        char const* name;
        char const* sql;
        char const* error;
    };
    // Each case checks the exact error text. A second statement that could only fail because the
    // first never ran still gets the multi-statement message. A syntax error in the second
    // statement is reported as that syntax error. The foreign key case passes only when
    // enforcement is switched on for the connection.
    Case const cases[] = {
        {"two statements", "SELECT 1; SELECT 2", "Multiple statements provided"},
        {"second statement naming what the first creates",
         "CREATE TABLE t(x); INSERT INTO t VALUES (1)", "Multiple statements provided"},
        {"syntax error", "SELEC 1", "near \"SELEC\": syntax error"},
        {"the statement is not quoted back", "SELECT 1 AS a\nFROM g\nWHERE nope",
         "no such column: nope"},
        {"syntax error in the second statement", "SELECT 1; SELEC 2",
         "near \"SELEC\": syntax error"},
        {"error without offset", "SELECT * FROM missing", "no such table: missing"},
        {"incomplete input", "SELECT (1", "incomplete input"},
        {"constraint while stepping", "INSERT INTO g VALUES ('a')",
         "UNIQUE constraint failed: g.name"},
        {"foreign keys are enforced", "INSERT INTO c VALUES (42)", "FOREIGN KEY constraint failed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = db.execute(c.sql);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

// sqlite3_error_offset as a byte offset into the text given (before trimming).
TEST_F(SqliteExecute, ErrorsGiveTheirPlaceInTheText) {
    run(db, "CREATE TABLE g(name TEXT)");
    struct Case {
        char const* name;
        char const* sql;
        std::optional<std::size_t> offset;
    };
    // Offsets are bytes into the untrimmed text. Two spaces plus "SELECT " put nope at 9. Lines of
    // 17 and 7 bytes plus "WHERE " put it at 30. In the é€ case, 8 bytes, then 2 for é and 3 for
    // €, then a quote, a comma and a space bring it to 16.
    Case const cases[] = {
        {"syntax error", "SELEC 1", 0},
        {"offset counts leading white space", "  SELECT nope FROM g  ", 9},
        {"on a later line", "SELECT name AS a\nFROM g\nWHERE nope = 1", 30},
        {"after multi-byte characters", "SELECT 'é€', nope FROM g", 16},
        {"syntax error in the second statement", "SELECT 1; SELEC 2", 10},
        {"no place for a missing table", "SELECT * FROM missing", std::nullopt},
        {"no place for several statements", "SELECT 1; SELECT 2", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = db.execute(c.sql);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(db.error_offset(), c.offset) << result.error();
    }
    // A successful statement clears the offset left by the last failing case, so error_offset only
    // describes the latest execute.
    ASSERT_TRUE(db.execute("SELECT 1"));
    EXPECT_EQ(db.error_offset(), std::nullopt);
}

TEST_F(SqliteExecute, TrailingCommentsAndSemicolonsAreOneStatement) {
    // Extra semicolons, block comments and a line comment running to the end of input must not
    // count as a second statement. Each input returns the single row 1.
    for (char const* sql : {"SELECT 1; -- done", "SELECT 1;;  /* end */ ;", "SELECT 1 -- x"}) {
        SCOPED_TRACE(sql);
        QueryResult result = run(db, sql);
        EXPECT_TRUE(result.returns_rows);
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(result.rows[0][0], Cell(std::int64_t{1}));
    }
}

TEST_F(SqliteExecute, ChangeCountOfStatementsWithoutColumns) {
    // A DDL statement has no columns and returns_rows is false, yet affected_rows is set to 0
    // rather than left empty.
    QueryResult created = run(db, "CREATE TABLE t(x)");
    EXPECT_FALSE(created.returns_rows);
    EXPECT_TRUE(created.columns.empty());
    EXPECT_EQ(created.affected_rows, 0u);

    EXPECT_EQ(run(db, "INSERT INTO t VALUES (1), (2)").affected_rows, 2u);
    // A statement that changes nothing leaves the previous count in place.
    EXPECT_EQ(run(db, "CREATE TABLE u(y)").affected_rows, 2u);
    EXPECT_EQ(run(db, "DELETE FROM t WHERE x = 1").affected_rows, 1u);

    QueryResult comment = run(db, "-- nothing to run");
    EXPECT_FALSE(comment.returns_rows);
}

TEST_F(SqliteExecute, StorageClassDecidesTheCell) {
    // The INTEGER column cannot convert 'abc', so SQLite keeps it as TEXT, and the cell follows
    // that storage class, not the declared type.
    run(db, "CREATE TABLE n(v INTEGER)");
    run(db, "INSERT INTO n VALUES ('abc')");
    struct Case {
        char const* sql;
        Cell expected;
    };
    std::string const r = "\xEF\xBF\xBD";
    // The int64 minimum stays an integer, 1.0 * 2 stays a real 2.0, and the three-byte blob is
    // expected as CellBytes{3}. In the cast, the middle byte is not valid UTF-8 and comes back as
    // the bytes in r, while a and b stay as they are.
    Case const cases[] = {
        {"SELECT NULL", CellNull{}},
        {"SELECT -9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"SELECT 1.0 * 2", 2.0},
        {"SELECT x'010203'", CellBytes{3}},
        {"SELECT v FROM n", std::string("abc")},
        {"SELECT CAST(x'61ff62' AS TEXT)", std::string("a" + r + "b")},
        {"SELECT 'ünï'", std::string("ünï")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        QueryResult result = run(db, c.sql);
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(result.rows[0][0], c.expected);
    }
}

TEST_F(SqliteExecute, ZeroRowsStillHaveColumns) {
    // WHERE 0 returns no rows, yet the column names are still reported and affected_rows stays
    // absent, unlike the 0 given to statements without columns.
    QueryResult result = run(db, "SELECT 1 AS a, 2 AS b WHERE 0");
    EXPECT_TRUE(result.returns_rows);
    EXPECT_EQ(result.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(result.rows.empty());
    EXPECT_FALSE(result.truncated);
    EXPECT_FALSE(result.affected_rows.has_value());
}

// Builds a recursive CTE that counts x from 1 to rows and selects the given expression once per
// row. For example, series(3, "x") gives the rows 1, 2, 3.
std::string series(int rows, std::string const& select) {
    return fmt::format("WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s LIMIT {}) "
                       "SELECT {} FROM s",
                       rows, select);
}

TEST_F(SqliteExecute, ResultLimits) {
    std::string wide;
    // Gives "x AS c0, x AS c1, ..." up to c199: 200 columns, each repeating x.
    for (int i = 0; i < 200; ++i)
        wide += fmt::format("{}x AS c{}", i == 0 ? "" : ", ", i);
    struct Case {
        char const* name;
        std::string sql;
        std::size_t rows;
        bool truncated;
    };
    // The expected counts put the limits at 1000 rows. The limit drops to 500 rows when each row
    // has 200 cells (500 × 200 = 100,000 cells). It drops to 512 rows when each row carries a
    // 16,384-byte text (512 × 16,384 = 8,388,608 bytes). Exactly 1000 rows is not marked
    // truncated; 1001 is.
    Case const cases[] = {
        {"exactly 1000 rows", series(1000, "x"), 1000, false},
        {"1001 rows", series(1001, "x"), 1000, true},
        {"200 columns: the cell budget stops at 500 rows", series(600, wide), 500, true},
        {"16 KiB texts: the byte budget stops at 512 rows",
         series(600, "printf('%.*c', 16384, 'a')"), 512, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QueryResult result = run(db, c.sql);
        EXPECT_EQ(result.rows.size(), c.rows);
        EXPECT_EQ(result.truncated, c.truncated);
    }
    // The statement stopped early is gone: the connection serves the next one normally.
    EXPECT_EQ(run(db, "SELECT 5").rows.at(0).at(0), Cell(std::int64_t{5}));
}

TEST_F(SqliteExecute, AFailureAfterTheRowLimitFailsTheStatement) {
    // The deferred foreign key is checked when the statement commits, after every RETURNING
    // row; with more rows than the limit, that is after fetching stopped.
    run(db, "CREATE TABLE parent(id INTEGER PRIMARY KEY)");
    run(db, "CREATE TABLE child(id INTEGER PRIMARY KEY, "
            "parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    // 500 stays under the 1000-row limit and 1500 goes past it. Both must fail.
    for (int rows : {500, 1500}) {
        SCOPED_TRACE(rows);
        auto result = db.execute(
            fmt::format("WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s LIMIT {}) "
                        "INSERT INTO child SELECT x, 999 FROM s RETURNING id",
                        rows));
        ASSERT_FALSE(result.has_value()) << result->rows.size() << " rows";
        EXPECT_EQ(result.error(), "FOREIGN KEY constraint failed");
        // A count of 0 shows the whole insert was undone, not only the rows past the limit.
        EXPECT_EQ(run(db, "SELECT count(*) FROM child").rows.at(0).at(0), Cell(std::int64_t{0}));
    }
    // Within the limit or beyond it, a statement that succeeds keeps its rows.
    QueryResult inserted = run(db, "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
                                   "s LIMIT 1500) INSERT INTO parent SELECT x FROM s RETURNING id");
    // truncated marks only the returned rows. The count below shows that all 1500 inserts took
    // effect.
    EXPECT_TRUE(inserted.truncated);
    EXPECT_EQ(run(db, "SELECT count(*) FROM parent").rows.at(0).at(0), Cell(std::int64_t{1500}));
}

TEST_F(SqliteExecute, LongTextsAreCapped) {
    // The first text is longer than 16,384 characters and is cut to 16,384 plus a marker. The
    // second is exactly 16,384 and is kept whole, so the cap only acts above that length.
    QueryResult result = run(db, "SELECT printf('%.*c', 20000, 'a'), printf('%.*c', 16384, 'b')");
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], Cell(std::string(16'384, 'a') + "… [truncated]"));
    EXPECT_EQ(result.rows[0][1], Cell(std::string(16'384, 'b')));
}

TEST(SqliteOpen, NeedsAFilePath) {
    // A profile straight from create has no file path, and open refuses it with its own message.
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    auto connection = sqlite::Connection::open(profile);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error(), "SQLite connection has no file path");
}

TEST(SqliteOpen, CreatesMissingFilesAndReadsUris) {
    test::TempDir dir;
    std::string const path = (dir.path() / "new.db").string();
    {
        // Scoped so the writing connection closes before the file is checked and reopened.
        sqlite::Connection db = open_sqlite(path);
        run(db, "CREATE TABLE t(x)");
        run(db, "INSERT INTO t VALUES (7)");
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    // A file: URI with mode=ro opens the same file read-only, so reads work and the insert fails
    // with SQLite's read-only error.
    sqlite::Connection again = open_sqlite("file:" + path + "?mode=ro");
    EXPECT_EQ(run(again, "SELECT x FROM t").rows.at(0).at(0), Cell(std::int64_t{7}));
    auto refused = again.execute("INSERT INTO t VALUES (8)");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "attempt to write a readonly database");
}

TEST(SqliteOpen, FailsOnAFolderThatDoesNotExist) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.file_path = "/nonexistent-folder/x.db";
    auto connection = sqlite::Connection::open(profile);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error(), "unable to open database file");
}

TEST(SqliteBrowse, RunsTheQuotedPageStatement) {
    sqlite::Connection raw = open_sqlite(":memory:");
    // The doubled quote makes the table name m"t, so browse has to quote that name itself for its
    // page statement to find the table.
    run(raw, "CREATE TABLE \"m\"\"t\"(x)");
    run(raw, "INSERT INTO \"m\"\"t\" VALUES (1), (2), (3)");
    DbConnection connection(std::move(raw));
    // With 2 and 1 as the last arguments, the page holds two rows and starts at the second
    // inserted value, 2.
    auto page = browse(connection, "main", "m\"t", 2, 1);
    ASSERT_TRUE(page.has_value()) << page.error();
    ASSERT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->rows[0][0], Cell(std::int64_t{2}));
}

} // namespace
} // namespace dbc
