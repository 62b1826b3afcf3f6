#pragma once

// Which relation's rows can be changed from the grid, and by which columns a changed row is
// found again: the primary key; else, on MariaDB, a unique key whose columns are all NOT NULL;
// else SQLite's rowid of an ordinary table. Views and tables without such a key are read-only,
// and the reason is what the Data strip shows.

#include "engines/catalog.hpp"
#include "engines/engine.hpp"

#include <expected>
#include <string>
#include <vector>

namespace dbc {

inline constexpr char const* k_read_only_no_key = "read-only: no primary key";
inline constexpr char const* k_read_only_view = "read-only: view";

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
    // Per column: comparing it with a bound copy of the value read finds that value again
    // (false for types without a reliable equality: MariaDB's FLOAT and DOUBLE, whose values
    // arrive shortened; PostgreSQL's json, xml and geometric types, which have no "=").
    std::vector<bool> comparable;

    friend bool operator==(EditTarget const&, EditTarget const&) = default;
};

// The target for `info` in `schema` with the page's column names, or the reason it is
// read-only (k_read_only_view, k_read_only_no_key).
std::expected<EditTarget, std::string> edit_target(EngineKind dialect, std::string const& schema,
                                                   TableInfo const& info,
                                                   std::vector<std::string> const& columns);

} // namespace dbc
