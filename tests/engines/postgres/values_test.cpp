// Values of every family of types read back from the server, each compared with what psql
// prints for the same query on the same server: the types the binary decoders know, the rest
// in the server's own text, arrays as the server writes them, NULL in every type. A table whose
// columns all decode in binary and one that needs the text format hold the same kinds of
// values, so both ways of fetching are held to psql.

#include "engines/postgres/postgres_connection.hpp"
#include "pg_server.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

namespace dbc {
namespace {

// Checks that cells read through postgres::Connection match what psql prints for the same query on
// the same scratch database, and that types with a form of their own come out the same whether the
// result is fetched in binary or in text. SetUp creates the scratch database, adds the k_types
// enum and domain as its owner, and only then opens the connection, so the family tables and
// extensions made inside a test appear after the connection is open. psql_rows runs psql through a
// shell and splits its output into cells, and shows decides for each kind of cell whether it
// matches a printed value. Further tests pin the caps on long arrays and long texts, and the
// reading of a type created mid-session.
Cell text(std::string value) {
    return Cell(std::move(value));
}
// Expected integer cells are built from std::int64_t, so they hold the integer alternative that
// shows and operator== compare against.
Cell integer(std::int64_t value) {
    return Cell(value);
}

// What every test of this file reads.
constexpr char const* k_types = R"sql(
CREATE TYPE mood AS ENUM ('sad', 'happy', 'NULL', 'a,b');
CREATE DOMAIN posint AS int4 CHECK (VALUE > 0);
)sql";

// Made by the superuser: PostGIS may only be created by one.
constexpr char const* k_extensions = R"sql(
CREATE EXTENSION hstore;
CREATE EXTENSION citext;
CREATE EXTENSION ltree;
CREATE EXTENSION cube;
CREATE EXTENSION postgis;
)sql";

// One table per family of types; every table's last row is NULL in every column but id.
constexpr char const* k_families = R"sql(
CREATE TYPE pair AS (a int, b text);
CREATE DOMAIN posnum AS numeric CHECK (VALUE > 0);

CREATE TABLE numbers (id int, i2 int2, i4 int4, i8 int8, n numeric, f4 float4, f8 float8,
                      pn posnum, pi posint);
