#include "engines/statement_range.hpp"

#include "engines/sql_lexer.hpp"

#include <algorithm>

namespace dbc {

std::vector<StatementRange> statement_ranges(std::string_view sql, EngineKind dialect) {
    std::vector<Token> const tokens = lex_sql(sql, dialect);
    std::vector<StatementRange> out;
    std::optional<StatementRange> open;
    bool has_code = false;
    auto close = [&] {
        if (open && has_code)
            out.push_back(*open);
        open.reset();
        has_code = false;
    };
    for (Token const& token : tokens) {
        if (token.kind == TokenKind::Semicolon) {
            close();
            continue;
        }
        if (token.kind == TokenKind::Comment)
            continue;
        std::size_t const end = token.offset + token.text.size();
        if (!open)
            open = StatementRange{token.offset, end};
        else
            open->end = end;
        has_code = has_code || is_code(token);
    }
    close();
    return out;
}

std::optional<StatementRange> statement_at(std::string_view sql, std::size_t caret,
                                           EngineKind dialect) {
    std::vector<StatementRange> const ranges = statement_ranges(sql, dialect);
    if (ranges.empty())
        return std::nullopt;
    auto after =
        std::upper_bound(ranges.begin(), ranges.end(), caret,
                         [](std::size_t c, StatementRange const& r) { return c < r.begin; });
    if (after == ranges.begin())
        return ranges.front();
    return *std::prev(after);
}

std::size_t scalars_before(std::string_view utf8, std::size_t offset) {
    offset = std::min(offset, utf8.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::size_t byte_of_scalar(std::string_view utf8, std::size_t scalars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (seen == scalars)
                return i;
            ++seen;
        }
    }
    return utf8.size();
}

} // namespace dbc
