#pragma once

// The CSV export format: a header record of column names, then one record per row; fields joined
// by commas, records ended by a single line feed. Every field is double-quoted except NULL, which
// is an empty unquoted field, so it reads back apart from the empty text "" (as spreadsheets and
// the import tools of PostgreSQL, MariaDB and SQLite read CSV).

#include "engines/result.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

// One text field, quoted. A text that could be a formula (could_be_formula) gets a single quote
// in front, so that spreadsheets do not read it as one.
std::string csv_field(std::string_view text, ColumnKind kind = ColumnKind::Text);

// True when a spreadsheet could read the text as a formula: its first character after leading
// white space and control characters is =, +, - or @, and it is neither a plain decimal number
// ("-5", "-1.5e3") nor a value of a number or date/time column (a DECIMAL, "-838:59:59").
bool could_be_formula(std::string_view text, ColumnKind kind);

// One cell as a field: NULL → nothing; a number → its display text, quoted and never guarded;
// text → csv_field; bytes → their display text, quoted.
void append_csv_cell(std::string& out, Cell const& cell, ColumnKind kind);

// One record: the escaped fields joined by commas, ended by a line feed.
std::string csv_record(std::vector<std::string> const& fields);

// The header record and one record per row (append_csv_cell), in stored order.
// Returns the number of data rows written; the stream's state tells whether writing succeeded.
std::size_t write_csv(std::ostream& out, QueryResult const& result);

} // namespace dbc
