// Values of every decoded type, the placeholder types and arrays, read back from the server in
// the binary format.

#include "engines/postgres/postgres_connection.hpp"
#include "pg_server.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

Cell text(std::string value) {
    return Cell(std::move(value));
}
Cell integer(std::int64_t value) {
    return Cell(value);
}

struct ValueCase {
    char const* name;
    char const* expression;
    Cell expected;
};

ValueCase const k_values[] = {
    {"bool true", "true", text("true")},
    {"bool false", "false", text("false")},
    {"bool null", "NULL::bool", Cell(CellNull{})},
    {"int2 is an integer", "(-7)::int2", integer(-7)},
    {"int4", "2147483647::int4", integer(2147483647)},
    {"int8", "(-9223372036854775807)::int8", integer(-9223372036854775807)},
    {"float4 keeps its own digits", "0.1::float4", Cell(0.1)},
    {"float8", "2.5::float8", Cell(2.5)},
    {"float8 nan", "'NaN'::float8", Cell(std::numeric_limits<double>::quiet_NaN())},
    {"text", "'héllo'::text", text("héllo")},
    {"varchar", "'abc'::varchar(10)", text("abc")},
    {"bpchar keeps its padding", "'ab'::char(4)", text("ab  ")},
    {"name", "'pg'::name", text("pg")},
    {"bytea keeps only its length", "'\\x000102'::bytea", Cell(CellBytes{3})},
    {"json compact", "'{ \"a\" : [1, 2],  \"b\": \"x y\" }'::json",
     text(R"({"a":[1,2],"b":"x y"})")},
    {"jsonb compact", "'{\"b\": {\"c\": null}, \"a\": 1}'::jsonb",
     text(R"({"a":1,"b":{"c":null}})")},
    {"json null", "'null'::json", text("null")},
    {"uuid", "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid",
     text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
    {"numeric nan", "'NaN'::numeric", text("NaN")},
    {"numeric infinity", "'Infinity'::numeric", text("Infinity")},
    {"numeric minus infinity", "'-Infinity'::numeric", text("-Infinity")},
    {"numeric zero with scale", "0.00::numeric", text("0.00")},
    {"numeric negative", "(-5)::numeric", text("-5")},
    {"numeric fraction", "123456789.000001::numeric", text("123456789.000001")},
    {"numeric two groups", "12.34::numeric", text("12.34")},
    {"numeric weight one", "10002::numeric", text("10002")},
    {"numeric small", "0.00001234::numeric", text("0.00001234")},
    {"numeric scale padding", "1.000::numeric", text("1.000")},
    {"date", "'2024-01-02'::date", text("2024-01-02")},
    {"date before year one", "'0002-03-04 BC'::date", text("-0001-03-04")},
    {"date after 9999", "'10000-01-01'::date", text("+10000-01-01")},
    {"time", "'12:00'::time", text("12:00:00")},
    {"time micros", "'01:02:03.000004'::time", text("01:02:03.000004")},
    {"timestamp", "'2024-01-02 03:04:05.25'::timestamp", text("2024-01-02 03:04:05.250")},
    {"timestamptz in utc", "'2024-01-02 03:04:05.5+00'::timestamptz",
     text("2024-01-02T03:04:05.500+00:00")},
    {"timestamptz from another zone", "'2024-01-02 05:04:05+02'::timestamptz",
     text("2024-01-02T03:04:05+00:00")},
    {"interval placeholder", "'1 day'::interval", text("<interval: binary value>")},
    {"interval null placeholder", "NULL::interval", text("<interval: binary value>")},
    {"inet placeholder", "'10.0.0.1'::inet", text("<inet: binary value>")},
    {"money placeholder", "1.5::money", text("<money: binary value>")},
    {"timetz placeholder", "'12:00+01'::timetz", text("<timetz: binary value>")},
    {"oid placeholder", "1::oid", text("<oid: binary value>")},
    {"char placeholder", "'x'::\"char\"", text("<char: binary value>")},
    {"point placeholder", "'(1,2)'::point", text("<point: binary value>")},
    {"range placeholder", "int4range(1, 5)", text("<int4range: binary value>")},
    {"record placeholder", "ROW(1, 'a')", text("<record: binary value>")},
    {"xml null placeholder", "NULL::xml", text("<xml: binary value>")},
    {"enum placeholder", "'happy'::mood", text("<mood: binary value>")},
    {"domain reads as its base type", "5::posint", integer(5)},
    {"int4 array with null", "ARRAY[1, 2, NULL]::int4[]", text("[1, 2, NULL]")},
    {"empty array", "'{}'::int4[]", text("[]")},
    {"null array", "NULL::int4[]", Cell(CellNull{})},
    {"text array", "ARRAY['a', 'b c']", text("[a, b c]")},
    {"two-dimensional", "'{{1,2},{3,4}}'::int4[]",
     text("<int4[]: 2-dimensional array unsupported>")},
    {"unsupported element", "ARRAY['\\x01'::bytea]",
     text("<bytea[]: unsupported array element type bytea>")},
    {"enum array", "ARRAY['sad'::mood]", text("<mood[]: unsupported array element type mood>")},
    {"float8 array", "ARRAY[1, 0.1, 1e20, 1e-7, 'NaN', '-Infinity']::float8[]",
     text("[1, 0.1, 1e+20, 1e-07, NaN, -Infinity]")},
    {"float4 array", "ARRAY[0.1, 1.5]::float4[]", text("[0.1, 1.5]")},
    {"bool array", "ARRAY[true, false, NULL]", text("[true, false, NULL]")},
    {"int2 array", "ARRAY[1, -2]::int2[]", text("[1, -2]")},
    {"int8 array", "ARRAY[9223372036854775807]::int8[]", text("[9223372036854775807]")},
    {"numeric array", "ARRAY[1.50, -2, 'NaN']::numeric[]", text("[1.50, -2, NaN]")},
    {"date array", "ARRAY['2024-01-02'::date]", text("[2024-01-02]")},
    {"time array", "ARRAY['12:30'::time]", text("[12:30:00]")},
    {"timestamp array", "ARRAY['2024-01-02 03:04:05'::timestamp]", text("[2024-01-02 03:04:05]")},
    {"timestamptz array", "ARRAY['2024-01-02 03:04:05.123456+00'::timestamptz]",
     text("[2024-01-02T03:04:05.123456+00:00]")},
    {"uuid array", "ARRAY['a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid]",
     text("[a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11]")},
    {"jsonb array", "ARRAY['{\"a\": 1}'::jsonb, 'null']", text("[{\"a\":1}, null]")},
    {"varchar array", "ARRAY['x'::varchar, NULL]", text("[x, NULL]")},
};

class PostgresValues : public ::testing::Test {
protected:
    void SetUp() override {
        DBC_REQUIRE_PG_SERVER(server);
        m_database = std::make_unique<test::ScratchDatabase>(server, "values");
        auto owner = m_database->as_user();
        test::pg_exec(owner.get(), "CREATE TYPE mood AS ENUM ('sad', 'happy');"
                                   "CREATE DOMAIN posint AS int4 CHECK (VALUE > 0);");
        auto connection = postgres::Connection::open(server.profile(m_database->name()));
        ASSERT_TRUE(connection) << connection.error();
        m_connection = std::make_unique<postgres::Connection>(std::move(*connection));
    }

    std::unique_ptr<test::ScratchDatabase> m_database;
    std::unique_ptr<postgres::Connection> m_connection;
};

bool same_cell(Cell const& a, Cell const& b) {
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b) &&
        std::isnan(std::get<double>(a)) && std::isnan(std::get<double>(b)))
        return true;
    return a == b;
}

