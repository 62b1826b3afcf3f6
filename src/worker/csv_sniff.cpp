/*
 * Supplies the starting guesses for a CSV import. sniff_csv_format counts each candidate delimiter
 * per line in the first bytes, then reads the first two records with CsvReader to decide whether
 * there is a header. TypeGuess is fed each field of a column and narrows a set of candidate types,
 * one value at a time. column_type_sql and create_table_sql turn the chosen types into an engine's
 * CREATE TABLE. The reads_as_ predicates are shared, so a value that counts for a column type also
 * counts against a header name.
 */
#include "worker/csv_sniff.hpp"

#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

namespace dbc {

namespace {

// Lines of the head counted per delimiter; later lines are not looked at.
constexpr std::size_t k_sniff_lines = 50;

// Empty text is not all digits, so "" and a lone "-" fail reads_as_integer.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The sign is dropped before the digit check; from_chars then rejects magnitudes past the int64
// range, so a 20-digit value fails here and falls to Real.
bool reads_as_integer(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (!all_digits(text))
        return false;
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Leading spaces are refused outright, and a '+' is dropped because from_chars does not take one;
// "1e5" and ".5" pass, while "1.5x" fails as from_chars stops short of the end.
bool reads_as_real(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return false;
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto const [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Only plain numbers: "inf" and "nan" are not taken as reals.
    return error == std::errc{} && end == text.data() + text.size() &&
           std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compared after ASCII lowercasing, so "TRUE" and "False" pass but "yes" and "1" do not.
bool reads_as_boolean(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "true" || lower == "false";
}

// Bounds are checked first, so a short text fails instead of being read past its end.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
    return text.size() >= at + count && all_digits(text.substr(at, count));
}

// Checks the YYYY-MM-DD shape by position; the digit values themselves are not range-checked.
bool reads_as_date(std::string_view text) {
    return text.size() == 10 && digits_at(text, 0, 4) && text[4] == '-' && digits_at(text, 5, 2) &&
           text[7] == '-' && digits_at(text, 8, 2);
}

// At least 16 bytes: a date, a separator and HH:MM. Seconds and a fraction are optional, each only
// after the part before it; a trailing '.' with no digits fails, as all_digits refuses empty text.
bool reads_as_timestamp(std::string_view text) {
    if (text.size() < 16 || !reads_as_date(text.substr(0, 10)))
        return false;
    if (text[10] != 'T' && text[10] != ' ')
        return false;
    std::string_view time = text.substr(11);
    // The text is at least 16 bytes long, so time holds the five bytes HH:MM indexed here.
    if (!(digits_at(time, 0, 2) && time[2] == ':' && digits_at(time, 3, 2)))
        return false;
    time.remove_prefix(5);
    if (time.empty())
        return true;
    if (!(time.size() >= 3 && time[0] == ':' && digits_at(time, 1, 2)))
        return false;
    time.remove_prefix(3);
    if (time.empty())
        return true;
    return time[0] == '.' && all_digits(time.substr(1));
}

// Integers are covered by reads_as_real, so any number, boolean, date or timestamp in a first
// record rules out a header.
bool reads_as_value(std::string_view text) {
    return reads_as_real(text) || reads_as_boolean(text) || reads_as_date(text) ||
           reads_as_timestamp(text);
}

// Counts of the delimiter per line, outside double quotes, over the first lines.
std::vector<std::size_t> counts_per_line(std::string_view head, char delimiter) {
    std::vector<std::size_t> counts;
    std::size_t count = 0;
    bool quoted = false;
    // Every '"' flips quoted whatever quote the format will use, and a line break inside quotes
    // does not end a line; the scan stops once k_sniff_lines counts are kept.
    for (std::size_t i = 0; i < head.size() && counts.size() < k_sniff_lines; ++i) {
        char const c = head[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == delimiter)
            ++count;
        else if (!quoted && c == '\n') {
            counts.push_back(count);
            count = 0;
        }
    }
    // A last line with no break after it is counted only when it holds the delimiter.
    if (count > 0 && counts.size() < k_sniff_lines)
        counts.push_back(count);
    return counts;
}

} // namespace

CsvFormat sniff_csv_format(std::string_view head) {
    CsvFormat format;
    if (head.starts_with("\xEF\xBB\xBF"))
        head.remove_prefix(3);
    // best_lines is shared across all delimiters and replaced only on a strictly larger count, so
    // ties keep the earlier delimiter and the default comma stays when no line has any. Example:
    // "a;b;c\n1;2;3,5\n" gives ';' count 2 on two lines against ',' count 1 on one line, so ';'
    // wins.
    std::size_t best_lines = 0;
    for (char const delimiter : k_csv_delimiters) {
        // The most frequent non-zero count, and on how many lines it occurs.
        std::map<std::size_t, std::size_t> lines_with;
        for (std::size_t const count : counts_per_line(head, delimiter))
            if (count > 0)
                ++lines_with[count];
        for (auto const& [count, lines] : lines_with) {
            if (lines > best_lines) {
                best_lines = lines;
                format.delimiter = delimiter;
            }
        }
    }
    // The header, from the first two records.
    auto reader = CsvReader::from_text(std::string(head), CsvFormat{format.delimiter, '"', false});
    // from_text fails only on a UTF-16 or UTF-32 mark; then, as with an empty or unreadable first
    // record, no header is guessed.
    if (!reader) {
        format.header = false;
        return format;
    }
    CsvRecord first;
    CsvRecord second;
    auto got_first = reader->next(first);
    if (!got_first || !*got_first) {
        format.header = false;
        return format;
    }
    std::set<std::string> names;
    bool names_only = true;
    for (auto const& field : first.fields) {
        // A name fails when it is empty, value-like or repeated; insert's second is false on a
        // repeat, so "id,id" has no header.
        if (field.text.empty() || reads_as_value(field.text) || !names.insert(field.text).second)
            names_only = false;
    }
    auto got_second = reader->next(second);
    // A second record cut short by the end of the head (an error) counts as no second record.
    bool const single = !got_second || !*got_second;
    bool second_has_value = false;
    if (!single)
        for (auto const& field : second.fields)
            second_has_value = second_has_value || reads_as_value(field.text);
    // Example: "id,name\n1,Ann" gets a header since "1" reads as a value; "name,city\nAnn,Oslo"
    // gets none, as nothing sets the first record apart.
    format.header = names_only && (single || second_has_value);
    return format;
}

// Each flag only goes from true to false, so one value that fails a type rules it out for good;
// NULLs leave every flag as it is. Timestamp also accepts plain dates, so a column mixing both is
// Timestamp.
void TypeGuess::add(CsvField const& field) {
    if (field.is_null())
        return;
    m_seen = true;
    std::string_view const text = field.text;
    m_integer = m_integer && reads_as_integer(text);
    m_real = m_real && reads_as_real(text);
    m_boolean = m_boolean && reads_as_boolean(text);
    m_date = m_date && reads_as_date(text);
    m_timestamp = m_timestamp && (reads_as_timestamp(text) || reads_as_date(text));
}

// Checked narrowest first: a column of "1" and "2" is Integer though it also reads as Real, while
// "1" and "2.5" give Real.
GuessedType TypeGuess::type() const {
    if (!m_seen)
        return GuessedType::Text;
    if (m_integer)
        return GuessedType::Integer;
    if (m_real)
        return GuessedType::Real;
    if (m_boolean)
        return GuessedType::Boolean;
    if (m_date)
        return GuessedType::Date;
    if (m_timestamp)
        return GuessedType::Timestamp;
    return GuessedType::Text;
}

std::string column_type_sql(GuessedType type, EngineKind engine) {
    switch (engine) {
    case EngineKind::Postgres:
        switch (type) {
        case GuessedType::Integer:
            return "bigint";
        case GuessedType::Real:
            return "double precision";
        case GuessedType::Boolean:
            return "boolean";
        case GuessedType::Date:
            return "date";
        case GuessedType::Timestamp:
            return "timestamp";
        case GuessedType::Text:
            return "text";
        }
        break;
    case EngineKind::Mysql:
        switch (type) {
        case GuessedType::Integer:
            return "BIGINT";
        case GuessedType::Real:
            return "DOUBLE";
        case GuessedType::Date:
            return "DATE";
        case GuessedType::Timestamp:
            return "DATETIME(6)";
        case GuessedType::Boolean:
        case GuessedType::Text:
            return "TEXT";
        }
        break;
    case EngineKind::Sqlite:
        switch (type) {
        case GuessedType::Integer:
            return "INTEGER";
        case GuessedType::Real:
            return "REAL";
        case GuessedType::Boolean:
        case GuessedType::Date:
        case GuessedType::Timestamp:
        case GuessedType::Text:
            return "TEXT";
        }
        break;
    }
    // Reached only for a value outside the listed enumerators, as each listed case returns inside
    // its switch.
    return "TEXT";
}

std::string_view guessed_type_label(GuessedType type) {
    switch (type) {
    case GuessedType::Integer:
        return "integer";
    case GuessedType::Real:
        return "real";
    case GuessedType::Boolean:
        return "boolean";
    case GuessedType::Date:
        return "date";
    case GuessedType::Timestamp:
        return "timestamp";
    case GuessedType::Text:
        return "text";
    }
    return "text";
}

std::string create_table_sql(EngineKind engine, std::string_view schema, std::string_view table,
                             std::span<std::string const> columns,
                             std::span<std::string const> types) {
    QuoteStyle const style = quote_style_for(engine);
    std::string sql = "CREATE TABLE ";
    // An empty schema leaves the table name unqualified.
    if (!schema.empty())
        sql += quote_identifier(schema, style) + ".";
    sql += quote_identifier(table, style) + " (";
    // Types pair with columns by position; a column past the end of types gets TEXT.
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += fmt::format("{}{} {}", i ? ", " : "", quote_identifier(columns[i], style),
                           i < types.size() ? types[i] : std::string("TEXT"));
    sql += ")";
    if (engine == EngineKind::Mysql)
        // Four-byte characters need utf8mb4 whatever the server's default.
        sql += " DEFAULT CHARSET=utf8mb4";
    if (engine == EngineKind::Sqlite)
        // Without STRICT, SQLite would keep "abc" in an INTEGER column as text: the import
        // could not report the bad value.
        sql += " STRICT";
    return sql;
}

} // namespace dbc
