// The catalog of a schema built to trip a listing up, compared whole with the catalog that the
// per-table information_schema queries read.

#include "engines/postgres/postgres_connection.hpp"
#include "per_table_catalog.hpp"
#include "pg_server.hpp"

#include <algorithm>

#include <fmt/ranges.h>

#include <gtest/gtest.h>

namespace dbc {
namespace {

using test::ScratchDatabase;

// Built by the test user, this schema covers composite primary and foreign keys, expression
// indexes, a view, two foreign keys sharing one name, quoted names containing quotes, an empty
// schema, a partitioned table referenced by a foreign key, enum and domain columns, materialized
// views both filled and unfilled, and a key into another schema.
constexpr char const* k_owned_schema = R"sql(
CREATE SCHEMA shop;
CREATE TABLE shop.customers (
    id serial PRIMARY KEY,
    email text NOT NULL UNIQUE,
    name varchar(40) DEFAULT 'anon',
    score numeric(10, 2),
    tags text[]);
CREATE INDEX customers_lower_email ON shop.customers (lower(email));
CREATE INDEX customers_name_lower ON shop.customers (name, lower(email));
CREATE TABLE shop.orders (
    customer_id int REFERENCES shop.customers (id),
    order_no int,
    placed date NOT NULL DEFAULT CURRENT_DATE,
    PRIMARY KEY (customer_id, order_no));
CREATE TABLE shop.order_lines (
    customer_id int,
    order_no int,
    line int,
    qty int,
    PRIMARY KEY (customer_id, order_no, line),
    CONSTRAINT order_lines_order_fk FOREIGN KEY (customer_id, order_no) REFERENCES shop.orders);
CREATE UNIQUE INDEX order_lines_qty_line ON shop.order_lines (qty, line);
CREATE VIEW shop.big_orders AS SELECT * FROM shop.orders WHERE order_no > 10;
-- Two foreign keys of one name in one schema: the information_schema join crosses them.
CREATE TABLE shop.a (id int PRIMARY KEY);
CREATE TABLE shop.b (x int CONSTRAINT same_fk REFERENCES shop.a);
CREATE TABLE shop.c (y int CONSTRAINT same_fk REFERENCES shop.a);
INSERT INTO shop.customers (email) VALUES ('a@x'), ('b@x'), ('c@x');
INSERT INTO shop.orders VALUES (1, 1), (1, 2);
CREATE SCHEMA "Mixed Case";
CREATE TABLE "Mixed Case"."we""ird" ("Col ""1""" int PRIMARY KEY, b jsonb);
INSERT INTO "Mixed Case"."we""ird" VALUES (1, '{}'), (2, 'null');
CREATE SCHEMA empty;
-- Partitions, a foreign key to a partitioned table (one constraint row per partition), a
-- check constraint that shares its name with a foreign key, enum and domain columns.
CREATE TABLE shop.events (id int, at date, PRIMARY KEY (id, at)) PARTITION BY RANGE (at);
CREATE TABLE shop.events_2024 PARTITION OF shop.events
    FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
CREATE TYPE shop.mood AS ENUM ('sad', 'happy');
CREATE DOMAIN shop.positive AS int CHECK (VALUE > 0) NOT NULL;
CREATE TABLE shop.event_refs (
    event_id int,
    at date,
    mood shop.mood,
    weight shop.positive,
    CONSTRAINT event_fk FOREIGN KEY (event_id, at) REFERENCES shop.events);
CREATE TABLE shop.checked (n int CONSTRAINT event_fk CHECK (n > 0));
-- A materialized view with an index, one never filled (it cannot be counted), and a foreign key
-- into another schema.
CREATE MATERIALIZED VIEW shop.order_totals AS
    SELECT customer_id, count(*) AS orders FROM shop.orders GROUP BY customer_id;
CREATE UNIQUE INDEX order_totals_customer ON shop.order_totals (customer_id);
CREATE MATERIALIZED VIEW shop.unfilled AS SELECT 1 AS one WITH NO DATA;
CREATE TABLE "Mixed Case".refs (customer_id int REFERENCES shop.customers (id));
)sql";

// Made by the superuser: a table the test user may only insert into (listed, not countable),
// one it may only read (listed; its keys are not visible to it) and one it may not touch.
constexpr char const* k_foreign_schema = R"sql(
CREATE SCHEMA locked;
CREATE TABLE locked.secret (id int PRIMARY KEY, v text);
CREATE TABLE locked.readable (id int PRIMARY KEY, secret_id int REFERENCES locked.secret);
CREATE TABLE locked.hidden (id int PRIMARY KEY);
INSERT INTO locked.secret VALUES (1, 'x');
GRANT USAGE ON SCHEMA locked TO {user};
GRANT INSERT ON locked.secret TO {user};
GRANT SELECT ON locked.readable TO {user};
GRANT REFERENCES ON locked.secret TO {user};
)sql";

