// The SQLite catalog of a file database: views, quoted names, indexes, foreign keys.

#include "sqlite_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace dbc {
namespace {

using test::open_sqlite;
using test::run;

// dir is declared before db, and members initialise in declaration order, so the temporary
// directory exists when the connection opens its file there.
class SqliteCatalog : public ::testing::Test {
protected:
    test::TempDir dir;
    sqlite::Connection db = open_sqlite((dir.path() / "catalog.db").string());

    // Finds the table by exact name in the catalog's first entry and throws if absent, so a
    // missing table fails the test instead of returning a bad reference.
    TableInfo const& table(Catalog const& catalog, std::string const& name) {
        auto const& tables = catalog.at(0).tables;
        auto found = std::find_if(tables.begin(), tables.end(),
                                  [&](TableInfo const& t) { return t.name == name; });
        if (found == tables.end())
            throw std::runtime_error("no table " + name);
        return *found;
    }

    // A failed listing records a test failure with its error text and returns an empty Catalog, so
    // the test keeps running.
    Catalog listed() {
        auto catalog = db.list_catalog();
        EXPECT_TRUE(catalog.has_value()) << (catalog ? "" : catalog.error());
        return catalog ? std::move(*catalog) : Catalog{};
    }
};

// Views come before tables, and each group is sorted by name whatever the creation order. A view
// has no row count, while an empty table reports 0.
TEST_F(SqliteCatalog, ViewsFirstThenTablesByName) {
    run(db, "CREATE TABLE b(x)");
    run(db, "CREATE TABLE a(x)");
    run(db, "CREATE VIEW z AS SELECT x FROM a");
    Catalog catalog = listed();
    std::vector<std::string> names;
    for (TableInfo const& t : catalog.at(0).tables)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_EQ(catalog[0].tables[0].kind, TableKind::View);
    EXPECT_FALSE(catalog[0].tables[0].row_count.has_value());
    EXPECT_EQ(catalog[0].tables[1].row_count, 0);
    // A column without a declared type has an empty data type and the Blob class.
    EXPECT_EQ(catalog[0].tables[1].columns.at(0).data_type, "");
    EXPECT_EQ(catalog[0].tables[1].columns.at(0).type_class, TypeClass::Blob);
}

// A double quote inside the table, column and index names must be doubled in any statement the
// catalog builds. The row count of 2 shows the count reached this table.
TEST_F(SqliteCatalog, NameWithADoubleQuoteIsDescribedAndCounted) {
    run(db, "CREATE TABLE \"m\"\"t\" (id INTEGER PRIMARY KEY, \"we\"\"ird\" TEXT NOT NULL UNIQUE "
            "DEFAULT 'x')");
    run(db, "INSERT INTO \"m\"\"t\" (id, \"we\"\"ird\") VALUES (1, 'a'), (2, 'b')");
    run(db, "CREATE UNIQUE INDEX \"u\"\"x\" ON \"m\"\"t\" (\"we\"\"ird\", id)");
    Catalog catalog = listed();
    TableInfo const& t = table(catalog, "m\"t");
    EXPECT_EQ(t.row_count, 2);
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.columns[1], make_column("we\"ird", "TEXT", true, "'x'", false));
    // The UNIQUE constraint's own index is listed beside the explicit one.
    std::vector<IndexInfo> indexes = t.indexes;
    std::sort(indexes.begin(), indexes.end(),
              [](auto const& l, auto const& r) { return l.name < r.name; });
    // SQLite names the UNIQUE constraint's index sqlite_autoindex_ plus the raw table name,
    // embedded quote included, plus _1.
    EXPECT_EQ(indexes, (std::vector<IndexInfo>{{"sqlite_autoindex_m\"t_1", true, {"we\"ird"}},
                                               {"u\"x", true, {"we\"ird", "id"}}}));
}

// Covers four shapes: a composite key with its target columns omitted, an explicit target column,
// a target with no primary key, and a target table that does not exist.
TEST_F(SqliteCatalog, ForeignKeysWithAndWithoutReferencedColumns) {
    run(db, "CREATE TABLE parent (a INTEGER, b TEXT, c TEXT UNIQUE, PRIMARY KEY (a, b))");
    run(db, "CREATE TABLE plain (v)");
    run(db, "CREATE TABLE child (x, y, z, w, q, "
            "FOREIGN KEY (x, y) REFERENCES parent, "
            "FOREIGN KEY (z) REFERENCES parent (c), "
            "FOREIGN KEY (w) REFERENCES plain, "
            "FOREIGN KEY (q) REFERENCES missing)");
    Catalog catalog = listed();
    std::vector<ForeignKeyInfo> keys = table(catalog, "child").foreign_keys;
    std::sort(keys.begin(), keys.end(),
              [](auto const& l, auto const& r) { return l.column < r.column; });
    EXPECT_EQ(keys, (std::vector<ForeignKeyInfo>{
                        // No primary key to resolve against: empty.
                        {"q", "missing", ""},
                        {"w", "plain", ""},
                        // Omitted columns resolve to the primary key, position by position.
                        {"x", "parent", "a"},
                        {"y", "parent", "b"},
                        {"z", "parent", "c"},
                    }));
}

