#include "engines/statement_range.hpp"

#include "engines/sql_lexer.hpp"

#include <algorithm>

namespace dbc {

namespace {

// Compound bodies whose inner statements end in semicolons that do not end the statement
// around them: MySQL/MariaDB stored programs (CREATE PROCEDURE, FUNCTION, TRIGGER or EVENT
// with BEGIN … END, needing no DELIMITER from a client that splits as the server reads) and
// MariaDB's BEGIN NOT ATOMIC … END; SQLite's CREATE TRIGGER … BEGIN … END; PostgreSQL's
// BEGIN ATOMIC … END function bodies. Reads one statement's code tokens in order; a semicolon
// ends the statement only while no body is open.
class BodyDepth {
public:
    explicit BodyDepth(EngineKind dialect) : m_dialect(dialect) {}

    // A semicolon: true when it ends the statement.
    bool ends_statement() {
        settle_end(nullptr);
        if (m_depth > 0)
            return false;
        *this = BodyDepth(m_dialect);
        return true;
    }

    void see(Token const& token) {
        settle_end(&token);
        ++m_count;
        if (token.kind != TokenKind::Word) {
            m_previous = {};
            return;
        }
        std::string_view const word = token.text;
        if (m_count == 1)
            m_first = word;
        bool const create = word_is(m_first, "CREATE");
        bool const mysql = m_dialect == EngineKind::Mysql;
        if (create && (word_is(word, "TRIGGER") ||
                       (mysql && (word_is(word, "PROCEDURE") || word_is(word, "FUNCTION") ||
                                  word_is(word, "EVENT")))))
            m_program = true;
        if (m_dialect == EngineKind::Postgres) {
            if (create && word_is(word, "ATOMIC") && word_is(m_previous, "BEGIN"))
                ++m_depth;
            else if (m_depth > 0 && word_is(word, "CASE"))
                ++m_depth;
            else if (m_depth > 0 && word_is(word, "END"))
                m_pending_end = true;
        } else if (mysql && m_count == 2 && word_is(m_first, "BEGIN") && word_is(word, "NOT")) {
            m_program = true;
            ++m_depth; // the BEGIN already read
        } else if (m_program && (word_is(word, "BEGIN") || word_is(word, "CASE"))) {
            ++m_depth;
        } else if (m_program && m_depth > 0 && word_is(word, "END")) {
            m_pending_end = true;
        }
        m_previous = word;
    }

private:
    // An END closes a block unless MySQL's END IF / LOOP / WHILE / REPEAT closes a block that
    // was never counted; known once the next token is read.
    void settle_end(Token const* next) {
        if (!m_pending_end)
            return;
        m_pending_end = false;
        bool const other_block = next && next->kind == TokenKind::Word &&
                                 m_dialect == EngineKind::Mysql &&
                                 (word_is(next->text, "IF") || word_is(next->text, "LOOP") ||
                                  word_is(next->text, "WHILE") || word_is(next->text, "REPEAT"));
        if (!other_block && m_depth > 0)
            --m_depth;
    }

    EngineKind m_dialect;
    std::size_t m_count = 0;
    std::string_view m_first;
    std::string_view m_previous;
    bool m_program = false;
    bool m_pending_end = false;
    int m_depth = 0;
};

} // namespace

std::vector<StatementRange> statement_ranges(std::string_view sql, EngineKind dialect) {
    std::vector<Token> const tokens = lex_sql(sql, dialect);
    std::vector<StatementRange> out;
    std::optional<StatementRange> open;
    bool has_code = false;
    BodyDepth body(dialect);
    auto close = [&] {
        if (open && has_code)
            out.push_back(*open);
        open.reset();
        has_code = false;
    };
    for (Token const& token : tokens) {
        if (token.kind == TokenKind::Semicolon && body.ends_statement()) {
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
        if (token.kind != TokenKind::Semicolon && is_code(token))
            body.see(token);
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
