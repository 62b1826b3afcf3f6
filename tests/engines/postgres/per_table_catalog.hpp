#pragma once

// The catalog read table by table with the plain information_schema queries: the reference
// that the engine's bulk listing must agree with, and the baseline of the catalog benchmark.

#include "engines/catalog.hpp"

#include <expected>
#include <string>

#include <libpq-fe.h>

namespace dbc::test {

std::expected<Catalog, std::string> per_table_catalog(PGconn* conn);

// The same catalog with every table's foreign keys in one fixed order: the per-table query
// has no ORDER BY, so only the set of rows is defined.
Catalog with_sorted_foreign_keys(Catalog catalog);

} // namespace dbc::test