TEST_F(PostgresValues, DecodesEachTypeToItsCell) {
    for (auto const& c : k_values) {
        SCOPED_TRACE(c.name);
        auto result = m_connection->execute(fmt::format("SELECT {} AS v", c.expression));
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->rows.size(), 1u);
        ASSERT_EQ(result->rows[0].size(), 1u);
        EXPECT_TRUE(same_cell(result->rows[0][0], c.expected))
            << "got " << cell_display_text(result->rows[0][0]) << ", want "
            << cell_display_text(c.expected);
    }
}

TEST_F(PostgresValues, PlaceholderTypesShowTheirPlaceholderInEveryRow) {
    auto result = m_connection->execute(
        "SELECT i FROM (VALUES ('1 day'::interval), (NULL), ('2 hours')) AS t(i)");
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->rows.size(), 3u);
    for (auto const& row : result->rows)
        EXPECT_EQ(row[0], text("<interval: binary value>"));
}

TEST_F(PostgresValues, LongArraysAreCutOrRefused) {
    auto full = m_connection->execute("SELECT array_agg(g) FROM generate_series(1, 100000) g");
    ASSERT_TRUE(full) << full.error();
    auto const& cut = std::get<std::string>(full->rows[0][0]);
    std::string const suffix = "]… [truncated]";
    ASSERT_TRUE(cut.ends_with(suffix)) << cut.substr(cut.size() - 40);
    EXPECT_LE(cut.size() - suffix.size(), 16'368u);
    EXPECT_GT(cut.size() - suffix.size(), 16'360u);
    EXPECT_TRUE(cut.starts_with("[1, 2, 3, "));

    auto over = m_connection->execute("SELECT array_agg(g) FROM generate_series(1, 100001) g");
    ASSERT_TRUE(over) << over.error();
    EXPECT_EQ(over->rows[0][0], text("<int4[]: 100001 elements exceeds display limit of 100000>"));
}

TEST_F(PostgresValues, LongTextIsCapped) {
    auto result = m_connection->execute("SELECT repeat('é', 10000)");
    ASSERT_TRUE(result) << result.error();
    auto const& value = std::get<std::string>(result->rows[0][0]);
    // 20,000 bytes of two-byte characters: 8192 of them fit in 16,384 bytes.
    std::string expected;
    for (int i = 0; i < 8192; ++i)
        expected += "é";
    expected += "… [truncated]";
    EXPECT_EQ(value, expected);
}

TEST_F(PostgresValues, UserTypesAreLookedUpOncePerConnection) {
    // A type created after the connection's first statement is still found.
    ASSERT_TRUE(m_connection->execute("SELECT 'sad'::mood"));
    ASSERT_TRUE(m_connection->execute("CREATE TYPE colour AS ENUM ('red')"));
    auto result = m_connection->execute("SELECT 'red'::colour, ARRAY['red'::colour], 'sad'::mood");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->rows[0], (Row{text("<colour: binary value>"),
                                    text("<colour[]: unsupported array element type colour>"),
                                    text("<mood: binary value>")}));
}

} // namespace
} // namespace dbc
