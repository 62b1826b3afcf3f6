/*
 * Turns query results and catalogs into text for db-client-query: an aligned table for people,
 * CSV, or JSON. The table form holds the whole result, measures each cell in code points with
 * display_width and table_text, then prints a header, a dashed rule, the rows and footer notes.
 * CSV and JSON go through StreamWriter, which writes each row as it comes. Its begin must come
 * before any row when the result has columns, and finish must come last; write_result drives the
 * same writer for a result that is already held. Cut texts are counted in both paths, and the
 * first ten places are named in a note.
 */
#include "cli/query_output.hpp"

#include "engines/csv.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace dbc::cli {

namespace {

using Json = nlohmann::ordered_json;

// Lets std::visit take one lambda per Cell alternative: the struct inherits every lambda and
// brings each call operator into scope, so overload resolution picks the matching one.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

// Widest a table column gets; longer texts are cut with an ellipsis.
constexpr std::size_t k_max_width = 60;

// Counts code points rather than bytes: every byte that is not a UTF-8 continuation byte
// (10xxxxxx) starts a character, so "é" (two bytes) has width 1.
std::size_t display_width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// One line per cell: control characters are shown escaped, long texts cut.
std::string table_text(std::string_view text) {
    std::string out;
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            // Only a lead byte can trigger the cut, so a multi-byte character is never split. A
            // 70-character text keeps 59 characters plus "…", 60 in all. A text of exactly 60
            // characters has rest 1 at this point and is kept whole.
            if (width == k_max_width - 1) {
                // Keep the last place for the ellipsis when more follows.
                std::size_t rest = display_width(text.substr(i));
                if (rest > 1) {
                    out += "…";
                    return out;
                }
            }
            ++width;
        }
        // Escapes take two places but were counted as one, so a text with many newlines can print
        // wider than its measured width.
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            out += '?';
        else
            out += static_cast<char>(c);
    }
    return out;
}

enum class Align { Left, Right };

// Every row must have at most as many cells as the header, because widths is sized from the
// header. An empty align vector leaves every column left-aligned.
void write_table(std::ostream& out, std::vector<std::string> const& header,
                 std::vector<std::vector<std::string>> const& rows,
                 std::vector<Align> const& align) {
    std::vector<std::size_t> widths(header.size(), 0);
    auto measure = [&](std::vector<std::string> const& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], display_width(row[i]));
    };
    measure(header);
    for (auto const& row : rows)
        measure(row);
    auto line = [&](std::vector<std::string> const& row) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += " | ";
            // The pad is never negative, because widths[i] was raised to at least this cell's
            // width by measure above.
            std::string const pad(widths[i] - display_width(row[i]), ' ');
            bool const right = i < align.size() && align[i] == Align::Right;
            // A left-aligned last column gets no pad, and the trailing-space trim below also
            // removes the padding of right-aligned last cells that end in blanks.
            text += right ? pad + row[i] : row[i] + (i + 1 < row.size() ? pad : "");
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out << text << '\n';
    };
    line(header);
    std::string rule;
    // "-+-" has the same three places as the " | " separator, so the rule's joints line up under
    // the column borders.
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0)
            rule += "-+-";
        rule += std::string(widths[i], '-');
    }
    out << rule << '\n';
    for (auto const& row : rows)
        line(row);
}

// Cells as one-member objects; a text cut to MaxCellText bytes says so with "truncated": true,
// and a real that JSON cannot write as a number (NaN, the infinities) is its display text.
Json cell_json(Cell const& cell) {
    return std::visit(Overloaded{
                          [](CellNull) {
                              return Json{{"null", true}};
                          },
                          [](std::int64_t v) {
                              return Json{{"integer", v}};
                          },
                          [](double v) {
                              // JSON has no literal for NaN or the infinities, so such a real is
                              // written as the same text the table shows, and a reader must accept
                              // a string there.
                              if (!std::isfinite(v))
                                  return Json{{"real", format_real(v)}};
                              return Json{{"real", v}};
                          },
                          [](std::string const& v) {
                              if (text_was_cut(v))
                                  return Json{{"text", v}, {"truncated", true}};
                              return Json{{"text", v}};
                          },
                          [](CellBytes b) {
                              return Json{{"bytes", b.size}};
                          },
                      },
                      cell);
}

