/*
 * Writes a query result as CSV, JSON, SQL INSERT statements or a Markdown table. ExportEncoder
 * streams: begin writes the header and keeps the column kinds plus what each row reuses (JSON
 * keys, the INSERT head). row appends one row, and end closes the JSON array. Calls must come as
 * begin, then row for each row, then end. encode_result runs them over a whole result. Number
 * columns delivered as text are written bare only when is_plain_number accepts them.
 */
#include "app/export/export_format.hpp"

#include "actions/payload_json.hpp"

#include "engines/csv.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace dbc {

namespace {

// Goes through unsigned char so bytes above 127 are valid input to std::tolower.
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. A text of a number
// column that matches it is written bare in JSON and SQL; anything else (a PostgreSQL NUMERIC
// 'NaN', a zero-filled MySQL "00012") stays a quoted text.
bool is_plain_number(std::string_view text) {
    // "-0.5e+3" and "10" pass. "012", "1.", ".5", "+1" and "" fail: a leading zero, a missing
    // fraction digit, no integer part, a plus sign, no digits.
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t const start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    std::size_t const int_start = i;
    std::size_t const int_digits = digits();
    if (int_digits == 0 || (int_digits > 1 && text[int_start] == '0'))
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

// Integers are written in full. A number column's text such as "12.50" is written bare and keeps
// its digits. A binary value becomes the grid's size text as a JSON string.
void append_json_cell(std::string& out, Cell const& cell, ColumnKind kind) {
    switch (cell_kind(cell)) {
    case CellKind::Null:
        out += "null";
        return;
    case CellKind::Integer:
        out += fmt::format("{}", std::get<std::int64_t>(cell));
        return;
    case CellKind::Real: {
        double const value = std::get<double>(cell);
        // JSON has no NaN or infinities: they are written as the texts the grid shows.
        if (std::isfinite(value))
            out += format_real(value);
        else
            append_json_string(out, format_real(value));
        return;
    }
    case CellKind::Text: {
        auto const& text = std::get<std::string>(cell);
        if (kind == ColumnKind::Number && is_plain_number(text))
            out += text;
        else
            append_json_string(out, text);
        return;
    }
    case CellKind::Bytes:
        // Only the size of a binary value reaches the client.
        append_json_string(out, cell_display_text(cell));
        return;
    }
}

// Only NaN and the infinities take the dialect branch. Finite values are written as format_real
// prints them.
void append_sql_real(std::string& out, double value, EngineKind dialect) {
    if (std::isfinite(value)) {
        out += format_real(value);
        return;
    }
    switch (dialect) {
    case EngineKind::Postgres:
        // float8 reads these texts.
        out += std::isnan(value) ? "'NaN'" : (value > 0 ? "'Infinity'" : "'-Infinity'");
        return;
    case EngineKind::Sqlite:
        // SQLite reads a literal beyond the double range as an infinity; it has no NaN.
        out += std::isnan(value) ? "NULL" : (value > 0 ? "9e999" : "-9e999");
        return;
    case EngineKind::Mysql:
        // MySQL stores neither.
        out += "NULL";
        return;
    }
}

// Numbers are handled as in JSON. A text that is not written bare goes through append_sql_literal,
// and a binary value becomes NULL.
void append_sql_cell(std::string& out, Cell const& cell, ColumnKind kind, EngineKind dialect) {
    switch (cell_kind(cell)) {
    case CellKind::Null:
        out += "NULL";
        return;
    case CellKind::Integer:
        out += fmt::format("{}", std::get<std::int64_t>(cell));
        return;
    case CellKind::Real:
        append_sql_real(out, std::get<double>(cell), dialect);
        return;
    case CellKind::Text: {
        auto const& text = std::get<std::string>(cell);
        if (kind == ColumnKind::Number && is_plain_number(text))
            out += text;
        else
            append_sql_literal(out, text, dialect);
        return;
    }
    case CellKind::Bytes:
        // The content of a binary value never reaches the client: there is nothing to insert.
        out += "NULL";
        return;
    }
}

} // namespace

// The extension is lower-cased, so ".JSON" maps to Json. Anything unknown, or no extension at all,
// gives CSV.
ExportFormat export_format_for(std::filesystem::path const& path) {
    std::string const extension = lower(path.extension().string());
    if (extension == ".json")
        return ExportFormat::Json;
    if (extension == ".sql")
        return ExportFormat::SqlInsert;
    if (extension == ".md" || extension == ".markdown")
        return ExportFormat::Markdown;
    return ExportFormat::Csv;
}

// The return after the switch covers values outside the enum.
std::string_view export_format_label(ExportFormat format) {
    switch (format) {
    case ExportFormat::Csv:
        return "CSV";
    case ExportFormat::Json:
        return "JSON";
    case ExportFormat::SqlInsert:
        return "SQL";
    case ExportFormat::Markdown:
        return "Markdown";
    }
    return "CSV";
}

// Doubles single quotes in every dialect: O'Brien becomes 'O''Brien'. Only for MySQL, whose
// strings read backslash escapes, are backslash and NUL escaped too: a\b becomes 'a\\b'.
void append_sql_literal(std::string& out, std::string_view text, EngineKind dialect) {
    bool const backslashes = dialect == EngineKind::Mysql;
    out += '\'';
    for (char const c : text) {
        if (c == '\'')
            out += "''";
        else if (backslashes && c == '\\')
            out += "\\\\";
        else if (backslashes && c == '\0')
            out += "\\0";
        else
            out += c;
    }
    out += '\'';
}

// Escapes "|" and "\" so neither ends a table cell or escapes the next character. "<" and "&"
// become entities, so the text is not read as HTML. Each line break becomes <br> so a cell stays
// on one table line. A CR followed by LF is skipped so the pair gives one <br>, while a lone CR
// still gives its own.
void append_markdown_cell(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        switch (c) {
        case '|':
            out += "\\|";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '<':
            out += "&lt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\r':
            // CR LF is one break.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                break;
            out += "<br>";
            break;
        case '\n':
            out += "<br>";
            break;
        case '\t':
            // A tab would read as indentation to some renderers.
            out += ' ';
            break;
        default:
            out += c;
        }
    }
}