// Expressions are listed by their text. DESC and ASC are dropped while COLLATE is kept, and a
// partial index's WHERE clause is not listed. A plain column appears unquoted even with a comma
// and parenthesis in its name, but inside an expression its quotes remain.
TEST_F(SqliteCatalog, IndexesListTheirExpressionsAndConstraintIndexes) {
    run(db, "CREATE TABLE t (x TEXT, y INTEGER, \"we,ird(\" TEXT, PRIMARY KEY (x, y), "
            "UNIQUE (y))");
    run(db, "CREATE INDEX mixed ON t (lower(x) DESC, y, substr(x, 1, 2) COLLATE NOCASE ASC)");
    run(db, "CREATE INDEX only_expr ON t (y + 1)");
    run(db, "CREATE INDEX \"odd (name\" ON t (\"we,ird(\", length(\"we,ird(\")) WHERE y > 0");
    run(db, "CREATE TABLE r (id INTEGER PRIMARY KEY, v)");
    Catalog catalog = listed();
    std::vector<IndexInfo> indexes = table(catalog, "t").indexes;
    std::sort(indexes.begin(), indexes.end(),
              [](auto const& l, auto const& r) { return l.name < r.name; });
    EXPECT_EQ(indexes, (std::vector<IndexInfo>{
                           {"mixed", false, {"lower(x)", "y", "substr(x, 1, 2) COLLATE NOCASE"}},
                           {"odd (name", false, {"we,ird(", "length(\"we,ird(\")"}},
                           {"only_expr", false, {"y + 1"}},
                           {"sqlite_autoindex_t_1", true, {"x", "y"}},
                           {"sqlite_autoindex_t_2", true, {"y"}},
                       }));
    // An INTEGER PRIMARY KEY is the rowid itself: no index backs it.
    EXPECT_TRUE(table(catalog, "r").indexes.empty());
}

// Stored and virtual generated columns are listed in declaration order among the ordinary ones.
TEST_F(SqliteCatalog, GeneratedColumnsAreListedAndHiddenOnesAreNot) {
    run(db, "CREATE TABLE g (a INTEGER NOT NULL, b INTEGER GENERATED ALWAYS AS (a * 2) STORED, "
            "c TEXT AS (a || 'x') VIRTUAL, d REAL)");
    run(db, "CREATE VIRTUAL TABLE f USING fts5(body)");
    Catalog catalog = listed();
    std::vector<std::string> names;
    for (ColumnInfo const& c : table(catalog, "g").columns)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(table(catalog, "g").columns[1], make_column("b", "INTEGER", false, {}, false));
    // fts5 hides the columns named after the table and "rank".
    ASSERT_EQ(table(catalog, "f").columns.size(), 1u);
    EXPECT_EQ(table(catalog, "f").columns[0].name, "body");
}

// A view whose base table was dropped, and a virtual table whose module is not loaded, cannot be
// described. They stay listed with nothing filled in, and the other relations are listed as usual.
// The order still puts views first, then tables by name.
TEST_F(SqliteCatalog, BrokenRelationsAreListedWithoutColumnsAndTheRestAsUsual) {
    run(db, "CREATE TABLE base (x)");
    run(db, "CREATE VIEW orphan AS SELECT x FROM base");
    run(db, "DROP TABLE base");
    run(db, "CREATE TABLE kept (id INTEGER PRIMARY KEY, name TEXT)");
    run(db, "INSERT INTO kept VALUES (1, 'a')");
    run(db, "CREATE VIEW kept_names AS SELECT name FROM kept");
    // A virtual table whose module this program does not have, as SpatiaLite files hold.
    run(db, "PRAGMA writable_schema = ON");
    run(db, "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('table', "
            "'geometry', 'geometry', 0, 'CREATE VIRTUAL TABLE geometry USING spatial_index(a)')");
    run(db, "PRAGMA writable_schema = OFF");
    // A new connection loads the inserted sqlite_master row as part of the schema it reads from
    // the file.
    sqlite::Connection reopened = open_sqlite((dir.path() / "catalog.db").string());

    auto catalog = reopened.list_catalog();
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    std::vector<std::string> names;
    for (TableInfo const& t : catalog->at(0).tables)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kept_names", "orphan", "geometry", "kept"}));

    for (char const* broken : {"orphan", "geometry"}) {
        SCOPED_TRACE(broken);
        TableInfo const& t = table(*catalog, broken);
        EXPECT_TRUE(t.columns.empty());
        EXPECT_TRUE(t.foreign_keys.empty());
        EXPECT_TRUE(t.indexes.empty());
        EXPECT_FALSE(t.row_count.has_value());
    }
    EXPECT_EQ(table(*catalog, "kept").row_count, 1);
    EXPECT_EQ(table(*catalog, "kept").columns.size(), 2u);
    EXPECT_EQ(table(*catalog, "kept_names").columns.size(), 1u);
}

// With the second limit at zero, row counts are left absent while columns are still listed.
TEST_F(SqliteCatalog, SpentCountBudgetLeavesRowCountsAbsent) {
    run(db, "CREATE TABLE t (x)");
    run(db, "INSERT INTO t VALUES (1)");
    db.set_count_limits({std::chrono::milliseconds(2000), std::chrono::milliseconds(0)});
    Catalog catalog = listed();
    EXPECT_FALSE(table(catalog, "t").row_count.has_value());
    EXPECT_EQ(table(catalog, "t").columns.size(), 1u);

    // Resetting the limits brings counts back on the next listing, so the limits are read each
    // time a catalog is listed.
    db.set_count_limits({});
    EXPECT_EQ(table(listed(), "t").row_count, 1);
}

// The file holds plain text long enough to fill a database header.
TEST(SqliteCatalogFile, NotADatabaseFailsAtTheListing) {
    test::TempDir dir;
    std::string const path = (dir.path() / "text.db").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a database, just some text that is long enough to matter\n", f);
        std::fclose(f);
    }
    // The open itself is expected to pass. The failure is asserted only at list_catalog, with
    // SQLite's own message text.
    sqlite::Connection db = open_sqlite(path);
    auto catalog = db.list_catalog();
    ASSERT_FALSE(catalog.has_value());
    EXPECT_EQ(catalog.error(), "file is not a database");
}

} // namespace
} // namespace dbc
