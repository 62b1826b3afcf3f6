#include "engines/side_effects.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace dbc {

namespace {

enum class TokenKind : std::uint8_t {
    // An unquoted name or keyword.
    Word,
    // A quoted name: "name" (and, in MySQL, `name` or a "double-quoted" string).
    Quoted,
    // A string literal, a number, a parameter.
    Literal,
    // Any other character, or "::".
    Symbol,
};

struct Token {
    TokenKind kind = TokenKind::Symbol;
    std::string_view text;
};

bool is_word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_word_char(char c) {
    return is_word_start(c) || (c >= '0' && c <= '9') || c == '$';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool word_is(std::string_view word, std::string_view upper_keyword) {
    return std::equal(word.begin(), word.end(), upper_keyword.begin(), upper_keyword.end(),
                      [](char w, char k) { return upper(w) == k; });
}

template <std::size_t N>
bool word_in(std::string_view word, std::array<std::string_view, N> const& keywords) {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](std::string_view k) { return word_is(word, k); });
}

// The statements that read.
constexpr std::array<std::string_view, 4> k_reading_starts = {"SELECT", "VALUES", "TABLE", "WITH"};

// Words that write, lock, or move a sequence.
constexpr std::array<std::string_view, 15> k_effect_words = {
    "INSERT", "UPDATE", "DELETE", "MERGE", "REPLACE", "CALL",   "COPY",   "LOAD",
    "DO",     "INTO",   "SHARE",  "LOCK",  "NEXTVAL", "SETVAL", "LASTVAL"};

// Words after which a parenthesis opens a list, a subquery or an expression, never a call.
constexpr std::array<std::string_view, 36> k_no_call_words = {
    "IN",    "VALUES",    "EXISTS", "SELECT", "FROM",     "JOIN",    "WHERE", "AND",  "OR",
    "NOT",   "ON",        "AS",     "USING",  "BY",       "HAVING",  "WHEN",  "THEN", "ELSE",
    "UNION", "INTERSECT", "EXCEPT", "ALL",    "DISTINCT", "LATERAL", "ANY",   "SOME", "OVER",
    "ROW",   "ARRAY",     "LIMIT",  "OFFSET", "CASE",     "BETWEEN", "IS",    "LIKE", "ILIKE"};

// Reads a statement token by token, skipping white space and comments. Anything whose reading
// depends on settings the text does not show, and anything unterminated, makes it give up.
class Scanner {
public:
    Scanner(std::string_view sql, EngineKind dialect)
        : m_sql(sql), m_mysql(dialect == EngineKind::Mysql) {}

    // The next token; nullopt at the end. Check doubtful() after nullopt.
    std::optional<Token> next() {
        if (!skip_space_and_comments())
            return std::nullopt;
        if (m_at >= m_sql.size())
            return std::nullopt;
        std::size_t const start = m_at;
        char const c = m_sql[m_at];
        if (c == '\'')
            return quoted(TokenKind::Literal, '\'', /*backslash_doubtful=*/true);
        if (c == '"')
            return quoted(TokenKind::Quoted, '"', /*backslash_doubtful=*/m_mysql);
        if (c == '`' && m_mysql)
            return quoted(TokenKind::Quoted, '`', /*backslash_doubtful=*/false);
        if (c == '$' && !m_mysql)
            return dollar();
        if (is_word_start(c) || (m_mysql && c == '$')) {
            while (m_at < m_sql.size() && is_word_char(m_sql[m_at]))
                ++m_at;
            return Token{TokenKind::Word, m_sql.substr(start, m_at - start)};
        }
        if (is_digit(c)) {
            while (m_at < m_sql.size() && (is_word_char(m_sql[m_at]) || m_sql[m_at] == '.'))
                ++m_at;
            return Token{TokenKind::Literal, m_sql.substr(start, m_at - start)};
        }
        if (c == ':' && m_at + 1 < m_sql.size() &&
            (m_sql[m_at + 1] == ':' || m_sql[m_at + 1] == '=')) {
            m_at += 2;
            return Token{TokenKind::Symbol, m_sql.substr(start, 2)};
        }
        ++m_at;
        return Token{TokenKind::Symbol, m_sql.substr(start, 1)};
    }

    bool doubtful() const { return m_doubtful; }

private:
    bool give_up() {
        m_doubtful = true;
        m_at = m_sql.size();
        return false;
    }

    // False when a comment cannot be read with certainty.
    bool skip_space_and_comments() {
        while (m_at < m_sql.size()) {
            char const c = m_sql[m_at];
            std::string_view const rest = m_sql.substr(m_at);
            if (is_space(c)) {
                ++m_at;
            } else if (rest.starts_with("--") &&
                       (!m_mysql || rest.size() == 2 || is_space(rest[2]) ||
                        static_cast<unsigned char>(rest[2]) < 0x20)) {
                // MySQL reads "--" as a comment only before white space.
                skip_line();
            } else if (c == '#' && m_mysql) {
                skip_line();
            } else if (rest.starts_with("/*")) {
                // MySQL runs the text of /*! … */ and /*M! … */.
                if (m_mysql && (rest.starts_with("/*!") || rest.starts_with("/*M!")))
                    return give_up();
                if (!skip_block_comment())
                    return give_up();
            } else {
                break;
            }
        }
        return true;
    }

