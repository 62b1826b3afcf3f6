#pragma once

// The CSV export format: a header record of column names, then one record per row; every field
// double-quoted, fields joined by commas, records ended by a single line feed.

#include "engines/result.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

// One field, quoted. A field whose first character after leading white space and control
// characters is =, +, - or @ gets a single quote in front, so that spreadsheets do not read it
// as a formula.
std::string csv_field(std::string_view text);

// One record: the escaped fields joined by commas, ended by a line feed.
std::string csv_record(std::vector<std::string> const& fields);

// The header record and one record per row, each cell as its display text, in stored order.
// Returns the number of data rows written; the stream's state tells whether writing succeeded.
std::size_t write_csv(std::ostream& out, QueryResult const& result);

} // namespace dbc
