// The in-memory sample database and the sample workspace's queries on it.

#include "engines/connection.hpp"
#include "sqlite_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

namespace dbc {
namespace {

using test::run;

// Opens the built-in sample database and throws on failure, so a test without it errors out
// instead of running on a failed connection.
sqlite::Connection open_sample() {
    auto sample = sqlite::Connection::open_sample();
    if (!sample)
        throw std::runtime_error(sample.error());
    return std::move(*sample);
}

// Lets the tests compare cells by their display text.
std::string text_of(Cell const& cell) {
    return cell_display_text(cell);
}

TEST(SampleDatabase, TracksPerGenre) {
    sqlite::Connection db = open_sample();
    QueryResult result = run(db, "SELECT g.name AS genre, COUNT(*) AS tracks\n"
                                 "FROM tracks t\n"
                                 "JOIN genres g ON g.genre_id = t.genre_id\n"
                                 "GROUP BY g.genre_id\n"
                                 "ORDER BY tracks DESC;");
    EXPECT_EQ(result.columns, (std::vector<std::string>{"genre", "tracks"}));
    ASSERT_EQ(result.rows.size(), 6u);
    std::map<std::string, std::int64_t> counts;
    // Starts above any count in the sample, so the first row passes the descending check; each
    // later row must not exceed the one before it.
    std::int64_t previous = 1000;
    for (Row const& row : result.rows) {
        std::int64_t const count = std::get<std::int64_t>(row[1]);
        EXPECT_LE(count, previous);
        previous = count;
        counts[std::get<std::string>(row[0])] = count;
    }
    // Compared as a map because genres with equal counts, such as the three with 3 tracks, may
    // come back in any order.
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"Ambient", 3},
                                                           {"Electronic", 3},
                                                           {"Jazz", 3},
                                                           {"Rock", 2},
                                                           {"Classical", 2},
                                                           {"Hip-Hop", 2}}));
}

TEST(SampleDatabase, AlbumsWithArtist) {
    sqlite::Connection db = open_sample();
    QueryResult result = run(db, "SELECT al.title AS album, ar.name AS artist, al.rating\n"
                                 "FROM albums al\n"
                                 "JOIN artists ar ON ar.artist_id = al.artist_id\n"
                                 "ORDER BY al.rating DESC;");
    ASSERT_EQ(result.rows.size(), 8u);
    std::vector<std::string> titles;
    for (Row const& row : result.rows)
        titles.push_back(text_of(row[0]));
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Strings at Dusk", "Highlife Forever", "Northern Skies", "Velvet Hours",
                          "Glass Horizon", "Big Band Revival", "Signal Bloom", "Cold Static"}));
    // The album with no rating comes last, since SQLite sorts NULL below every value in descending
    // order. Its cell must be CellNull.
    EXPECT_EQ(result.rows.back()[2], Cell(CellNull{}));
    // Ratings show as decimal text: 4.0 keeps its trailing zero.
    EXPECT_EQ(text_of(result.rows[0][2]), "4.9");
    EXPECT_EQ(text_of(result.rows[5][2]), "4.0");
}

TEST(SampleDatabase, TrackCatalogViewHasEveryTrack) {
    sqlite::Connection db = open_sample();
    QueryResult result =
        run(db, "SELECT track_id, track, artist, album, genre, unit_price FROM track_catalog");
    // The view must list all 15 tracks, and every row must have a non-null artist and album.
    ASSERT_EQ(result.rows.size(), 15u);
    for (Row const& row : result.rows) {
        EXPECT_NE(cell_kind(row[2]), CellKind::Null);
        EXPECT_NE(cell_kind(row[3]), CellKind::Null);
    }
    // SELECT * must give the view's six columns in this order, and the first track's fields check
    // its joins to albums and genres.
    QueryResult first = run(db, "SELECT * FROM track_catalog WHERE track_id = 1");
    EXPECT_EQ(first.columns, (std::vector<std::string>{"track_id", "track", "artist", "album",
                                                       "genre", "unit_price"}));
    EXPECT_EQ(text_of(first.rows.at(0)[1]), "First Light");
    EXPECT_EQ(text_of(first.rows.at(0)[3]), "Northern Skies");
    EXPECT_EQ(text_of(first.rows.at(0)[4]), "Ambient");
    EXPECT_EQ(text_of(first.rows.at(0)[5]), "0.99");
}

