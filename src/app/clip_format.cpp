/*
 * Renders a CellBlock as clipboard text in one of six formats, each written by a private function
 * that clip_text picks. Every format walks the block row by row and column by column. Each cell is
 * read through cell_at, which yields nothing when the block has no reader, and is passed as a
 * pointer, null for a missing cell, to that format's cell writer. Each format gives missing and
 * Null cells, non-finite reals and binary values its own spelling. Text cells go through that
 * format's escaping, while other kinds use cell_display_text. The functions keep no state, so the
 * output depends only on the block and the arguments.
 */
#include "app/clip_format.hpp"

#include "actions/payload_json.hpp"
#include "app/export/export_format.hpp"

#include "engines/csv.hpp"

#include <fmt/format.h>

#include <cmath>

namespace dbc {

namespace {

// Columns past the end of `kinds` read as Text, so an empty `kinds` makes every column Text.
ColumnKind kind_of(CellBlock const& block, std::size_t column) {
    return column < block.kinds.size() ? block.kinds[column] : ColumnKind::Text;
}

// A block without a reader yields no cell anywhere, so every format then writes each cell as
// missing.
std::optional<Cell> cell_at(CellBlock const& block, std::size_t row, std::size_t column) {
    return block.cell ? block.cell(row, column) : std::nullopt;
}

// The cell inside `cell`, or null; valid while `cell` lives.
Cell const* pointer_to(std::optional<Cell> const& cell) {
    return cell ? &*cell : nullptr;
}

// Integer and Real are the only kinds that the JSON and SQL writers emit as bare numbers.
bool is_number(Cell const& cell) {
    auto const kind = cell_kind(cell);
    return kind == CellKind::Integer || kind == CellKind::Real;
}

// ---- tab-separated

// Spreadsheets split a paste at tabs and line breaks unless the field is quoted, and read a
// field that starts with a quote as quoted: such fields are quoted, their quotes doubled.
void append_tab_field(std::string& out, std::string_view text) {
    // Worked example: `say "hi"` holds a quote, so it is written as `"say ""hi"""`. `abc` holds
    // none of the four characters and is appended unchanged.
    if (text.find_first_of("\t\n\r\"") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// A missing or Null cell leaves the field empty. Only string cells go through the quoting; other
// kinds append their display text as it comes.
void append_tab_cell(std::string& out, Cell const* cell) {
    if (!cell || cell_kind(*cell) == CellKind::Null)
        return;
    if (auto const* text = std::get_if<std::string>(cell))
        append_tab_field(out, *text);
    else
        out += cell_display_text(*cell);
}

std::string tabs(CellBlock const& block, ClipHeader header) {
    std::size_t const columns = block.columns.size();
    std::string out;
    // Reserves about eight bytes per cell as a guess; the string still grows past that when it
    // needs to.
    out.reserve(block.row_count * columns * 8);
    if (header == ClipHeader::With) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0)
                out += '\t';
            append_tab_field(out, block.columns[c]);
        }
    }
    for (std::size_t r = 0; r < block.row_count; ++r) {
        // The line feed goes before each row rather than after it, so the text never ends in one.
        // With a header and two rows of columns a, b the result is "a\tb\n1\t2\n3\t4".
        if (r > 0 || header == ClipHeader::With)
            out += '\n';
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0)
                out += '\t';
            append_tab_cell(out, pointer_to(cell_at(block, r, c)));
        }
    }
    return out;
}

// ---- CSV

std::string csv(CellBlock const& block, ClipHeader header) {
    std::size_t const columns = block.columns.size();
    std::string out;
    // Unlike Tabs, each data row below is closed by its own line feed, the last one included.
    if (header == ClipHeader::With)
        out += csv_record(block.columns);
    for (std::size_t r = 0; r < block.row_count; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0)
                out += ',';
            // A missing cell leaves the field empty between its commas. A present cell is written
            // by append_csv_cell with its column's kind.
            if (auto const cell = cell_at(block, r, c))
                append_csv_cell(out, *cell, kind_of(block, c));
        }
        out += '\n';
    }
    return out;
}

// ---- JSON

void append_json_cell(std::string& out, Cell const* cell) {
    if (!cell || cell_kind(*cell) == CellKind::Null) {
        out += "null";
        return;
    }
    // JSON has no literal for NaN or infinity, so such a real is written as a string of its
    // display text.
    if (auto const* real = std::get_if<double>(cell); real && !std::isfinite(*real)) {
        append_json_string(out, cell_display_text(*cell));
        return;
    }
    // Numbers go out bare and strings are escaped by append_json_string. Any other kind, such as a
    // binary value, becomes a JSON string of its display text.
    if (is_number(*cell))
        out += cell_display_text(*cell);
    else if (auto const* text = std::get_if<std::string>(cell))
        append_json_string(out, *text);
    else
        append_json_string(out, cell_display_text(*cell));
}

