// Completion against catalogs the engines list from the fixture's servers: on PostgreSQL,
// schemas other than public are offered and qualify their relations, and names that unquoted SQL
// would fold or misread are quoted; on MariaDB, backticks, WITH queries and MySQL comments.

#include "app/complete/completion.hpp"
#include "engines/connection.hpp"
#include "pg_server.hpp"
#include "servers/server_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dbc::complete {
namespace {

// Checks completion against catalogs read back from live servers. Each test creates schemas and
// tables with names that need quoting, connects, lists the details and builds a CatalogIndex for
// that engine and its default schema. Each case marks the caret with `|`, strips it, calls
// complete_at and compares the label and the inserted text of the leading items in order. The
// PostgreSQL test uses a scratch database from the fixture server. The MySQL test reads its
// connection settings from DBC_TEST_MYSQL_* variables and recreates its own database.
TEST(PostgresCompletion, SchemasAndQuotedNames) {
    DBC_REQUIRE_PG_SERVER(server);
    // Scratch database for this test; the owner connection below is used only to create the
    // objects.
    test::ScratchDatabase db(server, "complete");
    auto owner = db.as_user();
    // The mixed-case schema and table, and a column name with a space, are the ones that must come
    // back quoted.
    test::pg_exec(owner.get(), R"sql(
        CREATE SCHEMA sales;
        CREATE SCHEMA "Reporting";
        CREATE TABLE public.invoices (id integer, total numeric);
        CREATE TABLE sales.orders (id integer, "Customer Name" text, placed_at date);
        CREATE TABLE "Reporting"."MonthlyTotals" (month date, amount numeric);
        CREATE VIEW sales.order_totals AS SELECT id FROM sales.orders;
    )sql");
    auto connection = connect(server.profile(db.name()));
    ASSERT_TRUE(connection) << connection.error();
    auto catalog = list_details(*connection);
    ASSERT_TRUE(catalog) << catalog.error();
    // "public" is the default schema: its relations are offered bare, and relations from other
    // schemas are offered qualified.
    CatalogIndex const index(*catalog, EngineKind::Postgres, "public");

    struct Case {
        char const* name;
        char const* text;
        // Only these leading items are checked, in order; any later items may be anything.
        std::vector<std::pair<std::string, std::string>> first; // label, insert
    };
    Case const cases[] = {
        {"a default-schema relation is bare", "SELECT * FROM inv|", {{"invoices", "invoices"}}},
        {"another schema's relation is qualified",
         "SELECT * FROM ord|",
         {{"sales.orders", "sales.orders"}, {"sales.order_totals", "sales.order_totals"}}},
        {"schemas are offered, quoted as needed",
         "SELECT * FROM rep|",
         {{"Reporting", "\"Reporting\""}}},
        {"a mixed-case name is quoted with its schema",
         "SELECT * FROM mon|",
         {{"Reporting.MonthlyTotals", "\"Reporting\".\"MonthlyTotals\""}}},
        {"after a schema, its relations bare",
         "SELECT * FROM sales.|",
         {{"orders", "orders"}, {"order_totals", "order_totals"}}},
        {"after a quoted schema",
         "SELECT * FROM \"Reporting\".|",
         {{"MonthlyTotals", "\"MonthlyTotals\""}}},
        {"a qualified relation's alias",
         "SELECT o.cu| FROM sales.orders o",
         {{"Customer Name", "\"Customer Name\""}}},
        {"unquoted names fold to lower case",
         "SELECT O.PL| FROM SALES.ORDERS O",
         {{"placed_at", "placed_at"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // The caret is the byte offset of `|`, and after erasing it that offset points where the
        // mark stood: "SELECT * FROM inv|" gives 17.
        std::size_t const caret = text.find('|');
        text.erase(caret, 1);
        Completion const found = complete_at(text, caret, index, EngineKind::Postgres);
        // Makes sure the indexing below stays within the items found.
        ASSERT_GE(found.items.size(), c.first.size());
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(found.items[i].label, c.first[i].first) << i;
            EXPECT_EQ(found.items[i].insert, c.first[i].second) << i;
        }
    }
}

TEST(MysqlCompletion, BackticksWithQueriesAndComments) {
    // Each required setting comes from its own environment variable.
    DBC_REQUIRE_SERVER_ENV(host, "DBC_TEST_MYSQL_HOST");
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
    DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_MYSQL_USER");
    DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_MYSQL_PASSWORD");
    DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_MYSQL_DATABASE");
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Mysql);
    profile.host = host;
    profile.port = static_cast<std::uint16_t>(std::stoi(port));
    profile.user = user;
    profile.password = password;
    profile.database = database;
    {
        auto setup = connect(profile);
        ASSERT_TRUE(setup) << setup.error();
        // Dropping and recreating the database means each run starts with exactly the three tables
        // below.
        for (char const* sql : {"DROP DATABASE IF EXISTS dbc_complete", "CREATE DATABASE dbc_complete"})
            ASSERT_TRUE(execute(*setup, sql)) << sql;
    }
    // Later connections go to the recreated database, which is also the default schema given to
    // the index.
    profile.database = "dbc_complete";
    auto connection = connect(profile);
    ASSERT_TRUE(connection) << connection.error();
    // The table names are ordinary, contain a space, and are a reserved word; the last two must be
    // inserted in backticks.
    for (char const* sql : {
             "CREATE TABLE orders (id INT PRIMARY KEY, placed_at DATE, total DECIMAL(10,2))",
             "CREATE TABLE `order lines` (order_id INT, `line no` INT, sku VARCHAR(20))",
             "CREATE TABLE `select` (id INT)",
         })
        ASSERT_TRUE(execute(*connection, sql)) << sql;
    auto catalog = list_details(*connection);
    ASSERT_TRUE(catalog) << catalog.error();
    // Relations in dbc_complete are offered without a qualifier.
    CatalogIndex const index(*catalog, EngineKind::Mysql, "dbc_complete");

    struct Case {
        char const* name;
        char const* text;
        std::vector<std::pair<std::string, std::string>> first; // label, insert
    };
    Case const cases[] = {
        {"a name with a space is quoted with backticks",
         "SELECT * FROM ord|",
         {{"orders", "orders"}, {"order lines", "`order lines`"}}},
        {"a reserved word as a name", "SELECT * FROM sel|", {{"select", "`select`"}}},
        {"a typed backtick keeps the backtick", "SELECT * FROM `ord|", {{"orders", "`orders`"}}},
        {"a backticked alias's columns",
         "SELECT l.| FROM `order lines` AS l",
         {{"sku", "sku"}, {"line no", "`line no`"}, {"order_id", "order_id"}}},
        {"a WITH query is offered first among its peers",
         "WITH recent AS (SELECT id, placed_at AS placed FROM orders) SELECT * FROM re|",
         {{"recent", "recent"}}},
        {"a WITH query's columns, named case-insensitively",
         "WITH recent AS (SELECT id, placed_at AS placed FROM orders) SELECT R.| FROM RECENT R",
         {{"id", "id"}, {"placed", "placed"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        std::size_t const caret = text.find('|');
        text.erase(caret, 1);
        Completion const found = complete_at(text, caret, index, EngineKind::Mysql);
        ASSERT_GE(found.items.size(), c.first.size());
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(found.items[i].label, c.first[i].first) << i;
            EXPECT_EQ(found.items[i].insert, c.first[i].second) << i;
        }
    }
    // MySQL's own comments: "#" to the end of the line, "-- " with its space.
    for (char const* text : {"SELECT * FROM orders # ord", "SELECT * FROM orders -- ord"}) {
        SCOPED_TRACE(text);
        std::string const sql = text;
        // The caret sits at the very end of the text, inside the comment.
        EXPECT_TRUE(complete_at(sql, sql.size(), index, EngineKind::Mysql).items.empty());
    }
}

} // namespace
} // namespace dbc::complete
