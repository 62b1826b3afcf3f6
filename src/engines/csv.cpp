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

void append_field(std::string& out, std::string_view text) {
    out += '"';
    if (starts_formula(text))
        out += '\'';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string csv_field(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 3);
    append_field(out, text);
    return out;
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
            append_field(record, cell_display_text(row[i]));
        }
        record += '\n';
        out << record;
    }
    return result.rows.size();
}

} // namespace dbc
