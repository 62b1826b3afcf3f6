// A catalog listing's steps on a generated SQLite catalog of a few hundred tables.

#include "catalog_listing_checks.hpp"
#include "catalog_refresh_checks.hpp"
#include "engines/connection.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

namespace dbc {
namespace {

constexpr std::size_t k_tables = 300;

std::string table_name(std::size_t i) {
    return fmt::format("gen_{:03}", i);
}
std::int64_t table_rows(std::size_t i) {
    return static_cast<std::int64_t>(i % 7);
}
// Every third table has statistics; one without rows has none even after ANALYZE.
bool table_analysed(std::size_t i) {
    return i % 3 == 0 && table_rows(i) > 0;
}

TEST(CatalogListingSteps, NamesFirstQueryBeforeDetailsCountsLastOnSqlite) {
    auto const path = std::filesystem::temp_directory_path() /
                      ("dbc-listing-" + Uuid::random().to_string() + ".db");
    ConnectionProfile const profile = test::file_profile(path);
    {
        auto c = connect(profile);
        ASSERT_TRUE(c.has_value()) << c.error();
        ASSERT_TRUE(execute(*c, "BEGIN").has_value());
        for (std::size_t i = 0; i < k_tables; ++i) {
            auto const name = table_name(i);
            ASSERT_TRUE(
                execute(*c,
                        fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY, label TEXT)", name))
                    .has_value());
            for (std::int64_t r = 0; r < table_rows(i); ++r)
                ASSERT_TRUE(execute(*c, fmt::format("INSERT INTO {} (label) VALUES ('x')", name))
                                .has_value());
        }
        ASSERT_TRUE(execute(*c, "COMMIT").has_value());
        for (std::size_t i = 0; i < k_tables; i += 3) {
            ASSERT_TRUE(execute(*c, "ANALYZE " + table_name(i)).has_value());
        }
    }
    test::GeneratedCatalog const g{"main", k_tables, table_rows, table_name, table_analysed};
    test::check_listing_steps(profile, g, test::endless_sql);
    std::filesystem::remove(path);
}

// After each statement only the relations it may have changed are listed again, and the
// catalog so patched equals a fresh listing.
TEST(CatalogRefresh, ListsOnlyWhatChangedOnSqlite) {
    auto const path = std::filesystem::temp_directory_path() /
                      ("dbc-refresh-" + Uuid::random().to_string() + ".db");
    ConnectionProfile const profile = test::file_profile(path);
    constexpr std::size_t k_refresh_tables = 40;
    {
        auto c = connect(profile);
        ASSERT_TRUE(c.has_value()) << c.error();
        for (std::size_t i = 0; i < k_refresh_tables; ++i)
            ASSERT_TRUE(execute(*c, fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY, "
                                                "label TEXT)",
                                                table_name(i)))
                            .has_value());
    }
    auto cases = test::common_refresh_cases("DROP INDEX gen_ix");
    cases.push_back({"view over every column", "CREATE VIEW gen_view AS SELECT * FROM gen_006"});
    // The view's columns follow its table, so views are always listed again.
    cases.push_back({"column under a view", "ALTER TABLE gen_006 ADD COLUMN late TEXT"});
    test::check_refresh_steps(profile, k_refresh_tables, cases);
    std::filesystem::remove(path);
}

} // namespace
} // namespace dbc