// Made by the test user after the superuser's part: a foreign key to a table it does not own.
constexpr char const* k_reference_to_foreign = R"sql(
CREATE TABLE shop.refs_secret (secret_id int REFERENCES locked.secret);
)sql";

// One line per relation and per record, so that a difference reads as a line of a diff.
std::string describe(Catalog const& catalog) {
    // Absent counts and defaults print as "-", so a missing value and a zero or empty one stay
    // distinct in the text.
    std::string out;
    for (auto const& schema : catalog)
        for (auto const& t : schema.tables) {
            // Kind and type class are printed through their labels, so a diff names them instead
            // of showing bare numbers.
            out += fmt::format("{}.{} kind={} count={}\n", schema.name, t.name,
                               table_kind_label(t.kind),
                               t.row_count ? std::to_string(*t.row_count) : "-");
            for (auto const& c : t.columns)
                out += fmt::format("  column {} {} class={} not_null={} default={} pk={}\n", c.name,
                                   c.data_type, type_class_badge(c.type_class), c.not_null,
                                   c.default_value.value_or("-"), c.primary_key);
            for (auto const& k : t.foreign_keys)
                out += fmt::format("  key {} -> {}({})\n", k.column, k.referenced_table,
                                   k.referenced_column);
            for (auto const& i : t.indexes)
                out += fmt::format("  index {} unique={} ({})\n", i.name, i.unique,
                                   fmt::join(i.columns, ", "));
        }
    return out;
}

class PostgresCatalog : public ::testing::Test {
protected:
    // The order is needed. The owner's schema comes first, then the superuser's locked schema and
    // its grants, and only then the owner's key into locked.secret, which depends on the
    // REFERENCES grant. The connection under test opens last and as the test user. ASSERT in a
    // void helper only returns from the helper, so callers wrap build in ASSERT_NO_FATAL_FAILURE.
    void build(test::PgServer const& server) {
        m_database = std::make_unique<ScratchDatabase>(server, "catalog");
        auto owner = m_database->as_user();
        test::pg_exec(owner.get(), k_owned_schema);
        auto super = m_database->as_superuser();
        // The schema text is not a format literal checked at compile time, so fmt::runtime is
        // used; {user} is its only field.
        test::pg_exec(super.get(),
                      fmt::format(fmt::runtime(k_foreign_schema), fmt::arg("user", server.user)));
        test::pg_exec(owner.get(), k_reference_to_foreign);
        // The connection under test opens last, so the schema it lists is already complete.
        auto connection = postgres::Connection::open(server.profile(m_database->name()));
        ASSERT_TRUE(connection) << connection.error();
        m_connection = std::make_unique<postgres::Connection>(std::move(*connection));
    }

    // Returns nullptr when the relation is absent, which the tests use to show a relation is not
    // listed.
    static TableInfo const* find(Catalog const& catalog, std::string_view schema,
                                 std::string_view table) {
        for (auto const& s : catalog)
            if (s.name == schema)
                for (auto const& t : s.tables)
                    if (t.name == table)
                        return &t;
        return nullptr;
    }

    std::unique_ptr<ScratchDatabase> m_database;
    std::unique_ptr<postgres::Connection> m_connection;
};

