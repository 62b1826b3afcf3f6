#pragma once

// Which relation's rows can be changed from the grid, and by which columns a changed row is
// found again: the primary key; else, on MariaDB, a unique key whose columns are all NOT NULL;
// else SQLite's rowid of an ordinary table. Views and tables without such a key are read-only,
// and the reason is what the Data strip shows.

#include "engines/catalog.hpp"
#include "engines/engine.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace dbc {

inline constexpr char const* k_read_only_no_key = "read-only: no primary key";
inline constexpr char const* k_read_only_view = "read-only: view";

// How an UPDATE compares a column with the value the user saw in it.
enum class CompareAs : std::uint8_t {
    // Not compared: the key alone finds the row.
    None,
    // "col = ?".
    Equal,
    // MariaDB's texts: "col = ? COLLATE utf8mb4_nopad_bin", since the column's own collation
    // may ignore case, accents and trailing spaces.
    ExactText,
    // PostgreSQL's xml and geometric types, which have no "=" (or, for box, one that compares
    // areas): "col::text = $n".
    AsText,
    // PostgreSQL's json, which has no "=" and arrives with the white space between tokens
    // dropped: "col::jsonb = $n::jsonb" compares the values (a rewrite that keeps the value,
    // such as another order of keys, is not seen as a change).
    AsJson,
    // MariaDB's FLOAT and DOUBLE, whose values arrive as the server prints them (FLOAT with 6
    // digits): "CAST(CAST(col AS CHAR) AS DOUBLE) = ?" compares at the printed digits.
    ShownDigits,
};

// What the generated statements are written for.
struct EditTarget {
    EngineKind dialect = EngineKind::Sqlite;
    std::string schema;
    std::string table;
    // The relation's columns in the order of the page's cells.
    std::vector<std::string> columns;
    // The columns that find a row; {"rowid"} with `rowid` set for SQLite's rowid.
    std::vector<std::string> key;
    bool rowid = false;
    // Per column: how the optimistic check finds the value the user saw again.
    std::vector<CompareAs> comparison;

    friend bool operator==(EditTarget const&, EditTarget const&) = default;
};

// The target for `info` in `schema` with the page's column names, or the reason it is
// read-only (k_read_only_view, k_read_only_no_key).
std::expected<EditTarget, std::string> edit_target(EngineKind dialect, std::string const& schema,
                                                   TableInfo const& info,
                                                   std::vector<std::string> const& columns);

} // namespace dbc
