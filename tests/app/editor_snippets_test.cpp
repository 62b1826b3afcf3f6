// The snippets menu outside the sample: everyday forms on the connected catalog's first
// relation, named as that dialect needs, never the sample's tables.

#include "app/editor/snippets.hpp"
#include "doc/sample.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// Checks that editor_snippets writes its SQL for the connected catalog and dialect, and that the
// sample profile keeps its own rows. catalog_of builds a catalog whose first schema is empty and
// whose second holds one table with one column. The expected SQL therefore requires the snippets
// to find that relation past an empty schema. Each case first checks that the row count matches
// sample_snippets, then compares only the first snippet (first rows) and the last (distinct values
// of the first column).
Catalog catalog_of(std::string schema, std::string table, std::string column) {
    TableInfo t;
    t.name = std::move(table);
    ColumnInfo info;
    info.name = std::move(column);
    t.columns.push_back(std::move(info));
    return {SchemaInfo{}, SchemaInfo{std::move(schema), {t}}};
}

TEST(EditorSnippets, FollowTheConnectedCatalog) {
    struct Case {
        char const* name;
        EngineKind engine;
        Catalog catalog;
        char const* first_rows;
        char const* distinct;
    };
    Case const cases[] = {
        {"plain names in PostgreSQL's public schema", EngineKind::Postgres,
         catalog_of("public", "orders", "id"), "SELECT *\nFROM orders\nLIMIT 100;",
         "SELECT DISTINCT id\nFROM orders\nORDER BY id\nLIMIT 100;"},
        {"names that need quotes, another schema", EngineKind::Postgres,
         catalog_of("Sales", "Order Items", "Id"),
         "SELECT *\nFROM \"Sales\".\"Order Items\"\nLIMIT 100;",
         "SELECT DISTINCT \"Id\"\nFROM \"Sales\".\"Order Items\"\nORDER BY \"Id\"\nLIMIT 100;"},
        {"MySQL: the connection's database needs no qualifier, a keyword is quoted",
         EngineKind::Mysql, catalog_of("shop", "order", "key"),
         "SELECT *\nFROM `order`\nLIMIT 100;",
         "SELECT DISTINCT `key`\nFROM `order`\nORDER BY `key`\nLIMIT 100;"},
        {"an empty catalog gives placeholders", EngineKind::Sqlite, Catalog{},
         "SELECT *\nFROM table_name\nLIMIT 100;",
         "SELECT DISTINCT column_name\nFROM table_name\nORDER BY column_name\nLIMIT 100;"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionProfile profile = ConnectionProfile::create(c.engine);
        // Every profile gets the database shop, so the MySQL case's schema is the connection's own
        // database; that is why its expected SQL names the table without a qualifier.
        profile.database = "shop";
        auto const snippets = editor_snippets(&profile, c.catalog);
        // The menu keeps its five rows.
        ASSERT_EQ(snippets.size(), sample_snippets.size());
        EXPECT_EQ(snippets.front().sql, c.first_rows);
        EXPECT_EQ(snippets.back().sql, c.distinct);
    }
}

TEST(EditorSnippets, TheSampleKeepsItsOwn) {
    ConnectionProfile const sample = sample_sqlite_profile();
    // Unlike the SQLite case with an empty catalog, which gets placeholders, the sample profile
    // gets sample_snippets unchanged, titles and SQL alike, even though no catalog is passed.
    auto const snippets = editor_snippets(&sample, Catalog{});
    ASSERT_EQ(snippets.size(), sample_snippets.size());
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        EXPECT_EQ(snippets[i].title, sample_snippets[i].title);
        EXPECT_EQ(snippets[i].sql, sample_snippets[i].sql);
    }
}

} // namespace
} // namespace dbc