// dump(-1) writes one line with no indentation; ensure_ascii is false, so non-ASCII text stays as
// UTF-8.
void write_json(std::ostream& out, Json const& json) {
    // Engines hand out valid UTF-8; replace rather than fail should one not.
    out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string_view type_class_name(TypeClass type_class) {
    switch (type_class) {
    case TypeClass::Integer:
        return "Integer";
    case TypeClass::Real:
        return "Real";
    case TypeClass::Text:
        return "Text";
    case TypeClass::Blob:
        return "Blob";
    case TypeClass::Boolean:
        return "Boolean";
    case TypeClass::Temporal:
        return "Temporal";
    case TypeClass::Decimal:
        return "Decimal";
    case TypeClass::Other:
        return "Other";
    }
    // Reached only for a value outside the listed enumerators, which the switch does not cover.
    return "Other";
}

std::string_view kind_name(TableKind kind) {
    return table_kind_label(kind);
}

// ordered_json keeps members in the order written here. A missing default or unknown row count
// becomes JSON null rather than being left out.
Json catalog_json(Catalog const& catalog) {
    Json schemas = Json::array();
    for (SchemaInfo const& schema : catalog) {
        Json tables = Json::array();
        for (TableInfo const& table : schema.tables) {
            Json columns = Json::array();
            for (ColumnInfo const& c : table.columns) {
                columns.push_back(Json{
                    {"name", c.name},
                    {"data_type", c.data_type},
                    {"not_null", c.not_null},
                    {"default", c.default_value ? Json(*c.default_value) : Json(nullptr)},
                    {"primary_key", c.primary_key},
                    {"type_class", type_class_name(c.type_class)},
                });
            }
            Json keys = Json::array();
            for (ForeignKeyInfo const& k : table.foreign_keys)
                keys.push_back(Json{{"column", k.column},
                                    {"referenced_table", k.referenced_table},
                                    {"referenced_column", k.referenced_column}});
            Json indexes = Json::array();
            for (IndexInfo const& i : table.indexes)
                indexes.push_back(
                    Json{{"name", i.name}, {"unique", i.unique}, {"columns", i.columns}});
            tables.push_back(Json{
                {"name", table.name},
                {"kind", kind_name(table.kind)},
                {"columns", std::move(columns)},
                {"foreign_keys", std::move(keys)},
                {"indexes", std::move(indexes)},
                {"row_count", table.row_count ? Json(*table.row_count) : Json(nullptr)},
            });
        }
        schemas.push_back(Json{{"name", schema.name}, {"tables", std::move(tables)}});
    }
    return schemas;
}

// The catalog as one row per column, for the table and CSV forms.
QueryResult catalog_columns(Catalog const& catalog) {
    QueryResult flat;
    flat.returns_rows = true;
    // The order of these eleven names must match the order of the cells in the Row pushed below.
    flat.columns = {"schema", "table",    "kind",    "row_count",   "column",    "data_type",
                    "class",  "not_null", "default", "primary_key", "references"};
    for (SchemaInfo const& schema : catalog) {
        for (TableInfo const& table : schema.tables) {
            // Only columns produce rows, so a table with no columns is absent from the flat form.
            for (ColumnInfo const& c : table.columns) {
                std::string references;
                for (ForeignKeyInfo const& k : table.foreign_keys) {
                    // If several foreign keys start from one column, the last one in
                    // table.foreign_keys is the one shown.
                    if (k.column == c.name)
                        references = fmt::format("{}({})", k.referenced_table, k.referenced_column);
                }
                Cell row_count = CellNull{};
                if (table.row_count)
                    row_count = *table.row_count;
                flat.rows.push_back(Row{
                    schema.name,
                    table.name,
                    std::string(kind_name(table.kind)),
                    row_count,
                    c.name,
                    c.data_type,
                    std::string(type_class_badge(c.type_class)),
                    std::string(c.not_null ? "yes" : "no"),
                    c.default_value ? Cell(*c.default_value) : Cell(CellNull{}),
                    std::string(c.primary_key ? "yes" : "no"),
                    references,
                });
            }
        }
    }
    return flat;
}

void write_rows_table(std::ostream& out, QueryResult const& result) {
    std::vector<std::string> header;
    for (auto const& name : result.columns)
        header.push_back(table_text(name));
    std::vector<Align> align(result.columns.size(), Align::Left);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(result.rows.size());
    for (Row const& row : result.rows) {
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            CellKind const kind = cell_kind(row[i]);
            // A column turns right-aligned as soon as any row holds an integer or real in it, even
            // when other rows hold text or null there.
            if (i < align.size() && (kind == CellKind::Integer || kind == CellKind::Real))
                align[i] = Align::Right;
            texts.push_back(table_text(cell_display_text(row[i])));
        }
        rows.push_back(std::move(texts));
    }
    write_table(out, header, rows, align);
}

} // namespace

