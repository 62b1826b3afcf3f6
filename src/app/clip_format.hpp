#pragma once

// Cells of a result as text for the clipboard: tab-separated (what spreadsheets paste), CSV,
// JSON, SQL INSERT statements, a Markdown table, or the column names. Pure functions from a
// block of cells to text, so every format is tested as a table of cases without a clipboard.

#include "engines/result.hpp"
#include "engines/sql_text.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dbc {

enum class ClipFormat : std::uint8_t { Tabs, Csv, Json, SqlInsert, Markdown, ColumnNames };
enum class ClipHeader : std::uint8_t { Without, With };

// A rectangle of a result: its columns (names and kinds, left to right) and `row_count` rows,
// read through `cell` (row 0 is the block's first row; nothing for a cell the row lacks).
struct CellBlock {
    std::vector<std::string> columns;
    std::vector<ColumnKind> kinds; // one per column, or empty: every column reads as Text
    std::size_t row_count = 0;
    std::function<std::optional<Cell>(std::size_t row, std::size_t column)> cell;
};

// Where SQL INSERT statements write: the table's name as it is written into them (already
// quoted, "public"."orders"), and how column names are quoted.
struct ClipInsertTarget {
    std::string table;
    QuoteStyle quote = QuoteStyle::DoubleQuote;
};

// The block as text in `format`:
// - Tabs: fields joined by tabs, rows by line feeds (none after the last, so one cell pastes
//   into a text field as itself); a field holding a tab, a line break
//   or a double quote is double-quoted with its quotes doubled (as spreadsheets write and read
//   it), so a paste keeps every cell in place; NULL is an empty field; binary values read
//   "«N bytes»" (only their size is held).
// - Csv: the export's CSV (csv.hpp), one record per row.
// - Json: an array of one object per row, members named by column; numbers as numbers (a
//   NaN or infinity as its text), NULL as null. Always named, whatever `header`.
// - SqlInsert: one "INSERT INTO t (columns) VALUES (…);" per row; texts as string literals
//   (with backslashes doubled for MySQL), NULL as NULL, a binary value as NULL with a comment
//   saying its content was not copied. Always names its columns.
// - Markdown: a header row, a separator (numbers aligned right) and one row per row; "|" is
//   escaped, line breaks become <br>, NULL reads NULL. Always has its header.
// - ColumnNames: the names joined by ", ", on one line.
// `header` adds the column names as a first row to Tabs and Csv.
std::string clip_text(CellBlock const& block, ClipFormat format, ClipHeader header,
                      ClipInsertTarget const& target = {});

} // namespace dbc
