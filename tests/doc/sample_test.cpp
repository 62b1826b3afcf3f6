/*
 * Checks the bundled sample workspace: the default SQL, the snippet menu and its order, and the
 * three sample connection profiles. It also runs every snippet against the sample SQLite database
 * and checks rows and columns. Profiles get new ids on each call. Only the sample profile is
 * connected and has no host.
 */
#include "doc/sample.hpp"

#include "engines/connection.hpp"

#include <gtest/gtest.h>

#include <map>

namespace dbc {
namespace {

TEST(SampleWorkspace, DefaultSqlIsTheAlbumsQuery) {
    // Pins the exact length and the opening of the text, and rules out a trailing newline.
    EXPECT_EQ(default_sql.size(), 158u);
    EXPECT_TRUE(default_sql.starts_with("SELECT al.title AS album"));
    EXPECT_FALSE(default_sql.ends_with("\n"));
}

TEST(SampleWorkspace, SnippetsInMenuOrder) {
    std::vector<std::string_view> titles;
    for (auto const& snippet : sample_snippets) {
        titles.push_back(snippet.title);
        EXPECT_FALSE(snippet.sql.ends_with("\n")) << snippet.title;
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Top tracks by price", "Albums with artist",
                                                     "Revenue by customer", "Catalog view",
                                                     "Tracks per genre"}));
    // The third snippet keeps its line breaks and indentation exactly as written.
    EXPECT_NE(sample_snippets[2].sql.find("\n       COUNT(i.invoice_id) AS invoices,\n"),
              std::string_view::npos);
}

TEST(SampleWorkspace, ProfilesInListOrderWithFreshIds) {
    auto const profiles = sample_profiles();
    ASSERT_EQ(profiles.size(), 3u);
    struct Expected {
        char const* name;
        EngineKind engine;
        std::uint16_t port;
        char const* database;
        char const* user;
        char const* file_path;
        bool sample;
    };
    Expected const expected[] = {
        {"Sample · chinook", EngineKind::Sqlite, 0, "main", "", ":memory:", true},
        {"Analytics · prod", EngineKind::Postgres, 5432, "analytics", "reader", "", false},
        {"Shop · staging", EngineKind::Mysql, 3306, "shop", "app", "", false},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        auto const& p = profiles[i];
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.engine, expected[i].engine);
        EXPECT_EQ(p.port, expected[i].port);
        EXPECT_EQ(p.database, expected[i].database);
        EXPECT_EQ(p.user, expected[i].user);
        EXPECT_EQ(p.file_path, expected[i].file_path);
        EXPECT_EQ(p.is_sample, expected[i].sample);
        // Only the sample profile starts connected and has an empty host. No profile carries a
        // password or points at localhost.
        EXPECT_EQ(p.connected, expected[i].sample);
        EXPECT_TRUE(p.password.empty());
        EXPECT_EQ(p.host.empty(), expected[i].sample);
        EXPECT_NE(p.host, "localhost");
    }
    // Each call to sample_profiles creates fresh ids, and ids differ between profiles.
    EXPECT_NE(profiles[0].id, sample_profiles()[0].id);
    EXPECT_NE(profiles[0].id, profiles[1].id);
}

// Runs one snippet on a fresh copy of the sample database.
QueryResult run_snippet(std::string_view title) {
    // A failed run or an unknown title records a test failure and returns an empty result.
    auto connection = connect(sample_sqlite_profile());
    EXPECT_TRUE(connection.has_value()) << connection.error();
    for (auto const& snippet : sample_snippets) {
        if (snippet.title == title) {
            auto result = execute(*connection, snippet.sql);
            EXPECT_TRUE(result.has_value()) << result.error();
            return result.value_or(QueryResult{});
        }
    }
    ADD_FAILURE() << "no snippet " << title;
    return {};
}

TEST(SampleDatabase, TracksPerGenre) {
    auto const result = run_snippet("Tracks per genre");
    ASSERT_EQ(result.rows.size(), 6u);
    std::map<std::string, std::int64_t> counts;
    for (auto const& row : result.rows)
        counts[std::get<std::string>(row.at(0))] = std::get<std::int64_t>(row.at(1));
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"Ambient", 3},
                                                           {"Electronic", 3},
                                                           {"Jazz", 3},
                                                           {"Rock", 2},
                                                           {"Classical", 2},
                                                           {"Hip-Hop", 2}}));
}

TEST(SampleDatabase, AlbumsWithArtistSortsTheUnratedLast) {
    auto const result = run_snippet("Albums with artist");
    ASSERT_EQ(result.rows.size(), 8u);
    // Eight albums come back, and the unrated "Cold Static" sorts last.
    EXPECT_EQ(std::get<std::string>(result.rows.back().at(0)), "Cold Static");
}

TEST(SampleDatabase, EverySnippetAndTheDefaultSqlRun) {
    auto connection = connect(sample_sqlite_profile());
    ASSERT_TRUE(connection.has_value()) << connection.error();
    auto const first = execute(*connection, default_sql);
    ASSERT_TRUE(first.has_value()) << first.error();
    // The default SQL yields these four columns in this order. Each snippet must return at least
    // one row.
    EXPECT_EQ(first->columns,
              (std::vector<std::string>{"album", "artist", "rating", "release_date"}));
    for (auto const& snippet : sample_snippets) {
        SCOPED_TRACE(snippet.title);
        auto const result = execute(*connection, snippet.sql);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_FALSE(result->rows.empty());
    }
}

// is_sample wins over the engine, host and file path: a Postgres profile with an unreachable host
// and a bad path still opens the sample database, where track_catalog exists.
TEST(SampleDatabase, SampleFlagWinsOverEngineAndPath) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.host = "unreachable.invalid";
    profile.file_path = "/nonexistent-directory/db.sqlite";
    profile.is_sample = true;
    auto connection = connect(profile);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    EXPECT_TRUE(execute(*connection, "SELECT count(*) FROM track_catalog").has_value());
}

} // namespace
} // namespace dbc
