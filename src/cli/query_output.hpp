#pragma once

// How db-client-query prints results and catalogs: an aligned table for people, the CSV export
// format, or JSON.

#include "cli/query_options.hpp"
#include "engines/engine.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace dbc::cli {

// A held result as an aligned table: the rows, a footer with their count and, when the result
// was cut, a note saying where and which cells were cut to MaxCellText bytes.
void write_result(std::ostream& out, QueryResult const& result, OutputFormat format);

// Writes CSV or JSON rows as the worker hands them over, so no more than one row is held at a
// time; finish() then writes what follows the rows. Rows arrive on the worker thread; finish()
// and the notes are called once the statement's answer is in.
class StreamWriter final : public RowSink {
public:
    StreamWriter(std::ostream& out, OutputFormat format);

    void begin(QueryResult const& header) override;
    bool row(Row&& row) override;
    void write_row(Row const& row);
    // The result holds no rows (they were written); writes the CSV header of a result without
    // rows, or the JSON members after the rows.
    void finish(QueryResult const& result);

    std::size_t rows_written() const { return m_rows; }
    // "row 3, column body", for the first few cells cut to MaxCellText bytes, and how many.
    std::vector<std::string> const& cut_cells() const { return m_cut_cells; }
    std::size_t cut_count() const { return m_cut_count; }

private:
    std::ostream& m_out;
    OutputFormat m_format;
    bool m_begun = false;
    std::vector<std::string> m_columns;
    std::vector<ColumnKind> m_kinds;
    std::size_t m_rows = 0;
    std::vector<std::string> m_cut_cells;
    std::size_t m_cut_count = 0;
    std::string m_buffer;
};

// The place of every cut text of `rows` ("row 3, column body"), at most `limit` of them.
std::vector<std::string> cut_cell_places(QueryResult const& result, std::size_t limit);
void write_catalog(std::ostream& out, Catalog const& catalog, OutputFormat format);

} // namespace dbc::cli
