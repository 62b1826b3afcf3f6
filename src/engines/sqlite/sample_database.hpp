#pragma once

// The built-in music-store sample database: the scripts that fill a fresh in-memory database.

#include <string_view>

namespace dbc::sqlite {

// Tables artists, albums, genres, tracks, customers and invoices, five indexes and the view
// track_catalog.
std::string_view sample_schema_script();
// One multi-row INSERT per table: genres, artists, albums, tracks, customers, invoices.
std::string_view sample_data_script();

} // namespace dbc::sqlite