TEST(SampleDatabase, ScriptedContents) {
    sqlite::Connection db = open_sample();
    struct Case {
        char const* sql;
        char const* expected;
    };
    // Each query gives one value, compared as display text. The group_concat case pins which
    // tracks lack a composer. The MAX case shows that no album has more than one distinct
    // composer. The last case counts the idx_ indexes in sqlite_master.
    Case const cases[] = {
        {"SELECT COUNT(*) FROM genres", "6"},
        {"SELECT COUNT(*) FROM artists", "7"},
        {"SELECT COUNT(DISTINCT name) FROM artists", "7"},
        {"SELECT COUNT(*) FROM albums", "8"},
        {"SELECT COUNT(*) FROM customers", "6"},
        {"SELECT COUNT(DISTINCT email) FROM customers", "6"},
        {"SELECT COUNT(*) FROM invoices", "7"},
        {"SELECT group_concat(track_id) FROM tracks WHERE composer IS NULL", "3,10,11,12"},
        {"SELECT COUNT(DISTINCT album_id) FROM tracks WHERE composer IS NOT NULL", "6"},
        {"SELECT MAX(n) FROM (SELECT COUNT(DISTINCT composer) AS n FROM tracks GROUP BY album_id)",
         "1"},
        {"SELECT SUM(explicit) FROM tracks", "2"},
        {"SELECT ROUND(SUM(total), 2) FROM invoices", "16.86"},
        {"SELECT country IS NULL FROM artists WHERE artist_id = 5", "1"},
        {"SELECT city IS NULL FROM customers WHERE customer_id = 4", "1"},
        {"SELECT signup_at IS NULL FROM customers WHERE customer_id = 6", "1"},
        {"SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'", "5"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        QueryResult result = run(db, c.sql);
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(text_of(result.rows[0][0]), c.expected);
    }
}

TEST(SampleDatabase, ReconnectingBringsBackTheScriptedRows) {
    // A Postgres profile marked as sample is still served by SQLite, as the kind check confirms.
    // The host field does not stop connect from succeeding.
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.is_sample = true;
    profile.host = "db.example.invalid";
    {
        auto connection = connect(profile);
        ASSERT_TRUE(connection.has_value()) << connection.error();
        EXPECT_EQ(connection->kind(), EngineKind::Sqlite);
        auto inserted = execute(*connection, "INSERT INTO genres VALUES (7, 'Folk')");
        ASSERT_TRUE(inserted.has_value());
    }
    auto again = connect(profile);
    ASSERT_TRUE(again.has_value());
    auto count = execute(*again, "SELECT COUNT(*) FROM genres");
    ASSERT_TRUE(count.has_value());
    // The count is 6, not 7: the new connection holds only the scripted rows, so the genre
    // inserted on the earlier connection is gone.
    EXPECT_EQ(count->rows.at(0).at(0), Cell(std::int64_t{6}));
}

TEST(SampleDatabase, Catalog) {
    sqlite::Connection db = open_sample();
    auto catalog = db.list_catalog();
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    SchemaInfo const& schema = catalog->front();
    EXPECT_EQ(schema.name, "main");
    std::vector<std::string> names;
    for (TableInfo const& table : schema.tables)
        names.push_back(table.name);
    // The view comes first, then the tables in name order.
    EXPECT_EQ(names, (std::vector<std::string>{"track_catalog", "albums", "artists", "customers",
                                               "genres", "invoices", "tracks"}));

    TableInfo const& view = schema.tables[0];
    EXPECT_EQ(view.kind, TableKind::View);
    // Views get no row count, while tables carry theirs: 15 for tracks and 6 for genres.
    EXPECT_FALSE(view.row_count.has_value());
    EXPECT_EQ(view.columns.size(), 6u);

    // Index 6 is tracks because of the order checked above; the same order puts customers at 3 and
    // genres at 4.
    TableInfo const& tracks = schema.tables[6];
    EXPECT_EQ(tracks.kind, TableKind::Table);
    EXPECT_EQ(tracks.row_count, 15);
    ASSERT_EQ(tracks.columns.size(), 8u);
    EXPECT_EQ(tracks.columns[0], make_column("track_id", "INTEGER", false, std::nullopt, true));
    EXPECT_EQ(tracks.columns[5], make_column("unit_price", "NUMERIC(10,2)", true, "0.99", false));
    // NUMERIC(10,2) maps to the Decimal class. Column 6 maps to Boolean and has the default text
    // "0".
    EXPECT_EQ(tracks.columns[5].type_class, TypeClass::Decimal);
    EXPECT_EQ(tracks.columns[6].type_class, TypeClass::Boolean);
    EXPECT_EQ(tracks.columns[6].default_value, "0");
    EXPECT_EQ(tracks.foreign_keys.size(), 2u);
    // Each key and index is matched against either expected value, so the test does not depend on
    // the order they are listed in.
    for (ForeignKeyInfo const& key : tracks.foreign_keys) {
        SCOPED_TRACE(key.column);
        EXPECT_TRUE((key == ForeignKeyInfo{"album_id", "albums", "album_id"}) ||
                    (key == ForeignKeyInfo{"genre_id", "genres", "genre_id"}));
    }
    ASSERT_EQ(tracks.indexes.size(), 2u);
    for (IndexInfo const& index : tracks.indexes) {
        SCOPED_TRACE(index.name);
        EXPECT_TRUE((index == IndexInfo{"idx_tracks_album", false, {"album_id"}}) ||
                    (index == IndexInfo{"idx_tracks_genre", false, {"genre_id"}}));
    }

    // UNIQUE constraints are backed by SQLite's own indexes, listed under their names.
    TableInfo const& genres = schema.tables[4];
    EXPECT_EQ(genres.indexes,
              (std::vector<IndexInfo>{{"sqlite_autoindex_genres_1", true, {"name"}}}));
    EXPECT_EQ(genres.row_count, 6);
    TableInfo const& customers = schema.tables[3];
    // Sorted by name before comparing, so the result does not depend on listing order.
    std::vector<IndexInfo> indexes = customers.indexes;
    std::sort(indexes.begin(), indexes.end(),
              [](auto const& l, auto const& r) { return l.name < r.name; });
    EXPECT_EQ(indexes, (std::vector<IndexInfo>{{"idx_customers_country", false, {"country"}},
                                               {"sqlite_autoindex_customers_1", true, {"email"}}}));
}

} // namespace
} // namespace dbc
