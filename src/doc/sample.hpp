#pragma once

// The sample workspace: the three built-in connections, the default editor SQL and the editor's
// snippets. The sample database they query is the SQLite engine's (sqlite::Connection::
// open_sample); any profile whose is_sample flag is set connects to a fresh copy of it.

#include "engines/engine.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace dbc {

inline constexpr std::string_view sample_connection_name = "Sample · chinook";

inline constexpr std::string_view default_sql =
    "SELECT al.title AS album, ar.name AS artist, al.rating, al.release_date\n"
    "FROM albums al\n"
    "JOIN artists ar ON ar.artist_id = al.artist_id\n"
    "ORDER BY al.rating DESC;";

struct Snippet {
    std::string_view title;
    std::string_view sql;
};

// In the order of the editor's "Snippets ▾" menu.
inline constexpr std::array<Snippet, 5> sample_snippets{{
    {"Top tracks by price", "SELECT name, unit_price, duration_ms\n"
                            "FROM tracks\n"
                            "ORDER BY unit_price DESC, name\n"
                            "LIMIT 20;"},
    {"Albums with artist", "SELECT al.title AS album, ar.name AS artist, al.rating\n"
                           "FROM albums al\n"
                           "JOIN artists ar ON ar.artist_id = al.artist_id\n"
                           "ORDER BY al.rating DESC;"},
    {"Revenue by customer", "SELECT c.first_name || ' ' || c.last_name AS customer,\n"
                            "       COUNT(i.invoice_id) AS invoices,\n"
                            "       ROUND(SUM(i.total), 2) AS spent\n"
                            "FROM customers c\n"
                            "LEFT JOIN invoices i ON i.customer_id = c.customer_id\n"
                            "GROUP BY c.customer_id\n"
                            "ORDER BY spent DESC;"},
    {"Catalog view", "SELECT track, artist, album, genre, unit_price\n"
                     "FROM track_catalog\n"
                     "ORDER BY artist, album\n"
                     "LIMIT 50;"},
    {"Tracks per genre", "SELECT g.name AS genre, COUNT(*) AS tracks\n"
                         "FROM tracks t\n"
                         "JOIN genres g ON g.genre_id = t.genre_id\n"
                         "GROUP BY g.genre_id\n"
                         "ORDER BY tracks DESC;"},
}};

// "Sample · chinook": the built-in in-memory SQLite database, marked connected at creation.
// A fresh random id at every call.
ConnectionProfile sample_sqlite_profile();
// "Analytics · prod" (PostgreSQL) and "Shop · staging" (MySQL), disconnected, fresh ids.
std::array<ConnectionProfile, 2> sample_network_profiles();
// All three, in list order.
std::vector<ConnectionProfile> sample_profiles();

} // namespace dbc
