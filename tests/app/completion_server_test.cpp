// Completion against a catalog the PostgreSQL engine lists from the fixture's server: schemas
// other than public are offered and qualify their relations, and names that unquoted SQL would
// fold or misread are quoted.

#include "app/complete/completion.hpp"
#include "engines/connection.hpp"
#include "pg_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dbc::complete {
namespace {

TEST(PostgresCompletion, SchemasAndQuotedNames) {
    DBC_REQUIRE_PG_SERVER(server);
    test::ScratchDatabase db(server, "complete");
    auto owner = db.as_user();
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
    CatalogIndex const index(*catalog, EngineKind::Postgres, "public");

    struct Case {
        char const* name;
        char const* text;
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
        std::size_t const caret = text.find('|');
        text.erase(caret, 1);
        Completion const found = complete_at(text, caret, index, EngineKind::Postgres);
        ASSERT_GE(found.items.size(), c.first.size());
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(found.items[i].label, c.first[i].first) << i;
            EXPECT_EQ(found.items[i].insert, c.first[i].second) << i;
        }
    }
}

} // namespace
} // namespace dbc::complete