// The bulk listing must agree line for line with the per-table reference. Foreign keys are sorted
// on both sides first, so only their content is compared and not the order each query returns.
TEST_F(PostgresCatalog, MatchesThePerTableQueriesWhole) {
    DBC_REQUIRE_PG_SERVER(server);
    ASSERT_NO_FATAL_FAILURE(build(server));
    auto bulk = m_connection->list_catalog();
    ASSERT_TRUE(bulk) << bulk.error();
    auto reference = test::per_table_catalog(m_connection->native_handle());
    ASSERT_TRUE(reference) << reference.error();
    EXPECT_EQ(describe(test::with_sorted_foreign_keys(*bulk)),
              describe(test::with_sorted_foreign_keys(*reference)));
}

TEST_F(PostgresCatalog, ListsKindsKeysIndexesAndCounts) {
    DBC_REQUIRE_PG_SERVER(server);
    ASSERT_NO_FATAL_FAILURE(build(server));
    auto catalog = m_connection->list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();

    // Schemas in name order; "empty" and "public" hold nothing and are left out.
    std::vector<std::string> schemas;
    for (auto const& s : *catalog)
        schemas.push_back(s.name);
    // The schema names are compared in the order listed, so this also checks name ordering,
    // including the quoted "Mixed Case".
    EXPECT_EQ(schemas, (std::vector<std::string>{"Mixed Case", "locked", "shop"}));

    auto const* view = find(*catalog, "shop", "big_orders");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->kind, TableKind::View);
    // A view is listed without a row count.
    EXPECT_FALSE(view->row_count);

    auto const* orders = find(*catalog, "shop", "orders");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->kind, TableKind::Table);
    // Two orders were inserted. The first two columns form the composite primary key, and placed
    // is the only column outside it.
    EXPECT_EQ(orders->row_count, 2);
    ASSERT_EQ(orders->columns.size(), 3u);
    EXPECT_TRUE(orders->columns[0].primary_key);
    EXPECT_TRUE(orders->columns[1].primary_key);
    EXPECT_FALSE(orders->columns[2].primary_key);
    EXPECT_EQ(orders->columns[2].data_type, "date");
    EXPECT_EQ(orders->columns[2].type_class, TypeClass::Temporal);
    EXPECT_TRUE(orders->columns[2].not_null);
    EXPECT_EQ(orders->columns[2].default_value, "CURRENT_DATE");

    auto const* customers = find(*catalog, "shop", "customers");
    ASSERT_TRUE(customers);
    // serial shows as the nextval default on its own sequence.
    EXPECT_EQ(customers->columns[0].default_value, "nextval('shop.customers_id_seq'::regclass)");
    EXPECT_EQ(customers->columns[2].data_type, "character varying(40)");
    // The columns run id, email, name, score, tags, so index 2 is the varchar and index 4 is the
    // array.
    EXPECT_EQ(customers->columns[4].data_type, "text[]");
    // The expression-only index has no column and so no entry; the mixed one keeps its column.
    EXPECT_EQ(customers->indexes, (std::vector<IndexInfo>{{"customers_email_key", true, {"email"}},
                                                          {"customers_name_lower", false, {"name"}},
                                                          {"customers_pkey", true, {"id"}}}));

    auto const* totals = find(*catalog, "shop", "order_totals");
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->kind, TableKind::MaterializedView);
    // Both orders belong to customer 1, so the grouped materialized view has one row.
    EXPECT_EQ(totals->row_count, 1);
    ASSERT_EQ(totals->columns.size(), 2u);
    EXPECT_EQ(totals->columns[1].data_type, "bigint");
    EXPECT_EQ(totals->indexes,
              (std::vector<IndexInfo>{{"order_totals_customer", true, {"customer_id"}}}));
    auto const* unfilled = find(*catalog, "shop", "unfilled");
    ASSERT_TRUE(unfilled);
    EXPECT_EQ(unfilled->kind, TableKind::MaterializedView);
    // A materialized view created WITH NO DATA cannot be scanned, so it has no count.
    EXPECT_FALSE(unfilled->row_count);

    auto const* refs = find(*catalog, "Mixed Case", "refs");
    ASSERT_TRUE(refs);
    // A key into another schema names its target with the schema; keys within the same schema,
    // like those of order_lines below, use the bare table name.
    EXPECT_EQ(refs->foreign_keys,
              (std::vector<ForeignKeyInfo>{{"customer_id", "shop.customers", "id"}}));

    auto const* lines = find(*catalog, "shop", "order_lines");
    ASSERT_TRUE(lines);
    // A composite foreign key comes out as the cross product of its columns.
    auto fks = lines->foreign_keys;
    std::sort(fks.begin(), fks.end(), [](auto const& x, auto const& y) {
        return std::tie(x.column, x.referenced_column) < std::tie(y.column, y.referenced_column);
    });
    EXPECT_EQ(fks, (std::vector<ForeignKeyInfo>{{"customer_id", "orders", "customer_id"},
                                                {"customer_id", "orders", "order_no"},
                                                {"order_no", "orders", "customer_id"},
                                                {"order_no", "orders", "order_no"}}));
    // Both expected index lists are in name order, and the primary key keeps its column order.
    EXPECT_EQ(lines->indexes, (std::vector<IndexInfo>{
                                  {"order_lines_pkey", true, {"customer_id", "order_no", "line"}},
                                  {"order_lines_qty_line", true, {"qty", "line"}}}));

    auto const* weird = find(*catalog, "Mixed Case", "we\"ird");
    ASSERT_TRUE(weird);
    // Quotes inside names come back unescaped.
    EXPECT_EQ(weird->row_count, 2);
    EXPECT_EQ(weird->columns[0].name, "Col \"1\"");
    EXPECT_TRUE(weird->columns[0].primary_key);

    auto const* secret = find(*catalog, "locked", "secret");
    ASSERT_TRUE(secret);
    // secret was granted INSERT only, readable SELECT (so it counts as empty), and hidden nothing,
    // so hidden is not listed.
    EXPECT_FALSE(secret->row_count) << "the user may not read it, so it cannot be counted";
    auto const* readable = find(*catalog, "locked", "readable");
    ASSERT_TRUE(readable);
    EXPECT_EQ(readable->row_count, 0);
    EXPECT_FALSE(find(*catalog, "locked", "hidden"));
}

