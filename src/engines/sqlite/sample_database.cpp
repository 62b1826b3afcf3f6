/*
 * Holds the SQL text of the built-in music-store sample database as two constant scripts, with one
 * accessor returning each. The schema script has to run before the data script, because every
 * INSERT targets a table the schema creates. Within the data script, parent rows come before the
 * rows that reference them: genres and artists before albums, albums before tracks, customers
 * before invoices. Both accessors return views of the same constants on every call.
 */
#include "engines/sqlite/sample_database.hpp"

namespace dbc::sqlite {

namespace {

// SQLite accepts declared types such as DATE, DATETIME, BOOLEAN and NUMERIC(10,2) and stores
// values by type affinity, so these columns do not enforce a format. Each INTEGER PRIMARY KEY
// column is the table's rowid. The view uses LEFT JOINs, so a track with no album or genre still
// appears, with NULL in artist, album or genre.
constexpr std::string_view k_schema = R"sql(CREATE TABLE artists (
    artist_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    country TEXT,
    founded INTEGER
);
CREATE TABLE albums (
    album_id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    artist_id INTEGER NOT NULL REFERENCES artists(artist_id),
    release_date DATE,
    rating REAL
);
CREATE TABLE genres (
    genre_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE tracks (
    track_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    album_id INTEGER REFERENCES albums(album_id),
    genre_id INTEGER REFERENCES genres(genre_id),
    duration_ms INTEGER NOT NULL,
    unit_price NUMERIC(10,2) NOT NULL DEFAULT 0.99,
    explicit BOOLEAN NOT NULL DEFAULT 0,
    composer TEXT
);
CREATE TABLE customers (
    customer_id INTEGER PRIMARY KEY,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    city TEXT,
    country TEXT,
    signup_at DATETIME
);
CREATE TABLE invoices (
    invoice_id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers(customer_id),
    invoice_date DATETIME NOT NULL,
    total NUMERIC(10,2) NOT NULL
);
CREATE INDEX idx_albums_artist ON albums(artist_id);
CREATE INDEX idx_tracks_album ON tracks(album_id);
CREATE INDEX idx_tracks_genre ON tracks(genre_id);
CREATE INDEX idx_invoices_customer ON invoices(customer_id);
CREATE INDEX idx_customers_country ON customers(country);
CREATE VIEW track_catalog AS
SELECT t.track_id,
       t.name AS track,
       ar.name AS artist,
       al.title AS album,
       g.name AS genre,
       t.unit_price
FROM tracks t
LEFT JOIN albums al ON al.album_id = t.album_id
LEFT JOIN artists ar ON ar.artist_id = al.artist_id
LEFT JOIN genres g ON g.genre_id = t.genre_id;
)sql";

// Every row gives its id explicitly, so the foreign-key values line up with the parent rows
// inserted earlier. For example, track 3 'Borealis' has album 1 and genre 6. Through track_catalog
// it reads as artist 'Nordljus', album 'Northern Skies', genre 'Ambient', price 1.29. Several
// optional columns hold NULL, such as artist 5's country, album 6's rating and customer 6's
// signup_at.
constexpr std::string_view k_data = R"sql(INSERT INTO genres (genre_id, name) VALUES
    (1, 'Rock'),
    (2, 'Jazz'),
    (3, 'Electronic'),
    (4, 'Classical'),
    (5, 'Hip-Hop'),
    (6, 'Ambient');
INSERT INTO artists (artist_id, name, country, founded) VALUES
    (1, 'Nordljus', 'SE', 2011),
    (2, 'The Glass Lanterns', 'GB', 1998),
    (3, 'Kwame Mensah Band', 'GH', 2015),
    (4, 'Wiener Kammerensemble', 'AT', 1987),
    (5, 'Static Garden', NULL, 2019),
    (6, 'Barkhat Quartet', 'RU', 2008),
    (7, 'Harlan Brass Orchestra', 'US', 1976);
INSERT INTO albums (album_id, title, artist_id, release_date, rating) VALUES
    (1, 'Northern Skies', 1, '2014-05-02', 4.6),
    (2, 'Glass Horizon', 2, '2001-11-20', 4.1),
    (3, 'Highlife Forever', 3, '2017-03-10', 4.8),
    (4, 'Strings at Dusk', 4, '1995-09-01', 4.9),
    (5, 'Signal Bloom', 5, '2020-07-15', 3.9),
    (6, 'Cold Static', 5, '2022-02-28', NULL),
    (7, 'Velvet Hours', 6, '2010-12-05', 4.3),
    (8, 'Big Band Revival', 7, '1981-06-14', 4.0);
INSERT INTO tracks (track_id, name, album_id, genre_id, duration_ms, unit_price, explicit, composer) VALUES
    (1, 'First Light', 1, 6, 254000, 0.99, 0, 'L. Holm'),
    (2, 'Polar Drift', 1, 3, 301500, 0.99, 0, 'L. Holm'),
    (3, 'Borealis', 1, 6, 420000, 1.29, 0, NULL),
    (4, 'Meridian Line', 2, 1, 198000, 0.99, 0, 'M. Reed'),
    (5, 'Glasswork', 2, 1, 233000, 0.99, 1, 'M. Reed'),
    (6, 'Accra Nights', 3, 5, 210000, 0.99, 0, 'K. Mensah'),
    (7, 'Highlife Forever', 3, 5, 265000, 1.29, 0, 'K. Mensah'),
    (8, 'Adagio in G', 4, 4, 512000, 1.49, 0, 'F. Gruber'),
    (9, 'Nocturne', 4, 4, 388000, 1.49, 0, 'F. Gruber'),
    (10, 'Bloom', 5, 3, 276000, 0.99, 0, NULL),
    (11, 'Decay', 6, 3, 244000, 0.99, 1, NULL),
    (12, 'White Noise', 6, 6, 600000, 0.79, 0, NULL),
    (13, 'Velvet Hours', 7, 2, 329000, 1.29, 0, 'D. Orlov'),
    (14, 'Midnight Rail', 7, 2, 287000, 1.29, 0, 'D. Orlov'),
    (15, 'Swing Street', 8, 2, 201000, 0.99, 0, 'R. Harlan');
INSERT INTO customers (customer_id, first_name, last_name, email, city, country, signup_at) VALUES
    (1, 'Zofia', 'Nowak', 'zofia.nowak@example.com', 'Krakow', 'PL', '2023-01-12 09:30:00'),
    (2, 'Ines', 'Costa', 'ines.costa@example.com', 'Lisbon', 'PT', '2023-02-03 14:05:00'),
    (3, 'Haruto', 'Sato', 'haruto.sato@example.com', 'Osaka', 'JP', '2023-02-19 22:11:00'),
    (4, 'Astrid', 'Lind', 'astrid.lind@example.com', NULL, 'SE', '2023-03-30 08:45:00'),
    (5, 'Anjali', 'Nair', 'anjali.nair@example.com', 'Kochi', 'IN', '2023-04-22 17:20:00'),
    (6, 'Lukas', 'Becker', 'lukas.becker@example.com', 'Berlin', 'DE', NULL);
INSERT INTO invoices (invoice_id, customer_id, invoice_date, total) VALUES
    (1, 1, '2023-05-01 10:00:00', 3.96),
    (2, 1, '2023-06-14 11:30:00', 1.29),
    (3, 2, '2023-05-21 09:15:00', 2.58),
    (4, 3, '2023-07-02 20:00:00', 4.47),
    (5, 4, '2023-07-19 12:40:00', 0.79),
    (6, 5, '2023-08-05 16:05:00', 2.28),
    (7, 2, '2023-08-30 13:00:00', 1.49);
)sql";

} // namespace

// The view points at a constexpr constant with static storage, so it stays valid for the program's
// lifetime and needs no copy.
std::string_view sample_schema_script() {
    return k_schema;
}

// Also a view of static storage; run it only after sample_schema_script has created the tables.
std::string_view sample_data_script() {
    return k_data;
}

} // namespace dbc::sqlite
