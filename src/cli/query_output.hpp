#pragma once

// How db-client-query prints results and catalogs: an aligned table for people, the CSV export
// format, or JSON.

#include "cli/query_options.hpp"
#include "engines/engine.hpp"

#include <ostream>

namespace dbc::cli {

void write_result(std::ostream& out, QueryResult const& result, OutputFormat format);
void write_catalog(std::ostream& out, Catalog const& catalog, OutputFormat format);

} // namespace dbc::cli
