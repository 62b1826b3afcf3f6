#include "engines/csv.hpp"

#include "engines/text.hpp"

namespace dbc {

namespace {

bool starts_formula(std::string_view text) {
    std::size_t const i = leading_space_or_control(text);
    if (i >= text.size())
        return false;
    char const first = text[i];
    return first == '=' || first == '+' || first == '-' || first == '@';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign, digits with an optional fraction (or a fraction alone), an optional
// exponent: the whole text.
bool is_plain_number(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t const start = i;
        while (i < text.size() && is_digit(text[i]))
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

void append_quoted(std::string& out, std::string_view text, bool guard) {
    out += '"';
    if (guard)
        out += '\'';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void append_field(std::string& out, std::string_view text, ColumnKind kind = ColumnKind::Text) {
    append_quoted(out, text, could_be_formula(text, kind));
}

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

} // namespace

bool could_be_formula(std::string_view text, ColumnKind kind) {
    if (kind != ColumnKind::Text || !starts_formula(text))
        return false;
    return !is_plain_number(text);
}

std::string csv_field(std::string_view text, ColumnKind kind) {
    std::string out;
    out.reserve(text.size() + 3);
    append_field(out, text, kind);
    return out;
}

void append_csv_cell(std::string& out, Cell const& cell, ColumnKind kind) {
    std::visit(Overloaded{
                   [](CellNull) {},
                   [&](std::int64_t) { append_quoted(out, cell_display_text(cell), false); },
                   [&](double) { append_quoted(out, cell_display_text(cell), false); },
                   [&](std::string const& text) { append_field(out, text, kind); },
                   [&](CellBytes) { append_quoted(out, cell_display_text(cell), false); },
               },
               cell);
}

std::string csv_record(std::vector<std::string> const& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        append_field(out, fields[i]);
    }
    out += '\n';
    return out;
}

std::size_t write_csv(std::ostream& out, QueryResult const& result) {
    out << csv_record(result.columns);
    std::string record;
    for (Row const& row : result.rows) {
        record.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                record += ',';
            append_csv_cell(record, row[i], column_kind(result, i));
        }
        record += '\n';
        out << record;
    }
    return result.rows.size();
}

} // namespace dbc
