#pragma once

// The formats a query result is exported in, each written record by record so that a result of
// any length streams through bounded memory: CSV (engines/csv.hpp, the same bytes as
// `db-client-query --format csv`), JSON (an array of objects), SQL INSERT statements for a named
// table, and Markdown (a pipe table). Any thread: it holds no shared state.

#include "engines/engine.hpp"
#include "engines/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

enum class ExportFormat : std::uint8_t { Csv, Json, SqlInsert, Markdown };

// By the file's extension: .json, .sql, .md or .markdown (any case); everything else is CSV.
ExportFormat export_format_for(std::filesystem::path const& path);
// "CSV", "JSON", "SQL", "Markdown": how messages name it.
std::string_view export_format_label(ExportFormat format);

// What an INSERT export needs: the table the statements insert into and the dialect whose
// quoting they follow.
struct InsertTarget {
    std::string table;
    EngineKind dialect = EngineKind::Sqlite;
};

// Turns a result into the bytes of one format: begin() once with the columns, row() per row,
// end() once. Each appends to `out`, which the caller empties whenever it has written it.
class ExportEncoder {
public:
    ExportEncoder(ExportFormat format, InsertTarget target = {});

    void begin(std::vector<std::string> const& columns, std::vector<ColumnKind> const& kinds,
               std::string& out);
    void row(Row const& row, std::string& out);
    void end(std::string& out);

private:
    ColumnKind kind(std::size_t index) const;

    ExportFormat m_format;
    InsertTarget m_target;
    std::vector<ColumnKind> m_kinds;
    // JSON: each column name already written as a quoted member name with its colon.
    std::vector<std::string> m_keys;
    // SQL: "INSERT INTO "t" ("a", "b") VALUES (".
    std::string m_insert_head;
    std::uint64_t m_rows = 0;
};

// The whole of a held result in one format (the rows in stored order).
std::string encode_result(QueryResult const& result, ExportFormat format,
                          InsertTarget const& target = {});

// A text as an SQL string literal of the dialect: quotes doubled; for MySQL also backslashes
// doubled and NUL written as \0, since MySQL reads backslash escapes in literals by default.
void append_sql_literal(std::string& out, std::string_view text, EngineKind dialect);
// A text as one Markdown table cell: pipes and backslashes escaped, line breaks as <br>, and
// < and & as entities, so no value can end its cell or start markup.
void append_markdown_cell(std::string& out, std::string_view text);

} // namespace dbc
