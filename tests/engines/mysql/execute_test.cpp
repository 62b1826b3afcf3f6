// Statements on a real MariaDB server: cells by wire type, affected rows, multi-statement
// texts, the row limit and the text forms of server errors.

#include "mysql_server.hpp"

#include "engines/connection.hpp"

#include <fmt/format.h>

#include <limits>

namespace dbc::test {
namespace {

using ExecuteTest = MysqlServer;

// One row checks the cell each wire type becomes. The BIGINT UNSIGNED maximum exceeds every int64,
// so it comes back as text. DECIMAL keeps its scale as text ("12.50"). YEAR and TINYINT(1) become
// plain int64 values. VARBINARY and BLOB become byte counts: 0xFFFE00 is 3 bytes and 'plain ascii'
// is 11. DATETIME and JSON come back as text, and NULL becomes CellNull.
TEST_F(ExecuteTest, TurnsEachWireTypeIntoItsCell) {
    mysql::Connection connection = scratch(
        "dbc_values",
        {"CREATE TABLE v (u BIGINT UNSIGNED, i BIGINT, d DECIMAL(10,2), f DOUBLE, r FLOAT, "
         "y YEAR, t TINYINT(1), vb VARBINARY(10), bl BLOB, dt DATETIME, j JSON, n INT)",
         "INSERT INTO v VALUES (18446744073709551615, -9223372036854775808, 12.50, 2.5, 0.5, "
         "2024, 1, 0xFFFE00, 'plain ascii', '2024-01-31 12:00:00', '{\"a\": 1}', NULL)"});
    QueryResult result = run(connection, "SELECT * FROM v");
    ASSERT_TRUE(result.returns_rows);
    EXPECT_EQ(result.columns, (std::vector<std::string>{"u", "i", "d", "f", "r", "y", "t", "vb",
                                                        "bl", "dt", "j", "n"}));
    // The size is asserted rather than expected so that indexing rows[0] below cannot run past an
    // empty result.
    ASSERT_EQ(result.rows.size(), 1u);
    Row const expected = {
        std::string("18446744073709551615"),
        std::numeric_limits<std::int64_t>::min(),
        std::string("12.50"),
        2.5,
        0.5,
        std::int64_t{2024},
        std::int64_t{1},
        CellBytes{3},
        // A BLOB is binary whatever its bytes: bytes, even when they read as text.
        CellBytes{11},
        std::string("2024-01-31 12:00:00"),
        std::string("{\"a\": 1}"),
        CellNull{},
    };
    // Sizes are compared first so the indexed loop cannot read past the end of either row.
    ASSERT_EQ(result.rows[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The trace names the column, so a failing cell reports which one it is instead of a bare
        // index.
        SCOPED_TRACE(result.columns[i]);
        EXPECT_EQ(result.rows[0][i], expected[i]);
    }
    // A row-returning statement carries no affected-row count, and one row is far below the row
    // limit.
    EXPECT_FALSE(result.affected_rows);
    EXPECT_FALSE(result.truncated);
}

// REPEAT('é', 10000) is 20,000 bytes of UTF-8, because é takes two bytes. The cap of 16384 bytes
// falls after exactly 8192 of them, so no character is split. The marker is then appended, which
// gives the expected length and the é just before it.
TEST_F(ExecuteTest, CapsLongTextValues) {
    mysql::Connection connection = connect();
    Cell cell = first_cell(connection, "SELECT REPEAT('é', 10000)");
    ASSERT_EQ(cell_kind(cell), CellKind::Text);
    std::string const& text = std::get<std::string>(cell);
    EXPECT_EQ(text.size(), 16384u + std::string("… [truncated]").size());
    EXPECT_TRUE(text.ends_with("é… [truncated]"));
}

TEST_F(ExecuteTest, ReportsAffectedRows) {
    mysql::Connection connection = scratch(
        "dbc_affected", {"CREATE TABLE t (x INT)", "INSERT INTO t SELECT seq FROM seq_1_to_8"});
    // Of the values 1 to 8, those up to 5 match, so 5 rows go and 6, 7 and 8 remain.
    QueryResult deleted = run(connection, "DELETE FROM t WHERE x <= 5");
    EXPECT_FALSE(deleted.returns_rows);
    EXPECT_EQ(deleted.affected_rows, 5u);
    EXPECT_TRUE(deleted.columns.empty());

    // Only the first result of a text counts; the rest is read and dropped.
    QueryResult first = run(connection, "UPDATE t SET x = 1; SELECT 1");
    EXPECT_FALSE(first.returns_rows);
    // None of the three remaining values is already 1, so all three count as changed. The SELECT 1
    // result leaves no rows behind.
    EXPECT_EQ(first.affected_rows, 3u);
    EXPECT_TRUE(first.rows.empty());

    QueryResult select_first = run(connection, "SELECT COUNT(*) FROM t; DELETE FROM t");
    // The count is the first result, so it is what comes back; the DELETE's result is not
    // returned.
    ASSERT_EQ(select_first.rows.size(), 1u);
    EXPECT_EQ(select_first.rows[0][0], Cell(std::int64_t{3}));
    // The DELETE after it did run.
    EXPECT_EQ(first_cell(connection, "SELECT COUNT(*) FROM t"), Cell(std::int64_t{0}));
}

TEST_F(ExecuteTest, WhitespaceOnlyTextIsTheEmptyResult) {
    mysql::Connection connection = connect();
    // The text includes a no-break space. Input with nothing to run gives a default QueryResult
    // rather than a server error.
    auto result = connection.execute(" \n\t\u00a0 ");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, QueryResult{});
}

TEST_F(ExecuteTest, StopsAtTheResultLimitsAndStaysUsable) {
    // 200 columns: the budget of 100,000 cells ends the result after 500 rows.
    std::string wide = "SELECT seq";
    for (int i = 1; i < 200; ++i)
        wide += ", seq";
    wide += " FROM seq_1_to_600";
    // rows is how many rows come back, and truncated is whether the limit cut the result short.
    struct Case {
        std::string sql;
        std::size_t rows;
        bool truncated;
    } const cases[] = {
        {"SELECT seq FROM seq_1_to_1000", 1000, false},
        {"SELECT seq FROM seq_1_to_1001", 1000, true},
        {"SELECT seq, REPEAT('x', 10) FROM seq_1_to_200000", 1000, true},
        {wide, 500, true},
    };
    mysql::Connection connection = connect();
    // All cases share one connection, so each case also checks that the one before it left no
    // unread data.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 40));
        QueryResult result = run(connection, c.sql);
        ASSERT_EQ(result.rows.size(), c.rows);
        EXPECT_EQ(result.truncated, c.truncated);
        // seq starts at 1, so the first cell of the last kept row equals the number of rows kept.
        // That is 1000 at the row limit, and 500 when 200 columns reach 100,000 cells.
        EXPECT_EQ(result.rows.back()[0], Cell(static_cast<std::int64_t>(c.rows)));
        // Whatever the server still had was drained: the next statement runs.
        EXPECT_EQ(first_cell(connection, "SELECT 7"), Cell(std::int64_t{7}));
    }
}

// IF(seq = k, 1, seq) inserts the value 1 a second time at row k, which collides with the first
// row. In the second case that happens at row 1200, past the 1000-row limit. The result must
// therefore still be read to its end, or the error would never be seen.
TEST_F(ExecuteTest, AFailureAfterTheRowLimitFailsTheStatement) {
    mysql::Connection connection =
        scratch("dbc_late_failure", {"CREATE TABLE dst (id INT PRIMARY KEY) ENGINE=InnoDB"});
    struct Case {
        int rows;
        int duplicate_at;
    } const cases[] = {{500, 200}, {1500, 1200}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.rows);
        auto result = connection.execute(
            fmt::format("INSERT INTO dst SELECT IF(seq = {}, 1, seq) FROM seq_1_to_{} RETURNING id",
                        c.duplicate_at, c.rows));
        // If the statement succeeds unexpectedly, the row count it returned is printed.
        ASSERT_FALSE(result) << result->rows.size() << " rows";
        EXPECT_EQ(result.error(),
                  "MySqlError { ERROR 1062 (23000): Duplicate entry '1' for key 'PRIMARY' }");
        // InnoDB undoes the whole failed statement, so none of the rows inserted before the
        // duplicate remain.
        EXPECT_EQ(first_cell(connection, "SELECT COUNT(*) FROM dst"), Cell(std::int64_t{0}));
    }
    // A later statement of a multi-statement text does not concern the first one.
    QueryResult first = run(connection, "SELECT seq FROM seq_1_to_1500; SELECT * FROM nope");
    // The first SELECT is cut at the row limit and returned, even though the statement after it
    // names a missing table.
    EXPECT_EQ(first.rows.size(), 1000u);
}

