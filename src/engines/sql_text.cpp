#include "engines/sql_text.hpp"

#include "engines/text.hpp"

#include <fmt/format.h>

namespace dbc {

QuoteStyle quote_style_for(EngineKind kind) {
    return kind == EngineKind::Mysql ? QuoteStyle::Backtick : QuoteStyle::DoubleQuote;
}

std::string quote_identifier(std::string_view name, QuoteStyle style) {
    char const quote = style == QuoteStyle::Backtick ? '`' : '"';
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += quote;
    for (char c : name) {
        if (c == quote)
            quoted += quote;
        quoted += c;
    }
    quoted += quote;
    return quoted;
}

std::string browse_statement(EngineKind kind, std::string_view schema, std::string_view table,
                             std::uint64_t limit, std::uint64_t offset) {
    QuoteStyle const style = quote_style_for(kind);
    return fmt::format("SELECT * FROM {}.{} LIMIT {} OFFSET {}", quote_identifier(schema, style),
                       quote_identifier(table, style), limit, offset);
}

} // namespace dbc

namespace dbc {

namespace {

constexpr std::string_view k_confirmation_keywords[] = {
    "ALTER",    "CREATE", "DELETE", "DROP",  "INSERT", "REPLACE",
    "TRUNCATE", "UPDATE", "MERGE",  "GRANT", "REVOKE",
};

// Literals and comments become one space each; a comment running to the end is dropped.
std::string strip_literals_and_comments(std::string_view sql) {
    std::string cleaned;
    cleaned.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        char const c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            std::size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    // A doubled quote inside the run is an escaped character.
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            cleaned += ' ';
            i = j < sql.size() ? j + 1 : sql.size();
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            std::size_t const newline = sql.find('\n', i + 2);
            if (newline == std::string_view::npos)
                break;
            cleaned += ' ';
            i = newline + 1;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            std::size_t const close = sql.find("*/", i + 2);
            if (close == std::string_view::npos)
                break;
            cleaned += ' ';
            i = close + 2;
        } else {
            cleaned += c;
            ++i;
        }
    }
    return cleaned;
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_blank(std::string_view piece) {
    return trim_space(piece).empty();
}

} // namespace

bool needs_confirmation(std::string_view sql) {
    std::string const cleaned = strip_literals_and_comments(sql);

    std::size_t statements = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t const semicolon = cleaned.find(';', start);
        std::string_view const piece = std::string_view(cleaned).substr(
            start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
        if (!is_blank(piece))
            ++statements;
        if (semicolon == std::string::npos)
            break;
        start = semicolon + 1;
    }
    if (statements != 1)
        return true;

    bool first = true;
    std::size_t i = 0;
    while (i < cleaned.size()) {
        if (!is_ascii_letter(cleaned[i])) {
            ++i;
            continue;
        }
        std::string word;
        while (i < cleaned.size() && is_ascii_letter(cleaned[i])) {
            char const c = cleaned[i++];
            word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (first && word == "WITH")
            return true;
        first = false;
        for (std::string_view keyword : k_confirmation_keywords) {
            if (word == keyword)
                return true;
        }
    }
    // No words at all: nothing recognisable, so hold it.
    return first;
}

} // namespace dbc
