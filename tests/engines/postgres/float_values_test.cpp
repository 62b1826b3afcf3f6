// Floating-point values on a real PostgreSQL server next to what psql prints for them: where the
// two differ, the table says how and why.

#include "engines/postgres/postgres_connection.hpp"
#include "pg_server.hpp"
#include "support/peer_client.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// Each expression is selected once through the engine and once through psql, and both printed
// forms are checked against the table.
TEST(PostgresFloats, PrintAsPsqlDoes) {
    DBC_REQUIRE_PG_SERVER(server);
    auto connection = postgres::Connection::open(server.profile());
    ASSERT_TRUE(connection) << connection.error();
    struct Case {
        char const* name;
        char const* expression;
        char const* ours;
        // What psql -At prints when it differs from ours.
        char const* peer;
    };
    // A nullptr peer means psql prints the same text as ours; NULL reads "NULL" here but is an
    // empty line under psql -At.
    Case const cases[] = {
        {"tiny", "1e-10::float8", "1e-10", nullptr},
        {"pi", "pi()", "3.141592653589793", nullptr},
        {"huge", "1e308::float8", "1e+308", nullptr},
        {"a third", "(1::float8 / 3)", "0.3333333333333333", nullptr},
        {"whole number keeps a decimal", "3::float8", "3.0", "3"},
        {"negative zero", "'-0'::float8", "-0.0", "-0"},
        {"exponent from 1e15", "1e15::float8", "1e+15", nullptr},
        {"below 1e-4", "0.00001::float8", "1e-05", nullptr},
        {"infinity", "'infinity'::float8", "Infinity", nullptr},
        {"minus infinity", "'-infinity'::float8", "-Infinity", nullptr},
        {"not a number", "'nan'::float8", "NaN", nullptr},
        {"float4 keeps its own digits", "0.1::float4", "0.1", nullptr},
        {"float4 a third", "(1::float4 / 3::float4)", "0.33333334", nullptr},
        {"float4 plain up to 1e15, unlike float4's own output", "1234567::float4", "1234567.0",
         "1.234567e+06"},
        {"float4 largest", "3.4028235e38::float4", "3.4028235e+38", nullptr},
        {"null", "NULL::float8", "NULL", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const sql = fmt::format("SELECT {}", c.expression);
        auto result = connection->execute(sql);
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->rows.size(), 1u);
        EXPECT_EQ(cell_display_text(result->rows[0][0]), c.ours);
        // -X skips the psqlrc so local settings can't change the output, -A and -t print the bare
        // value, and the password travels through PGPASSWORD in the child's environment.
        auto const psql = test::peer_output(
            {"psql", "-X", "-At", "-h", server.host, "-p", std::to_string(server.port), "-U",
             server.user, "-d", server.database, "-c", sql},
            {"PGPASSWORD=" + server.password});
        EXPECT_EQ(psql, std::string(c.peer ? c.peer : c.ours));
    }
}

} // namespace
} // namespace dbc