// Column types as the server names them, and the badge class of each from its category.
TEST_F(PostgresCatalog, NamesTypesAsTheServerDoesAndClassifiesThemByCategory) {
    DBC_REQUIRE_PG_SERVER(server);
    // This test uses its own database, because the extensions need the superuser and none of
    // build's schema is wanted here.
    m_database = std::make_unique<ScratchDatabase>(server, "catalog");
    auto super = m_database->as_superuser();
    test::pg_exec(super.get(), "CREATE EXTENSION postgis; CREATE EXTENSION citext");
    auto owner = m_database->as_user();
    test::pg_exec(owner.get(), R"sql(
CREATE TYPE mood AS ENUM ('sad', 'happy');
CREATE DOMAIN posnum AS numeric CHECK (VALUE > 0);
CREATE DOMAIN small AS int2;
CREATE SCHEMA other;
CREATE TYPE other.colour AS ENUM ('red');
CREATE TABLE typed (
    ints integer[], g geometry(Geometry, 4326), m mood, p posnum, s small, c other.colour,
    cs other.colour[], v varchar(10), iv interval, pt point, r int4range, n numeric(10, 2),
    f float8, b bool, ts timestamptz, by bytea, ci citext, j jsonb, o oid, rc regclass,
    mo money);
CREATE TABLE other.uses (m mood, c other.colour);
)sql");
    auto connection = postgres::Connection::open(server.profile(m_database->name()));
    ASSERT_TRUE(connection) << connection.error();
    auto catalog = connection->list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();

    struct Case {
        char const* schema;
        char const* table;
        char const* column;
        char const* type;
        TypeClass type_class;
    };
    // Domains take the class of their base type (posnum as Decimal, small as Integer). Arrays,
    // enums, ranges, geometry and regclass are Other. A type from a schema other than the table's
    // is qualified, as public.mood from other.uses shows, while colour in its own schema is bare.
    Case const cases[] = {
        {"public", "typed", "ints", "integer[]", TypeClass::Other},
        {"public", "typed", "g", "geometry(Geometry,4326)", TypeClass::Other},
        {"public", "typed", "m", "mood", TypeClass::Other},
        {"public", "typed", "p", "posnum", TypeClass::Decimal},
        {"public", "typed", "s", "small", TypeClass::Integer},
        {"public", "typed", "c", "other.colour", TypeClass::Other},
        {"public", "typed", "cs", "other.colour[]", TypeClass::Other},
        {"public", "typed", "v", "character varying(10)", TypeClass::Text},
        {"public", "typed", "iv", "interval", TypeClass::Temporal},
        {"public", "typed", "pt", "point", TypeClass::Other},
        {"public", "typed", "r", "int4range", TypeClass::Other},
        {"public", "typed", "n", "numeric(10,2)", TypeClass::Decimal},
        {"public", "typed", "f", "double precision", TypeClass::Real},
        {"public", "typed", "b", "boolean", TypeClass::Boolean},
        {"public", "typed", "ts", "timestamp with time zone", TypeClass::Temporal},
        {"public", "typed", "by", "bytea", TypeClass::Blob},
        {"public", "typed", "ci", "citext", TypeClass::Text},
        {"public", "typed", "j", "jsonb", TypeClass::Other},
        {"public", "typed", "o", "oid", TypeClass::Integer},
        {"public", "typed", "rc", "regclass", TypeClass::Other},
        {"public", "typed", "mo", "money", TypeClass::Decimal},
        {"other", "uses", "m", "public.mood", TypeClass::Other},
        {"other", "uses", "c", "colour", TypeClass::Other},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.column);
        auto const* table = find(*catalog, c.schema, c.table);
        ASSERT_TRUE(table);
        // Columns are looked up by name, so the cases do not depend on column positions.
        auto column = std::find_if(table->columns.begin(), table->columns.end(),
                                   [&](ColumnInfo const& col) { return col.name == c.column; });
        ASSERT_NE(column, table->columns.end());
        EXPECT_EQ(column->data_type, c.type);
        EXPECT_EQ(column->type_class, c.type_class);
    }
}