// Rows the server has sent to this session so far.
std::int64_t rows_sent(mysql::Connection& connection) {
    // -1 marks a failed or empty status query, so a broken reading cannot pass as a count.
    auto status = connection.execute("SHOW SESSION STATUS LIKE 'Rows_sent'");
    if (!status || status->rows.empty())
        return -1;
    // Column 1 is the status value, which is sent as text. std::stoll throws if it is not a
    // number.
    return std::stoll(std::get<std::string>(status->rows[0].at(1)));
}

TEST_F(ExecuteTest, AReadWithoutSideEffectsStopsEarlyAndEverythingElseDrains) {
    mysql::Connection connection =
        scratch("dbc_early_stop",
                {"CREATE TABLE numbers (n INT) ENGINE=InnoDB",
                 "INSERT INTO numbers SELECT seq FROM seq_1_to_20000", "CREATE TABLE log (g INT)",
                 "CREATE FUNCTION note(g INT) RETURNS INT MODIFIES SQL DATA "
                 "BEGIN INSERT INTO log VALUES (g); RETURN g; END"});

    // 200,000 rows of a kilobyte each: far more than the socket buffers between the server and
    // this process hold, so a server that was not stopped has sent them all.
    std::string const wide =
        fmt::format("SELECT seq, '{}' FROM seq_1_to_200000", std::string(1000, 'x'));
    // Reading the counter before and after isolates the rows sent for the wide statement.
    std::int64_t const before = rows_sent(connection);
    QueryResult read = run(connection, wide);
    EXPECT_EQ(read.rows.size(), 1000u);
    EXPECT_TRUE(read.truncated);
    std::int64_t const sent = rows_sent(connection) - before;
    // Sending every row would give 200,000, so staying under half of that shows the read was
    // stopped.
    EXPECT_LT(sent, 100000) << "the server was not stopped";
    // The count is recorded in the test report so the real figure can be seen even when the test
    // passes.
    RecordProperty("rows_sent", std::to_string(sent));
    // The stop concerned that statement only.
    EXPECT_EQ(first_cell(connection, "SELECT COUNT(*) FROM numbers"), Cell(std::int64_t{20000}));

    // A function call may write: every row is produced, and every write kept.
    QueryResult noted = run(connection, "SELECT note(n) FROM numbers");
    EXPECT_EQ(noted.rows.size(), 1000u);
    EXPECT_TRUE(noted.truncated);
    EXPECT_EQ(first_cell(connection, "SELECT COUNT(*) FROM log"), Cell(std::int64_t{20000}));
}