namespace {

constexpr std::size_t k_cut_places_shown = 10;

// Rows are shown 1-based, so index 2 becomes "row 3, column body".
std::string cut_place(std::size_t row, std::string_view column) {
    return fmt::format("row {}, column {}", row + 1, column);
}

void write_cut_note(std::ostream& out, std::vector<std::string> const& places, std::size_t count) {
    if (count == 0)
        return;
    // With 12 cut cells and 10 places the note reads "12 values cut to N bytes: row 1, column a;
    // …; row 9, column b; …". The trailing "; …" appears only when the count exceeds the places
    // listed.
    out << fmt::format("{} {} cut to {} bytes: {}{}\n", count, count == 1 ? "value" : "values",
                       MaxCellText, fmt::join(places, "; "), count > places.size() ? "; …" : "");
}

Json result_members(QueryResult const& result) {
    return Json{
        {"returns_rows", result.returns_rows},
        {"truncated", result.truncated},
        {"affected_rows", result.affected_rows ? Json(*result.affected_rows) : Json(nullptr)},
        {"elapsed_ms", result.elapsed_ms},
    };
}

} // namespace

std::vector<std::string> cut_cell_places(QueryResult const& result, std::size_t limit) {
    std::vector<std::string> places;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        for (std::size_t c = 0; c < result.rows[r].size() && c < result.columns.size(); ++c) {
            Cell const cell = result.rows[r][c];
            auto const* text = std::get_if<std::string>(&cell);
            if (!text || !text_was_cut(*text))
                continue;
            // Checked before pushing, so at most limit places are collected, and a limit of 0
            // gives an empty list.
            if (places.size() == limit)
                return places;
            places.push_back(cut_place(r, result.columns[c]));
        }
    }
    return places;
}

void write_result(std::ostream& out, QueryResult const& result, OutputFormat format) {
    if (format != OutputFormat::Table) {
        // A held result goes through the same writer as a streamed one. begin is skipped for a
        // result without rows, so finish writes the CSV header or JSON prefix itself.
        StreamWriter writer(out, format);
        if (result.returns_rows)
            writer.begin(result);
        for (Row const& row : result.rows)
            writer.write_row(row);
        writer.finish(result);
        return;
    }
    if (!result.returns_rows) {
        out << "Statement executed.";
        if (result.affected_rows)
            out << fmt::format(" Affected rows: {}.", *result.affected_rows);
        out << '\n';
        return;
    }
    if (result.columns.empty()) {
        out << "Query returned no columns.\n";
        return;
    }
    write_rows_table(out, result);
    out << fmt::format("({} {}, {:.1f} ms)\n", result.rows.size(),
                       result.rows.size() == 1 ? "row" : "rows", result.elapsed_ms);
    if (result.truncated)
        out << fmt::format("Stopped after {} rows: the result has more (--max-rows 0 takes every "
                           "row; --format csv or json streams them).\n",
                           result.rows.size());
    // Every cut cell is counted, while cut_cell_places names at most k_cut_places_shown of them.
    // The note therefore shows the full count and marks the shortened list with "…".
    std::size_t count = 0;
    for (Row const& row : result.rows)
        for (Cell const& cell : row)
            if (auto const* text = std::get_if<std::string>(&cell); text && text_was_cut(*text))
                ++count;
    write_cut_note(out, cut_cell_places(result, k_cut_places_shown), count);
}