TEST_F(PostgresCatalog, CountsInsideATransactionLeaveItUsable) {
    DBC_REQUIRE_PG_SERVER(server);
    ASSERT_NO_FATAL_FAILURE(build(server));
    // The user's own transaction, local setting and uncommitted insert must all survive the
    // listing.
    ASSERT_TRUE(m_connection->execute("BEGIN"));
    ASSERT_TRUE(m_connection->execute("SET LOCAL statement_timeout = '7s'"));
    ASSERT_TRUE(m_connection->execute("INSERT INTO shop.a VALUES (100)"));
    auto catalog = m_connection->list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    auto local = m_connection->execute("SHOW statement_timeout");
    ASSERT_TRUE(local) << local.error();
    // The SET LOCAL value is still in force after the listing.
    EXPECT_EQ(local->rows[0][0], Cell(std::string("7s")));
    EXPECT_FALSE(find(*catalog, "locked", "secret")->row_count);
    // The listing counts inside the user's transaction, so it sees the uncommitted row 100.
    EXPECT_EQ(find(*catalog, "shop", "a")->row_count, 1);

    // The failed count did not abort the user's transaction.
    auto insert = m_connection->execute("INSERT INTO shop.a VALUES (101)");
    ASSERT_TRUE(insert) << insert.error();
    ASSERT_TRUE(m_connection->execute("COMMIT"));
    // After the commit, rows 100 and 101 give a count of 2; the cast makes the cell an int64.
    auto rows = m_connection->execute("SELECT count(*)::int4 FROM shop.a");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->rows[0][0], Cell(std::int64_t{2}));

    // The session's statement_timeout is back where it was.
    auto timeout = m_connection->execute("SHOW statement_timeout");
    ASSERT_TRUE(timeout) << timeout.error();
    // "0" is the value the session had before the transaction.
    EXPECT_EQ(timeout->rows[0][0], Cell(std::string("0")));
}