TEST_F(ExecuteTest, BrowsesATablePageThroughTheEngineDispatch) {
    // The doubled backtick escapes a backtick inside the name, so browsing must quote the name
    // again to reach the table.
    scratch("dbc_browse", {"CREATE TABLE `odd``page` (n INT)",
                           "INSERT INTO `odd``page` SELECT seq FROM seq_1_to_30"});
    ConnectionProfile browse_profile = profile();
    browse_profile.database = "dbc_browse";
    // The connection is opened through the engine-neutral entry point rather than
    // mysql::Connection, so the engine dispatch is what gets tested.
    auto connection = dbc::connect(browse_profile);
    ASSERT_TRUE(connection) << connection.error();
    EXPECT_EQ(connection->kind(), EngineKind::Mysql);
    auto catalog = dbc::list_catalog(*connection);
    ASSERT_TRUE(catalog) << catalog.error();
    SchemaInfo const& schema = catalog->front();
    // A page of 10 rows after skipping 20 gives the values 21 to 30.
    auto page = dbc::browse(*connection, schema.name, schema.tables.at(0).name, 10, 20);
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->rows.size(), 10u);
    EXPECT_EQ(page->rows.front()[0], Cell(std::int64_t{21}));
    EXPECT_EQ(page->rows.back()[0], Cell(std::int64_t{30}));
    // For this engine, cancelling targets the server connection id, which must be non-zero.
    CancelMeans const means = dbc::cancel_means(*connection);
    auto const* target = std::get_if<mysql::KillTarget>(&means);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target->connection_id(), 0u);
}

// The expected texts show the format MySqlError { ERROR code (SQLSTATE): message }. USE mysql
// fails because the test user has no rights on that database.
TEST_F(ExecuteTest, ServerErrorsCarryCodeStateAndMessage) {
    mysql::Connection connection = connect();
    struct Case {
        char const* sql;
        char const* error;
    } const cases[] = {
        {"SELECT * FROM no_such_table",
         "MySqlError { ERROR 1146 (42S02): Table 'dbc_test.no_such_table' doesn't exist }"},
        {"SELEC 1", "MySqlError { ERROR 1064 (42000): You have an error in your SQL syntax; check "
                    "the manual that corresponds to your MariaDB server version for the right "
                    "syntax to use near 'SELEC 1' at line 1 }"},
        {"USE mysql", "MySqlError { ERROR 1044 (42000): Access denied for user 'dbc_user'@'%' to "
                      "database 'mysql' }"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = connection.execute(c.sql);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // Three failures in a row leave the connection usable.
    EXPECT_EQ(first_cell(connection, "SELECT 1"), Cell(std::int64_t{1}));
}

// The place of an error, as a byte offset into the text given: found from the quote and line
// of a syntax error; nothing for errors without a place.
TEST_F(ExecuteTest, SyntaxErrorsGiveTheirPlaceInTheText) {
    mysql::Connection connection = connect();
    struct Case {
        char const* name;
        char const* sql;
        std::optional<std::size_t> offset;
    } const cases[] = {
        {"first word", "SELEC 1", 0},
        {"on a later line, the word also earlier", "SELECT 1,\n  2\nFROM WHERE", 19},
        {"after leading blank lines", "\n\n  SELECT 1 FROM WHERE", 18},
        {"after a multi-byte literal", "SELECT 'é€' FROM WHERE", 20},
        {"at the end of the text", "SELECT 1 +", 10},
        {"no place for a missing table", "SELECT * FROM no_such_table", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = connection.execute(c.sql);
        ASSERT_FALSE(result);
        EXPECT_EQ(connection.error_offset(), c.offset) << result.error();
    }
    // A successful statement clears the offset left by the last failure.
    ASSERT_TRUE(connection.execute("SELECT 1"));
    EXPECT_EQ(connection.error_offset(), std::nullopt);
}

} // namespace
} // namespace dbc::test
