/*
 * Builds SQL text from names: the identifier quote follows the dialect (backticks for MySQL,
 * double quotes for the others), and browse_statement reads one page of a table with LIMIT and
 * OFFSET on quoted names.
 */
#include "engines/sql_text.hpp"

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
        // A quote inside the name is doubled, so a"b becomes "a""b" and the name cannot close the
        // quotes early.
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