    void skip_line() {
        auto const end = m_sql.find('\n', m_at);
        m_at = end == std::string_view::npos ? m_sql.size() : end + 1;
    }

    // PostgreSQL's block comments nest; MySQL's do not.
    bool skip_block_comment() {
        int depth = 0;
        while (m_at < m_sql.size()) {
            std::string_view const rest = m_sql.substr(m_at);
            if (rest.starts_with("/*") && (depth == 0 || !m_mysql)) {
                ++depth;
                m_at += 2;
            } else if (rest.starts_with("*/")) {
                m_at += 2;
                if (--depth == 0)
                    return true;
            } else {
                ++m_at;
            }
        }
        return false;
    }

    // A literal or name between `quote` characters, a doubled quote standing for one.
    std::optional<Token> quoted(TokenKind kind, char quote, bool backslash_doubtful) {
        std::size_t const start = m_at++;
        while (m_at < m_sql.size()) {
            char const c = m_sql[m_at++];
            if (c == '\\' && backslash_doubtful) {
                give_up();
                return std::nullopt;
            }
            if (c != quote)
                continue;
            if (m_at < m_sql.size() && m_sql[m_at] == quote) {
                ++m_at;
                continue;
            }
            return Token{kind, m_sql.substr(start, m_at - start)};
        }
        give_up();
        return std::nullopt;
    }

    // $1 (a parameter), $tag$ … $tag$ (a string), or a lone "$".
    std::optional<Token> dollar() {
        std::size_t const start = m_at++;
        if (m_at < m_sql.size() && is_digit(m_sql[m_at])) {
            while (m_at < m_sql.size() && is_digit(m_sql[m_at]))
                ++m_at;
            return Token{TokenKind::Literal, m_sql.substr(start, m_at - start)};
        }
        std::size_t tag_end = m_at;
        if (tag_end < m_sql.size() && is_word_start(m_sql[tag_end]))
            while (tag_end < m_sql.size() && is_word_char(m_sql[tag_end]) && m_sql[tag_end] != '$')
                ++tag_end;
        if (tag_end >= m_sql.size() || m_sql[tag_end] != '$')
            return Token{TokenKind::Symbol, m_sql.substr(start, 1)};
        std::string_view const tag = m_sql.substr(start, tag_end + 1 - start);
        auto const close = m_sql.find(tag, tag_end + 1);
        if (close == std::string_view::npos) {
            give_up();
            return std::nullopt;
        }
        m_at = close + tag.size();
        return Token{TokenKind::Literal, m_sql.substr(start, m_at - start)};
    }

    std::string_view m_sql;
    bool m_mysql;
    std::size_t m_at = 0;
    bool m_doubtful = false;
};

} // namespace

bool cannot_have_side_effects(std::string_view sql, EngineKind dialect) {
    Scanner scanner(sql, dialect);
    bool first_word_seen = false;
    bool statement_ended = false;
    std::optional<Token> previous;
    std::optional<Token> before_previous;
    while (auto token = scanner.next()) {
        if (statement_ended && !(token->kind == TokenKind::Symbol && token->text == ";"))
            return false;
        if (!first_word_seen) {
            if (token->kind == TokenKind::Symbol && token->text == "(")
                continue;
            if (token->kind != TokenKind::Word || !word_in(token->text, k_reading_starts))
                return false;
            first_word_seen = true;
        }
        switch (token->kind) {
        case TokenKind::Word:
            if (word_in(token->text, k_effect_words))
                return false;
            // MariaDB's NEXT VALUE FOR sequence.
            if (word_is(token->text, "VALUE") && previous && previous->kind == TokenKind::Word &&
                word_is(previous->text, "NEXT"))
                return false;
            break;
        case TokenKind::Symbol:
            if (token->text == ";") {
                statement_ended = true;
            } else if (token->text == ":=" && dialect == EngineKind::Mysql) {
                return false;
            } else if (token->text == "(" && previous &&
                       (previous->kind == TokenKind::Word || previous->kind == TokenKind::Quoted)) {
                bool const keyword =
                    previous->kind == TokenKind::Word && word_in(previous->text, k_no_call_words);
                // A type modifier (x::numeric(10, 2), CAST(x AS varchar(20))) or the column
                // list of an alias (AS t(a, b)).
                bool const after_type_position =
                    before_previous && ((before_previous->kind == TokenKind::Symbol &&
                                         before_previous->text == "::") ||
                                        (before_previous->kind == TokenKind::Word &&
                                         word_is(before_previous->text, "AS")));
                if (!keyword && !after_type_position)
                    return false;
            }
            break;
        case TokenKind::Quoted:
        case TokenKind::Literal:
            break;
        }
        before_previous = previous;
        previous = token;
    }
    return first_word_seen && !scanner.doubtful();
}

} // namespace dbc