std::string json(CellBlock const& block) {
    std::size_t const columns = block.columns.size();
    // Each member's name, escaped once for every row.
    std::vector<std::string> names(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        // Every name after the first carries its leading ", " separator, so the row loop appends
        // names[c] without a test.
        if (c > 0)
            names[c] = ", ";
        append_json_string(names[c], block.columns[c]);
        names[c] += ": ";
    }
    std::string out = "[";
    for (std::size_t r = 0; r < block.row_count; ++r) {
        // Rows are separated by ",\n" and indented two spaces. With one row and columns a, b the
        // result is "[\n  {"a": 1, "b": null}\n]\n".
        out += r == 0 ? "\n  {" : ",\n  {";
        for (std::size_t c = 0; c < columns; ++c) {
            out += names[c];
            append_json_cell(out, pointer_to(cell_at(block, r, c)));
        }
        out += '}';
    }
    // A block with no rows gives "[]\n", with no blank line inside the brackets.
    out += block.row_count == 0 ? "]\n" : "\n]\n";
    return out;
}

// ---- SQL INSERT

// A string literal in the dialect the quoting belongs to (MySQL's backticks: backslashes and
// NUL escaped as well).
void append_sql_string(std::string& out, std::string_view text, QuoteStyle quote) {
    append_sql_literal(out, text,
                       quote == QuoteStyle::Backtick ? EngineKind::Mysql : EngineKind::Postgres);
}

void append_sql_cell(std::string& out, Cell const* cell, QuoteStyle quote) {
    if (!cell || cell_kind(*cell) == CellKind::Null) {
        out += "NULL";
        return;
    }
    // Only a binary value's size is held, so the value is written as NULL followed by a comment
    // giving that size, which keeps a value in that place of the list.
    if (auto const* bytes = std::get_if<CellBytes>(cell)) {
        out += fmt::format("NULL /* {} bytes not copied */", bytes->size);
        return;
    }
    // A NaN or infinity has no numeric literal, so it is written as a string literal of its
    // display text.
    if (auto const* real = std::get_if<double>(cell); real && !std::isfinite(*real)) {
        append_sql_string(out, cell_display_text(*cell), quote);
        return;
    }
    if (is_number(*cell))
        out += cell_display_text(*cell);
    else
        append_sql_string(out, std::get<std::string>(*cell), quote);
}

std::string sql_insert(CellBlock const& block, ClipInsertTarget const& target) {
    std::size_t const columns = block.columns.size();
    // The table name is inserted as given, with no quoting, while each column name is quoted per
    // target.quote. The prefix is built once and copied before every row.
    std::string prefix = fmt::format("INSERT INTO {} (", target.table);
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0)
            prefix += ", ";
        prefix += quote_identifier(block.columns[c], target.quote);
    }
    prefix += ") VALUES (";
    std::string out;
    // Zero rows yield an empty string. Each row is a complete statement ending in ";\n".
    for (std::size_t r = 0; r < block.row_count; ++r) {
        out += prefix;
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0)
                out += ", ";
            append_sql_cell(out, pointer_to(cell_at(block, r, c)), target.quote);
        }
        out += ");\n";
    }
    return out;
}

// ---- Markdown

std::string markdown(CellBlock const& block) {
    std::size_t const columns = block.columns.size();
    std::string out = "|";
    for (std::size_t c = 0; c < columns; ++c) {
        out += ' ';
        append_markdown_cell(out, block.columns[c]);
        out += " |";
    }
    out += "\n|";
    for (std::size_t c = 0; c < columns; ++c)
        out += kind_of(block, c) == ColumnKind::Number ? " ---: |" : " --- |";
    out += '\n';
    for (std::size_t r = 0; r < block.row_count; ++r) {
        out += '|';
        for (std::size_t c = 0; c < columns; ++c) {
            out += ' ';
            auto const cell = cell_at(block, r, c);
            // A missing cell reads NULL. A present cell of any kind other than string is written
            // as its display text, without Markdown escaping.
            if (!cell)
                out += "NULL";
            else if (auto const* text = std::get_if<std::string>(&*cell))
                append_markdown_cell(out, *text);
            else
                out += cell_display_text(*cell);
            out += " |";
        }
        out += '\n';
    }
    return out;
}

std::string column_names(CellBlock const& block) {
    std::string out;
    // Names are joined as they are, with no quoting or escaping, and no line feed follows the last
    // one.
    for (std::size_t c = 0; c < block.columns.size(); ++c) {
        if (c > 0)
            out += ", ";
        out += block.columns[c];
    }
    return out;
}

} // namespace

std::string clip_text(CellBlock const& block, ClipFormat format, ClipHeader header,
                      ClipInsertTarget const& target) {
    // Only Tabs and Csv read `header`, and only SqlInsert reads `target`.
    switch (format) {
    case ClipFormat::Tabs:
        return tabs(block, header);
    case ClipFormat::Csv:
        return csv(block, header);
    case ClipFormat::Json:
        return json(block);
    case ClipFormat::SqlInsert:
        return sql_insert(block, target);
    case ClipFormat::Markdown:
        return markdown(block);
    case ClipFormat::ColumnNames:
        return column_names(block);
    }
    // Reached only for a value outside the enumerators, which yields empty text.
    return {};
}

} // namespace dbc