ExportEncoder::ExportEncoder(ExportFormat format, InsertTarget target)
    : m_format(format), m_target(std::move(target)) {}

// Columns beyond the kinds given count as Text, so their text cells are always quoted.
ColumnKind ExportEncoder::kind(std::size_t index) const {
    return index < m_kinds.size() ? m_kinds[index] : ColumnKind::Text;
}

// JSON keys are prepared once here as "name": with the name escaped. The INSERT head quotes the
// table and column names in the target dialect and is reused for every row; it names the table
// without its schema.
void ExportEncoder::begin(std::vector<std::string> const& columns,
                          std::vector<ColumnKind> const& kinds, std::string& out) {
    m_kinds = kinds;
    switch (m_format) {
    case ExportFormat::Csv:
        out += csv_record(columns);
        return;
    case ExportFormat::Json:
        m_keys.clear();
        for (auto const& name : columns) {
            std::string key;
            append_json_string(key, name);
            key += ':';
            m_keys.push_back(std::move(key));
        }
        out += '[';
        return;
    case ExportFormat::SqlInsert: {
        QuoteStyle const style = quote_style_for(m_target.dialect);
        m_insert_head = "INSERT INTO " + quote_identifier(m_target.table, style) + " (";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                m_insert_head += ", ";
            m_insert_head += quote_identifier(columns[i], style);
        }
        m_insert_head += ") VALUES (";
        return;
    }
    case ExportFormat::Markdown:
        out += '|';
        for (auto const& name : columns) {
            out += ' ';
            append_markdown_cell(out, name);
            out += " |";
        }
        out += "\n|";
        for (std::size_t i = 0; i < columns.size(); ++i)
            out += " --- |";
        out += '\n';
        return;
    }
}

// m_rows places the JSON separators: "\n{" before the first row and ",\n{" before each later one.
// A JSON cell past the known columns gets the key "". Markdown uses the grid's display text rather
// than typed values.
void ExportEncoder::row(Row const& row, std::string& out) {
    switch (m_format) {
    case ExportFormat::Csv:
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ',';
            append_csv_cell(out, row[i], kind(i));
        }
        out += '\n';
        break;
    case ExportFormat::Json:
        out += m_rows == 0 ? "\n{" : ",\n{";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ',';
            out += i < m_keys.size() ? std::string_view(m_keys[i]) : std::string_view("\"\":");
            append_json_cell(out, row[i], kind(i));
        }
        out += '}';
        break;
    case ExportFormat::SqlInsert:
        out += m_insert_head;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ", ";
            append_sql_cell(out, row[i], kind(i), m_target.dialect);
        }
        out += ");\n";
        break;
    case ExportFormat::Markdown:
        out += '|';
        for (Cell const& cell : row) {
            out += ' ';
            append_markdown_cell(out, cell_display_text(cell));
            out += " |";
        }
        out += '\n';
        break;
    }
    ++m_rows;
}

// Only JSON needs closing: no rows give "[]\n", and any rows give "[\n{...},\n{...}\n]\n".
void ExportEncoder::end(std::string& out) {
    if (m_format == ExportFormat::Json)
        out += m_rows == 0 ? "]\n" : "\n]\n";
}

// One encoder, fed begin, each row and end, so the output matches a streamed export of the same
// result.
std::string encode_result(QueryResult const& result, ExportFormat format,
                          InsertTarget const& target) {
    ExportEncoder encoder(format, target);
    std::string out;
    encoder.begin(result.columns, result.column_kinds, out);
    for (Row const& row : result.rows)
        encoder.row(row, out);
    encoder.end(out);
    return out;
}

} // namespace dbc