INSERT INTO numbers VALUES
    (1, -32768, 2147483647, -9223372036854775808, 123456789.000001, 0.1, 1e-10, 0.5, 5),
    (2, 0, -1, 9223372036854775807, 'NaN', 'Infinity', '-Infinity', 1e20, 1),
    (3, 1, 1, 1, '-Infinity', -0.0, 3.141592653589793, 0.00001234, 2),
    (4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE TABLE numbers_with_money AS SELECT *, (i4 / 4)::money AS m FROM numbers;

CREATE TABLE texts (id int, t text, v varchar(10), c char(4), nm name, ch "char", ci citext,
                    x xml);
INSERT INTO texts VALUES
    (1, 'héllo', 'abc', 'ab', 'pg', 'x', 'MiXed', '<a b="1">t</a>'),
    (2, 'NULL', '', '', '', '', '', ''),
    (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE bits (id int, b bytea, b4 bit(4), vb varbit);
INSERT INTO bits VALUES (1, '\x00ff10', B'1010', B'1'), (2, '', B'0000', B''),
                        (3, NULL, NULL, NULL);

CREATE TABLE dates (id int, d date);
INSERT INTO dates VALUES (1, '2024-01-02'), (2, 'infinity'), (3, '-infinity'),
    (4, '5874897-12-31'), (5, '4713-01-01 BC'), (6, '0044-03-15 BC'), (7, '10000-01-01'),
    (8, NULL);
CREATE TABLE dates_and_spans (id int, d date, i interval, tz timetz);
INSERT INTO dates_and_spans VALUES
    (1, '0044-03-15 BC', '1 year 2 mons 3 days 04:05:06.5', '12:00+01'),
    (2, 'infinity', '-1 day', '23:59:59.999999-14:59'),
    (3, NULL, NULL, NULL);

CREATE TABLE network (id int, i inet, c cidr, m macaddr, m8 macaddr8);
INSERT INTO network VALUES (1, '10.0.0.1/8', '10.0.0.0/8', '08:00:2b:01:02:03',
                            '08:00:2b:01:02:03:04:05'),
                           (2, '::1', '2001:db8::/32', '00:00:00:00:00:00', '00:00:00:ff:fe:00:00:00'),
                           (3, NULL, NULL, NULL, NULL);

CREATE TABLE geometric (id int, p point, l line, s lseg, b box, pa path, po polygon, c circle);
INSERT INTO geometric VALUES
    (1, '(1,2)', '{1,-1,0}', '[(0,0),(1,1)]', '((1,1),(0,0))', '[(0,0),(1,1),(2,0)]',
     '((0,0),(1,1),(1,0))', '<(0,0),1.5>'),
    (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE search (id int, v tsvector, q tsquery);
INSERT INTO search VALUES (1, 'a fat cat:3 sat', 'fat & (rat | cat)'), (2, NULL, NULL);

CREATE TABLE ranges (id int, r int4range, n numrange, d daterange, m int4multirange,
                     e int4range);
INSERT INTO ranges VALUES (1, '[1,5)', '(1.5,2.5]', '[2024-01-01,)', '{[1,3), [5,7)}', 'empty'),
                          (2, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE others (id int, o oid, u uuid, l pg_lsn, mo mood, pr pair, tid tid);
INSERT INTO others VALUES
    (1, 4294967295, 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11', '16/B374D848', 'happy',
     ROW(1, 'a "b"'), '(0,1)'),
    (2, 0, '00000000-0000-0000-0000-000000000000', '0/0', 'NULL', ROW(NULL, ''), '(1,2)'),
    (3, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE extensions (id int, h hstore, c citext, l ltree, cu cube,
                         g geometry(Point, 4326), gg geography, lq lquery);
INSERT INTO extensions VALUES
    (1, 'a=>1, "b c"=>NULL', 'ÄbC', 'top.science.astronomy', '(1,2),(3,4)',
     'SRID=4326;POINT(1 2)', 'POINT(10 20)', 'top.*'),
    (2, '', '', '', '(0)', 'SRID=4326;POINT EMPTY', 'LINESTRING(0 0, 1 1)', '*'),
    (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE binary_arrays (id int, i int4[], t text[], f8 float8[], f4 float4[], b bool[],
                            d date[], n numeric[], u uuid[], c char(2)[], i8 int8[], i2 int2[],
                            nm name[], v varchar[]);
INSERT INTO binary_arrays VALUES
    (1, '{{1,2},{3,4}}', ARRAY['NULL', NULL, ',', '', 'a b', 'x"y\z', '{}', 'null'],
     ARRAY[1e20, 1e-7, 0.1, 'NaN', '-Infinity', 123456789012345678, -0.0]::float8[],
     ARRAY[0.1, 1e6, 123456, 1e-5]::float4[], '{t,f,NULL}',
     ARRAY['2024-01-02', 'infinity', '0044-03-15 BC']::date[], '{1.50,-2,NaN}',
     '{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}', '{a,"b "}', '{9223372036854775807}', '{-1}',
     '{pg}', '{x,NULL}'),
    (2, '[0:2]={7,8,9}', '{}', '{{{1}},{{2}}}', '[-2:-1]={1,2}', '{}', '{NULL}', '{}', '{}',
     '{}', '{}', '{}', '{}', '{" "}'),
    (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE text_arrays (id int, bt bytea[], ip inet[], h hstore[], mo mood[], pr pair[],
                          ts timestamp[], j jsonb[], bx box[], r int4range[], iv interval[],
                          i int4[], t text[]);
INSERT INTO text_arrays VALUES
    (1, ARRAY['\x0102'::bytea, ''], '{10.0.0.1,::1}', ARRAY['a=>1'::hstore, 'b=>NULL'],
     '{sad,NULL,"NULL","a,b"}', ARRAY[ROW(1, 'x,y')::pair, NULL],
     ARRAY['2024-01-02 03:04:05.5', 'infinity', '0044-03-15 BC']::timestamp[],
     ARRAY['{"a": [1, "b"]}', 'null']::jsonb[], ARRAY['((1,1),(0,0))', '((2,2),(1,1))']::box[],
     '{"[1,3)",empty}', ARRAY['1 day', '-00:00:01']::interval[], '[0:1][1:2]={{1,2},{3,4}}',
     ARRAY['NULL', NULL, '']),
    (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
)sql";

// Must match the null= setting passed to psql in psql_rows. The control bytes around it appear in
// none of the tables' values, so shows can tell a real NULL from the text 'NULL' stored in texts
// and others.
constexpr char const* k_null_marker = "\x01NULL\x01";

// What psql prints for each cell of a query, unaligned, without headers, NULL as the marker.
std::vector<std::vector<std::string>>
psql_rows(test::PgServer const& server, std::string const& database, std::string const& sql) {
    // -X skips the user's psqlrc, -A and -t give unaligned rows without headers, and -F and -R set
    // the field and record separators to 0x1f and 0x1e, so values holding commas, bars or newlines
    // still split correctly. The SQL is wrapped in single quotes, so it must contain none; the
    // SELECT built by the test has none.
    std::string const command = fmt::format(
        "PGPASSWORD='{}' psql -X -q -A -t -F $'\\x1f' -R $'\\x1e' -P 'null=\x01NULL\x01' "
        "-h {} -p {} -U {} -d {} -c '{}'",
        server.password, server.host, server.port, server.user, database, sql);
    // The command goes through bash -c because the $'...' quoting of the separators is a bash
    // form.
    std::FILE* pipe = ::popen(("bash -c \"" + command + "\"").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // A nonzero exit from psql marks the test failed, but the output read so far is still split
    // and returned.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    // psql ends its output with one newline after the last record; dropping it keeps the newline
    // out of the last field.
    if (out.ends_with('\n'))
        out.pop_back();
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    // Empty output gives no rows. Otherwise each 0x1e ends a record, so "1\x1fa\x1e2\x1fb" splits
    // into [1, a] and [2, b].
    while (start <= out.size() && !out.empty()) {
        std::size_t end = out.find('\x1e', start);
        std::string_view const record =
            std::string_view(out).substr(start, end == std::string::npos ? end : end - start);
        std::vector<std::string> fields;
        std::size_t f = 0;
        // A record without 0x1f still yields one field, and empty fields between separators are
        // kept, so the empty strings in texts row 2 stay in their columns.
        while (true) {
            std::size_t const sep = record.find('\x1f', f);
            fields.emplace_back(record.substr(f, sep == std::string_view::npos ? sep : sep - f));
            if (sep == std::string_view::npos)
                break;
            f = sep + 1;
        }
        rows.push_back(std::move(fields));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return rows;
}

// Whether a cell shows what psql printed. Cells keep the forms their kind prescribes: integers
// and reals as numbers (compared by value), bytes as their length.
bool shows(Cell const& cell, std::string const& printed) {
    // The NULL marker is tested first, so a NULL cell matches only the marker, and the marker
    // matches only a NULL cell.
    if (printed == k_null_marker)
        return std::holds_alternative<CellNull>(cell);
    // Integers must print exactly as std::to_string writes them, e.g. -9223372036854775808 for the
    // int8 minimum.
    if (auto const* number = std::get_if<std::int64_t>(&cell))
        return printed == std::to_string(*number);
    // from_chars errors are not checked: text that does not parse leaves the value at 0 and simply
    // fails to match.
    if (auto const* real = std::get_if<double>(&cell)) {
        double parsed = 0;
        std::from_chars(printed.data(), printed.data() + printed.size(), parsed);
        float parsed4 = 0;
        std::from_chars(printed.data(), printed.data() + printed.size(), parsed4);
        // NaN never equals itself, so it is checked apart. A printed float4 such as 0.1 matches
        // either the double 0.1 or the float 0.1f widened exactly, whichever the cell holds.
        return (std::isnan(*real) && std::isnan(parsed)) || parsed == *real ||
               static_cast<double>(parsed4) == *real;
    }
    if (auto const* bytes = std::get_if<CellBytes>(&cell))
        return printed.starts_with("\\x") && bytes->size == (printed.size() - 2) / 2;
    if (auto const* value = std::get_if<std::string>(&cell))
        return *value == printed;
    // Any other alternative of Cell never counts as a match.
    return false;
}

class PostgresValues : public ::testing::Test {
protected:
    // Order matters here: k_types must exist before the connection opens, because k_own_forms
    // reads posint and the last test reads mood.
    void SetUp() override {
        DBC_REQUIRE_PG_SERVER(server);
        m_server = server;
        // Each test gets its own scratch database, so the types and tables created here do not
        // carry over between tests.
        m_database = std::make_unique<test::ScratchDatabase>(server, "values");
        auto owner = m_database->as_user();
        test::pg_exec(owner.get(), k_types);
        auto connection = postgres::Connection::open(server.profile(m_database->name()));
        // If the connection fails to open, the test stops here with the error, and m_connection
        // stays null.
        ASSERT_TRUE(connection) << connection.error();
        m_connection = std::make_unique<postgres::Connection>(std::move(*connection));
    }

    // Kept by value so psql_rows can reach the host, port and credentials after SetUp returns.
    test::PgServer m_server;
    // Owns the scratch database for the life of the fixture and hands out its owner and superuser
    // sessions.
    std::unique_ptr<test::ScratchDatabase> m_database;
    std::unique_ptr<postgres::Connection> m_connection;
};

TEST_F(PostgresValues, EveryFamilyShowsWhatPsqlPrints) {
    // PostGIS can only be created by the superuser, so k_extensions runs in that session before
    // the owner builds the tables that use those types.
    auto super = m_database->as_superuser();
    test::pg_exec(super.get(), k_extensions);
    auto owner = m_database->as_user();
    test::pg_exec(owner.get(), k_families);
    // Each table is read twice, once by the connection and once by psql, and the two readings are
    // compared cell by cell.
    char const* const tables[] = {
        "numbers",       "numbers_with_money", "texts",  "bits",   "dates",  "dates_and_spans",
        "network",       "geometric",          "search", "ranges", "others", "extensions",
        "binary_arrays", "text_arrays",
    };
    for (char const* table : tables) {
        SCOPED_TRACE(table);
        // ORDER BY id gives both readings the same row order, so rows can be paired by index.
        std::string const sql = fmt::format("SELECT * FROM {} ORDER BY id", table);
        auto result = m_connection->execute(sql);
        ASSERT_TRUE(result) << result.error();
        auto const printed = psql_rows(m_server, m_database->name(), sql);
        // The counts are asserted before indexing, so a missing row stops this table instead of
        // reading past the end.
        ASSERT_EQ(result->rows.size(), printed.size());
        for (std::size_t r = 0; r < printed.size(); ++r) {
            ASSERT_EQ(result->rows[r].size(), printed[r].size()) << "row " << r;
            for (std::size_t c = 0; c < printed[r].size(); ++c)
                EXPECT_TRUE(shows(result->rows[r][c], printed[r][c]))
                    << result->columns[c] << " in row " << r << ": got "
                    << cell_display_text(result->rows[r][c]) << ", psql printed " << printed[r][c];
        }
        // The last row is NULL in every column but id.
        for (std::size_t c = 1; c < result->rows.back().size(); ++c)
            EXPECT_EQ(result->rows.back()[c], Cell(CellNull{})) << result->columns[c];
    }
}

// Types whose cells have a form of their own instead of psql's: booleans as words, JSON
// compact, times with three or six fraction digits, timestamptz as RFC 3339 in UTC. Each
// expression is read alone (the binary format) and beside an interval (the text format).
struct ValueCase {
    // Shown in the SCOPED_TRACE when a case fails.
    char const* name;
    char const* expression;
    // The cell the connection must return for the expression in both formats.
    Cell expected;
};

// Some cases differ from psql on purpose: float4 0.1 keeps its own digits, char(4) keeps its
// padding, bytea keeps only its length of 3, jsonb comes back with its keys in the order the
// server stores them (a before b), fractions show three digits (.25 as .250) unless microseconds
// need six, and timestamptz at +02 is moved to UTC.
ValueCase const k_own_forms[] = {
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
    {"bytea keeps only its length", "'\\x000102'::bytea", Cell(CellBytes{3})},
    {"json compact", "'{ \"a\" : [1, 2],  \"b\": \"x y\" }'::json",
     text(R"({"a":[1,2],"b":"x y"})")},
    {"jsonb compact", "'{\"b\": {\"c\": null}, \"a\": 1}'::jsonb",
     text(R"({"a":1,"b":{"c":null}})")},
    {"json null", "'null'::json", text("null")},
    {"uuid", "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid",
     text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
    {"numeric zero with scale", "0.00::numeric", text("0.00")},
    {"time", "'12:00'::time", text("12:00:00")},
    {"time micros", "'01:02:03.000004'::time", text("01:02:03.000004")},
    {"time end of day", "'24:00'::time", text("24:00:00")},
    {"timestamp", "'2024-01-02 03:04:05.25'::timestamp", text("2024-01-02 03:04:05.250")},
    {"timestamp infinity", "'infinity'::timestamp", text("infinity")},
    {"timestamp minus infinity", "'-infinity'::timestamp", text("-infinity")},
    {"timestamp last", "'294276-12-31 23:59:59.999999'::timestamp",
     text("294276-12-31 23:59:59.999999")},
    {"timestamp bc", "'0044-03-15 12:00 BC'::timestamp", text("0044-03-15 12:00:00 BC")},
    {"timestamp first", "'4713-01-01 00:00 BC'::timestamp", text("4713-01-01 00:00:00 BC")},
    {"timestamptz in utc", "'2024-01-02 03:04:05.5+00'::timestamptz",
     text("2024-01-02T03:04:05.500+00:00")},
    {"timestamptz from another zone", "'2024-01-02 05:04:05+02'::timestamptz",
     text("2024-01-02T03:04:05+00:00")},
    {"timestamptz infinity", "'infinity'::timestamptz", text("infinity")},
    {"timestamptz minus infinity", "'-infinity'::timestamptz", text("-infinity")},
    {"timestamptz bc", "'0044-03-15 BC'::timestamptz", text("0044-03-15T00:00:00+00:00 BC")},
    {"timestamptz past 9999", "'12345-06-07 08:09:10+00'::timestamptz",
     text("12345-06-07T08:09:10+00:00")},
    {"domain reads as its base type", "5::posint", integer(5)},
};

TEST_F(PostgresValues, OwnFormsAreTheSameInEitherFormat) {
    for (auto const& c : k_own_forms) {
        SCOPED_TRACE(c.name);
        // Each expression runs twice; the tested value is always the first column, so rows[0][0]
        // reads it in both runs.
        for (char const* beside : {"", ", NULL::interval"}) {
            auto result =
                m_connection->execute(fmt::format("SELECT {} AS v{}", c.expression, beside));
            ASSERT_TRUE(result) << result.error();
            ASSERT_EQ(result->rows.size(), 1u);
            Cell const& got = result->rows[0][0];
            // A NaN cell never equals the expected NaN through operator==, so two NaN reals count
            // as a match.
            bool const both_nan =
                std::holds_alternative<double>(got) && std::holds_alternative<double>(c.expected) &&
                std::isnan(std::get<double>(got)) && std::isnan(std::get<double>(c.expected));
            EXPECT_TRUE(both_nan || got == c.expected)
                << "got " << cell_display_text(got) << beside;
        }
    }
}

TEST_F(PostgresValues, LongArraysAreCutOrRefused) {
    // At 100,000 elements the array is still shown: its text is cut to MaxCellText bytes followed
    // by the suffix, and it still begins with the first elements.
    auto full = m_connection->execute("SELECT array_agg(g) FROM generate_series(1, 100000) g");
    ASSERT_TRUE(full) << full.error();
    std::string const cut = std::get<std::string>(full->rows[0][0]);
    std::string const suffix = "… [truncated]";
    ASSERT_TRUE(cut.ends_with(suffix)) << cut.substr(cut.size() - 40);
    EXPECT_EQ(cut.size() - suffix.size(), MaxCellText);
    EXPECT_TRUE(cut.starts_with("{1,2,3,"));

    // One element more is over the limit: the cell is a description naming the type and the
    // element count, not the array text.
    auto over = m_connection->execute("SELECT array_agg(g) FROM generate_series(1, 100001) g");
    ASSERT_TRUE(over) << over.error();
    EXPECT_EQ(over->rows[0][0], text("<int4[]: 100001 elements exceeds display limit of 100000>"));
}

TEST_F(PostgresValues, LongTextIsCapped) {
    // Each 'é' is two bytes, so the result is 20,000 bytes, more than the cap.
    auto result = m_connection->execute("SELECT repeat('é', 10000)");
    ASSERT_TRUE(result) << result.error();
    std::string const value = std::get<std::string>(result->rows[0][0]);
    // 20,000 bytes of two-byte characters: 8192 of them fit in 16,384 bytes.
    std::string expected;
    for (int i = 0; i < 8192; ++i)
        expected += "é";
    expected += "… [truncated]";
    EXPECT_EQ(value, expected);
}

TEST_F(PostgresValues, TypesMadeAfterConnectingShowTheirText) {
    // The query on mood runs before colour exists, so colour is created after the connection has
    // already decoded an enum; the later row must still show the new type, an array of it, and the
    // older type.
    ASSERT_TRUE(m_connection->execute("SELECT 'sad'::mood"));
    ASSERT_TRUE(m_connection->execute("CREATE TYPE colour AS ENUM ('red')"));
    auto result = m_connection->execute("SELECT 'red'::colour, ARRAY['red'::colour], 'sad'::mood");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->rows[0], (Row{text("red"), text("{red}"), text("sad")}));
}

} // namespace
} // namespace dbc