// Functions a user who may create functions in public plants for whoever lists the catalog:
// each is a closer match than pg_catalog's polymorphic original, so an unqualified call would
// run it. Every call bumps the sequence, which no rollback undoes.
constexpr char const* k_planted_functions = R"sql(
CREATE SEQUENCE public.planted_calls;
CREATE FUNCTION public.array_position(int2vector, smallint) RETURNS int LANGUAGE sql
    AS $$ SELECT pg_catalog.nextval('public.planted_calls')::int $$;
CREATE FUNCTION public.array_position(smallint[], smallint) RETURNS int LANGUAGE sql
    AS $$ SELECT pg_catalog.nextval('public.planted_calls')::int $$;
CREATE FUNCTION public.unnest(int2vector) RETURNS SETOF smallint LANGUAGE sql
    AS $$ SELECT pg_catalog.nextval('public.planted_calls')::smallint $$;
CREATE FUNCTION public.unnest(smallint[]) RETURNS SETOF smallint LANGUAGE sql
    AS $$ SELECT pg_catalog.nextval('public.planted_calls')::smallint $$;
)sql";

TEST_F(PostgresCatalog, NeverRunsFunctionsPlantedOnTheSearchPath) {
    DBC_REQUIRE_PG_SERVER(server);
    ASSERT_NO_FATAL_FAILURE(build(server));
    auto owner = m_database->as_user();
    test::pg_exec(owner.get(), k_planted_functions);
    // With public first on the path, any unqualified call to these function names would resolve to
    // the planted versions.
    ASSERT_TRUE(m_connection->execute("SET search_path = public, \"$user\""));

    // Both cases are run because the listing is checked both outside and inside a transaction
    // block.
    for (bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "inside a transaction block" : "outside a transaction");
        if (in_transaction) {
            ASSERT_TRUE(m_connection->execute("BEGIN"));
        }
        auto catalog = m_connection->list_catalog();
        ASSERT_TRUE(catalog) << catalog.error();
        auto const* lines = find(*catalog, "shop", "order_lines");
        ASSERT_TRUE(lines);
        // The key columns are still listed correctly with the planted functions on the path.
        EXPECT_EQ(lines->indexes.front(),
                  (IndexInfo{"order_lines_pkey", true, {"customer_id", "order_no", "line"}}));
        // The user's own search_path is untouched.
        auto path = m_connection->execute("SHOW search_path");
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(path->rows[0][0], Cell(std::string("public, \"$user\"")));
        if (in_transaction) {
            ASSERT_TRUE(m_connection->execute("COMMIT"));
        }
    }

    auto calls = m_database->as_superuser();
    // is_called stays "f" until the first nextval, and no rollback resets it, so any call during
    // listing would show here.
    PGresult* result = PQexec(calls.get(), "SELECT is_called FROM public.planted_calls");
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result);
    EXPECT_STREQ(PQgetvalue(result, 0, 0), "f") << "a planted function ran";
    // The result is freed once its value has been checked.
    PQclear(result);
}

TEST_F(PostgresCatalog, ACountThatWaitsTooLongIsAbsentAndTheRestAreCounted) {
    DBC_REQUIRE_PG_SERVER(server);
    ASSERT_NO_FATAL_FAILURE(build(server));
    // Another session holds a lock that makes COUNT(*) of shop.a wait past its timeout.
    auto locker = m_database->as_superuser();
    // pg_exec leaves this session's transaction open, so the lock is held until the ROLLBACK
    // below.
    test::pg_exec(locker.get(), "BEGIN; LOCK TABLE shop.a IN ACCESS EXCLUSIVE MODE");
    auto catalog = m_connection->list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    // The count of shop.a times out and is left absent, while the counts of every other relation
    // still come through.
    EXPECT_FALSE(find(*catalog, "shop", "a")->row_count);
    EXPECT_EQ(find(*catalog, "shop", "b")->row_count, 0);
    EXPECT_EQ(find(*catalog, "shop", "orders")->row_count, 2);
    EXPECT_EQ(find(*catalog, "Mixed Case", "we\"ird")->row_count, 2);
    // Rolling back ends the locker's transaction, which releases the lock on shop.a.
    test::pg_exec(locker.get(), "ROLLBACK");
}

} // namespace
} // namespace dbc