StreamWriter::StreamWriter(std::ostream& out, OutputFormat format) : m_out(out), m_format(format) {}

void StreamWriter::begin(QueryResult const& header) {
    m_begun = true;
    // Kept so that later rows can name their column in a cut note and choose their CSV form by
    // kind.
    m_columns = header.columns;
    m_kinds = header.column_kinds;
    if (m_format == OutputFormat::Csv) {
        m_out << csv_record(header.columns);
        return;
    }
    // The members before "rows", written by hand so the rows can follow one by one.
    std::string const columns =
        Json(header.columns).dump(-1, ' ', false, Json::error_handler_t::replace);
    // Writing the object by hand leaves the "rows" array open; finish() closes it and adds the
    // remaining members.
    m_out << "{\"columns\":" << columns << ",\"rows\":[";
}

bool StreamWriter::row(Row&& row) {
    write_row(row);
    // Always true: the writer never asks for the rows to stop.
    return true;
}

void StreamWriter::write_row(Row const& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
        auto const* text = std::get_if<std::string>(&row[c]);
        if (!text || !text_was_cut(*text))
            continue;
        ++m_cut_count;
        if (m_cut_cells.size() < k_cut_places_shown)
            m_cut_cells.push_back(cut_place(m_rows, c < m_columns.size() ? m_columns[c] : ""));
    }
    // The buffer is reused for every row so that each row reaches the stream in one write.
    m_buffer.clear();
    if (m_format == OutputFormat::Csv) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                m_buffer += ',';
            // A cell beyond the known kinds is written as Text.
            append_csv_cell(m_buffer, row[i], i < m_kinds.size() ? m_kinds[i] : ColumnKind::Text);
        }
        m_buffer += '\n';
    } else {
        Json cells = Json::array();
        for (Cell const& cell : row)
            cells.push_back(cell_json(cell));
        // The comma goes before every row except the first, so the array stays valid without a
        // trailing comma.
        if (m_rows > 0)
            m_buffer += ',';
        m_buffer += cells.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    m_out << m_buffer;
    ++m_rows;
}

void StreamWriter::finish(QueryResult const& result) {
    if (m_format == OutputFormat::Csv) {
        // A statement without result columns writes an empty header, as the export does.
        if (!m_begun)
            m_out << csv_record(result.columns);
        return;
    }
    if (!m_begun)
        m_out << "{\"columns\":"
              << Json(result.columns).dump(-1, ' ', false, Json::error_handler_t::replace)
              << ",\"rows\":[";
    // For example, {"returns_rows":true,…} becomes ,"returns_rows":true,… and the output ends as
    // {"columns":[…],"rows":[…],"returns_rows":true,…}. The members' own closing brace closes the
    // outer object.
    std::string members = result_members(result).dump();
    // `members` is an object: its opening brace becomes the comma after the rows.
    members.front() = ',';
    m_out << ']' << members << '\n';
}

void write_catalog(std::ostream& out, Catalog const& catalog, OutputFormat format) {
    switch (format) {
    case OutputFormat::Json:
        write_json(out, catalog_json(catalog));
        return;
    case OutputFormat::Csv:
        write_csv(out, catalog_columns(catalog));
        return;
    case OutputFormat::Table:
        break;
    }
    // The table form prints a second table of indexes after a blank line, only when at least one
    // table has an index. Its columns are all left-aligned because align is empty.
    write_rows_table(out, catalog_columns(catalog));
    std::vector<std::vector<std::string>> indexes;
    for (SchemaInfo const& schema : catalog) {
        for (TableInfo const& table : schema.tables) {
            for (IndexInfo const& index : table.indexes) {
                std::string columns;
                for (auto const& c : index.columns)
                    columns += (columns.empty() ? "" : ", ") + c;
                indexes.push_back({table_text(schema.name), table_text(table.name),
                                   table_text(index.name), index.unique ? "yes" : "no",
                                   table_text(columns)});
            }
        }
    }
    if (!indexes.empty()) {
        out << '\n';
        write_table(out, {"schema", "table", "index", "unique", "columns"}, indexes, {});
    }
}

} // namespace dbc::cli
