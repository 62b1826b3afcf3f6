// The catalog of a real MariaDB database: records, their agreement with the table-by-table
// listing, and the limits on counting.

#include "mysql_server.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace dbc::test {
namespace {

using CatalogTest = MysqlServer;

// Runs the catalog listing against scratch MariaDB databases and checks what it reads: columns
// with their types, defaults and keys, foreign keys split into one entry per column, indexes,
// views and row counts. Most tests also call list_catalog_per_table and require its result to
// equal list_catalog's, so the bulk path and the per-table path must stay in step. The column
// helper only forwards its arguments to make_column, so each expected column reads as one call.
// The last test uses CountLimits to show that counts stopped by time are left absent while the
// rest of the listing is kept.
ColumnInfo column(std::string name, std::string type, bool not_null,
                  std::optional<std::string> default_value, bool primary_key) {
    return make_column(std::move(name), std::move(type), not_null, std::move(default_value),
                       primary_key);
}

TEST_F(CatalogTest, ReadsTablesViewsKeysIndexesAndCounts) {
    // As used here, scratch returns a connection to the named database after running the listed
    // statements. The table written `odd``name` tests how identifiers are quoted in the catalog
    // queries.
    mysql::Connection connection =
        scratch("dbc_catalog",
                {"CREATE TABLE parent (a INT NOT NULL, b VARCHAR(20) NOT NULL, "
                 "label VARCHAR(50) DEFAULT 'none', PRIMARY KEY (a, b))",
                 "CREATE TABLE child (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, pa INT, "
                 "pb VARCHAR(20), email VARCHAR(100), "
                 "email_lower VARCHAR(100) AS (LOWER(email)) VIRTUAL, "
                 "UNIQUE KEY uq_email (email), KEY idx_lower (email_lower), "
                 "CONSTRAINT fk_parent FOREIGN KEY (pa, pb) REFERENCES parent (a, b))",
                 "CREATE VIEW child_emails AS SELECT id, email FROM child",
                 "CREATE TABLE `odd``name` (x INT)",
                 "INSERT INTO parent VALUES (1, 'a', 'one'), (2, 'b', DEFAULT)",
                 "INSERT INTO child (pa, pb, email) VALUES (1, 'a', 'A@x'), (2, 'b', 'b@x'), "
                 "(NULL, NULL, NULL)",
                 "INSERT INTO `odd``name` VALUES (1), (2), (3), (4)"});

    auto catalog = connection.list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    SchemaInfo const& schema = catalog->front();
    EXPECT_EQ(schema.name, "dbc_catalog");
    // Four entries, three tables and the view, in the order the checks below index them: child,
    // child_emails, odd`name, parent.
    ASSERT_EQ(schema.tables.size(), 4u);

    TableInfo const& child = schema.tables[0];
    EXPECT_EQ(child.name, "child");
    EXPECT_EQ(child.kind, TableKind::Table);
    // A nullable column with no default reports its default as the text NULL, while a NOT NULL
    // column with none has no value at all. The generated column email_lower is listed like a
    // plain one.
    EXPECT_EQ(child.columns, (std::vector<ColumnInfo>{
                                 column("id", "int(10) unsigned", true, std::nullopt, true),
                                 column("pa", "int(11)", false, "NULL", false),
                                 column("pb", "varchar(20)", false, "NULL", false),
                                 column("email", "varchar(100)", false, "NULL", false),
                                 column("email_lower", "varchar(100)", false, "NULL", false),
                             }));
    // The two-column constraint fk_parent becomes one entry per column pair: pa to a and pb to b.
    EXPECT_EQ(child.foreign_keys,
              (std::vector<ForeignKeyInfo>{{"pa", "parent", "a"}, {"pb", "parent", "b"}}));
    // The foreign key also appears as an index named after its constraint, not unique. The
    // expected order is fk_parent, idx_lower, PRIMARY, uq_email.
    EXPECT_EQ(child.indexes, (std::vector<IndexInfo>{{"fk_parent", false, {"pa", "pb"}},
                                                     {"idx_lower", false, {"email_lower"}},
                                                     {"PRIMARY", true, {"id"}},
                                                     {"uq_email", true, {"email"}}}));
    // Three rows, counting the inserted row whose columns are all NULL.
    EXPECT_EQ(child.row_count, 3);

    TableInfo const& view = schema.tables[1];
    EXPECT_EQ(view.name, "child_emails");
    EXPECT_EQ(view.kind, TableKind::View);
    EXPECT_EQ(view.columns.size(), 2u);
    EXPECT_TRUE(view.indexes.empty());
    // A view gets no row count at all, which is different from a count of zero.
    EXPECT_FALSE(view.row_count);

    TableInfo const& odd = schema.tables[2];
    // The name comes back unquoted: the doubled backtick in the CREATE statement becomes a single
    // one.
    EXPECT_EQ(odd.name, "odd`name");
    EXPECT_EQ(odd.row_count, 4);

    TableInfo const& parent = schema.tables[3];
    EXPECT_EQ(parent.name, "parent");
    // A string default keeps its quotes, as 'none' shows. Both key columns are NOT NULL and part
    // of the primary key.
    EXPECT_EQ(parent.columns,
              (std::vector<ColumnInfo>{column("a", "int(11)", true, std::nullopt, true),
                                       column("b", "varchar(20)", true, std::nullopt, true),
                                       column("label", "varchar(50)", false, "'none'", false)}));
    EXPECT_TRUE(parent.foreign_keys.empty());
    EXPECT_EQ(parent.indexes, (std::vector<IndexInfo>{{"PRIMARY", true, {"a", "b"}}}));
    EXPECT_EQ(parent.row_count, 2);

    // The bulk listing reads exactly what the table-by-table statements read.
    auto per_table = connection.list_catalog_per_table();
    ASSERT_TRUE(per_table) << per_table.error();
    // Equality covers every field, counts included, so both listings must agree on order as well
    // as content.
    EXPECT_EQ(*catalog, *per_table);
}

// Badges by the type family the server names, not by the spelling of the type; a foreign key
// into another database names that database.
TEST_F(CatalogTest, ClassifiesByTypeFamilyAndNamesOtherDatabases) {
    // The referencing database goes first: the other one cannot be dropped while it refers.
    mysql::Connection setup = connect();
    run(setup, "DROP DATABASE IF EXISTS dbc_catalog");
    scratch("dbc_catalog_other", {"CREATE TABLE target (id INT PRIMARY KEY)"});
    // own refers to its own table and pn to the other database, so one table exercises both kinds
    // of foreign key.
    mysql::Connection connection =
        scratch("dbc_catalog",
                {"CREATE TABLE typed (p POINT, i INT, ti TINYINT(1), d DECIMAL(10, 2), f DOUBLE, "
                 "v VARCHAR(5), e ENUM('a'), b BIT(1), vb VARBINARY(4), t TIME, y YEAR, j JSON, "
                 "pn INT REFERENCES dbc_catalog_other.target (id), "
                 "own INT REFERENCES typed (i), KEY (i))"});
    auto catalog = connection.list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    TableInfo const& typed = catalog->front().tables.front();
    std::vector<std::pair<std::string, TypeClass>> classes;
    for (auto const& c : typed.columns)
        classes.emplace_back(c.name, c.type_class);
    // TINYINT(1) still counts as Integer, ENUM as Text, VARBINARY as Blob and YEAR as Temporal,
    // while BIT and POINT fall to Other.
    EXPECT_EQ(classes, (std::vector<std::pair<std::string, TypeClass>>{
                           {"p", TypeClass::Other},
                           {"i", TypeClass::Integer},
                           {"ti", TypeClass::Integer},
                           {"d", TypeClass::Decimal},
                           {"f", TypeClass::Real},
                           {"v", TypeClass::Text},
                           {"e", TypeClass::Text},
                           {"b", TypeClass::Other},
                           {"vb", TypeClass::Blob},
                           {"t", TypeClass::Temporal},
                           {"y", TypeClass::Temporal},
                           {"j", TypeClass::Text}, // MariaDB's JSON is a longtext
                           {"pn", TypeClass::Integer},
                           {"own", TypeClass::Integer},
                       }));
    auto keys = typed.foreign_keys;
    // Sorted by column, so the comparison does not depend on the order in which the server returns
    // the keys.
    std::sort(keys.begin(), keys.end(),
              [](auto const& a, auto const& b) { return a.column < b.column; });
    // A target in the current database is named bare; a target in another database is named as
    // database.table.
    EXPECT_EQ(keys, (std::vector<ForeignKeyInfo>{{"own", "typed", "i"},
                                                 {"pn", "dbc_catalog_other.target", "id"}}));
    auto per_table = connection.list_catalog_per_table();
    ASSERT_TRUE(per_table) << per_table.error();
    EXPECT_EQ(*catalog, *per_table);
    // The referencing database is dropped first, for the same reason as at the start of the test.
    run(connection, "DROP DATABASE dbc_catalog");
    run(connection, "DROP DATABASE dbc_catalog_other");
}

// Covers defaults of several kinds, a multi-column key, two keys into one table, a self-reference,
// a view over a join, and identifiers with spaces, backticks and non-ASCII letters. On this schema
// only the agreement of the two listings is checked.
TEST_F(CatalogTest, AgreesWithTheTableByTableListingOnAWiderSchema) {
    mysql::Connection connection = scratch(
        "dbc_catalog_wide",
        {"CREATE TABLE a1 (id BIGINT PRIMARY KEY, note TEXT, price DECIMAL(10,2) DEFAULT 1.50, "
         "created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, flag TINYINT(1) DEFAULT 0, "
         "kind ENUM('x','y') NOT NULL DEFAULT 'x', data BLOB)",
         "CREATE TABLE a2 (id INT, a1_id BIGINT, other BIGINT, KEY k_multi (other, id), "
         "FOREIGN KEY (a1_id) REFERENCES a1 (id), FOREIGN KEY (other) REFERENCES a1 (id))",
         "CREATE TABLE a3 (id INT, self_ref INT, UNIQUE KEY (id), "
         "FOREIGN KEY (self_ref) REFERENCES a3 (id))",
         "CREATE VIEW v1 AS SELECT a1.id, a2.other FROM a1 JOIN a2 ON a2.a1_id = a1.id",
         "CREATE TABLE `with space` (`col ``q``` INT PRIMARY KEY)",
         "CREATE TABLE `ünï` (`ç` VARCHAR(3) DEFAULT 'é')", "INSERT INTO a1 (id) VALUES (1), (2)",
         "INSERT INTO a2 VALUES (1, 1, 2)"});
    auto bulk = connection.list_catalog();
    ASSERT_TRUE(bulk) << bulk.error();
    auto per_table = connection.list_catalog_per_table();
    ASSERT_TRUE(per_table) << per_table.error();
    EXPECT_EQ(*bulk, *per_table);
    // Six entries: a1, a2, a3, the view v1, `with space` and `ünï`.
    ASSERT_EQ(bulk->front().tables.size(), 6u);
}

TEST_F(CatalogTest, KeepsTablesWhoseNamesDifferOnlyInCaseApart) {
    mysql::Connection connection =
        scratch("dbc_catalog_case", {"CREATE TABLE Mixed (upper_col INT)",
                                     "CREATE TABLE mixed (lower_col INT, other INT)"});
    auto catalog = connection.list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    auto const& tables = catalog->front().tables;
    ASSERT_EQ(tables.size(), 2u);
    // Mixed has one column and mixed has two, so columns merged across the two names would break
    // either the column count or the first column's name.
    for (TableInfo const& table : tables) {
        SCOPED_TRACE(table.name);
        ASSERT_EQ(table.columns.size(), table.name == "Mixed" ? 1u : 2u);
        EXPECT_EQ(table.columns[0].name, table.name == "Mixed" ? "upper_col" : "lower_col");
    }
    auto per_table = connection.list_catalog_per_table();
    ASSERT_TRUE(per_table) << per_table.error();
    EXPECT_EQ(*catalog, *per_table);
}

TEST_F(CatalogTest, WithoutADatabaseListsOneEmptySchemaNamedMysql) {
    ConnectionProfile no_database = profile();
    no_database.database = "";
    mysql::Connection connection = connect(no_database);
    auto catalog = connection.list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    // With no database chosen, the listing still succeeds and yields a single schema called mysql
    // with no tables.
    EXPECT_EQ(*catalog, (Catalog{SchemaInfo{"mysql", {}}}));
}

TEST_F(CatalogTest, FollowsTheCurrentDatabaseAfterUse) {
    scratch("dbc_use_target", {"CREATE TABLE only_here (x INT)"});
    mysql::Connection connection = scratch("dbc_use_origin", {"CREATE TABLE origin (x INT)"});
    // USE returns no rows. Afterwards the listing must read dbc_use_target, not the database the
    // connection was opened on.
    QueryResult use = run(connection, "USE dbc_use_target");
    EXPECT_FALSE(use.returns_rows);
    auto catalog = connection.list_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    EXPECT_EQ(catalog->front().name, "dbc_use_target");
    ASSERT_EQ(catalog->front().tables.size(), 1u);
    EXPECT_EQ(catalog->front().tables[0].name, "only_here");
    // An empty table is counted as 0, not left absent.
    EXPECT_EQ(catalog->front().tables[0].row_count, 0);
}

TEST_F(CatalogTest, CountsStoppedByTheirLimitsAreAbsentWithoutFailingTheListing) {
    // Forty small tables and, listed last, one whose count takes a while: counts travel in
    // batches, and the big one lands in a batch whose share of the time is too short for it.
    mysql::Connection connection =
        scratch("dbc_catalog_counts", {"CREATE TABLE zbig (id INT PRIMARY KEY, pad CHAR(200))",
                                       "INSERT INTO zbig SELECT seq, 'x' FROM seq_1_to_300000"});
    for (int i = 0; i < 40; ++i) {
        // Two-digit names, s00 to s39, sort before zbig, which keeps zbig the last table.
        run(connection, fmt::format("CREATE TABLE s{:02} (id INT)", i));
        // Table s{i} gets i + 1 rows from the seq_1_to_N sequence table, so s00 has 1 row and s39
        // has 40.
        run(connection, fmt::format("INSERT INTO s{:02} SELECT seq FROM seq_1_to_{}", i, i + 1));
    }
    // Returns the count of the named table. When no table has that name, it records a test failure
    // and returns an empty value.
    auto row_count_of = [](Catalog const& catalog, std::string const& name) {
        for (TableInfo const& table : catalog.front().tables)
            if (table.name == name)
                return table.row_count;
        ADD_FAILURE() << "no table " << name;
        return std::optional<std::int64_t>();
    };

    // With the first limit at 1 ms, zbig's count is stopped, yet the listing still succeeds.
    auto limited = connection.list_catalog(
        mysql::CountLimits{std::chrono::milliseconds(1), std::chrono::milliseconds(5000)});
    ASSERT_TRUE(limited) << limited.error();
    EXPECT_FALSE(row_count_of(*limited, "zbig"));
    // zbig is the last table, and its two columns show that everything but its count was kept.
    EXPECT_EQ(limited->front().tables.back().columns.size(), 2u);

    auto no_budget = connection.list_catalog(
        mysql::CountLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(0)});
    ASSERT_TRUE(no_budget) << no_budget.error();
    for (TableInfo const& table : no_budget->front().tables)
        EXPECT_FALSE(table.row_count) << table.name;

    // A count stopped only by its batch's share is tried again alone and succeeds.
    auto tight = connection.list_catalog(
        mysql::CountLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(800)});
    ASSERT_TRUE(tight) << tight.error();
    EXPECT_EQ(row_count_of(*tight, "zbig"), 300000);

    // The connection is fine afterwards, and the default limits count every table exactly.
    auto full = connection.list_catalog();
    ASSERT_TRUE(full) << full.error();
    auto reference = connection.list_catalog_per_table();
    ASSERT_TRUE(reference) << reference.error();
    // Under the default limits the catalog equals the per-table listing, counts included.
    EXPECT_EQ(*full, *reference);
    EXPECT_EQ(row_count_of(*full, "zbig"), 300000);
    EXPECT_EQ(row_count_of(*full, "s39"), 40);
}

} // namespace
} // namespace dbc::test
