#include "engines/sql_lexer.hpp"

#include <algorithm>

namespace dbc {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes of 0x80 and above start a word, so every byte of a multi-byte UTF-8 character belongs to a
// name. Digits and "$" cannot start one: digits start numbers and "$" depends on the dialect.
bool is_word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Which bytes continue a name: letters, digits, "_", every byte of a multi-byte character,
// and "$" where the dialect allows it.
struct WordBytes {
    // Indexed by the byte read as unsigned, so all 256 byte values have an entry.
    bool continues[256] = {};

    constexpr explicit WordBytes(bool dollar) {
        for (int c = 0; c < 256; ++c)
            continues[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c >= 0x80 || (dollar && c == '$');
    }
};

// Both tables are built at compile time. In SQLite "$" never continues a name, so "a$b" reads as
// the word "a" followed by the parameter "$b".
constexpr WordBytes k_word_bytes_with_dollar{true};
constexpr WordBytes k_word_bytes{false};

// ASCII only: bytes outside a-z, including those of multi-byte characters, come back unchanged.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

class Lexer {
public:
    // m_word_bytes refers to one of the two static tables, so a lexer does not copy its table.
    Lexer(std::string_view sql, EngineKind dialect, LexSettings settings)
        : m_sql(sql), m_dialect(dialect), m_settings(settings),
          m_word_bytes(dialect == EngineKind::Sqlite ? k_word_bytes : k_word_bytes_with_dollar) {}

    // The reserve is a guess of one token per four bytes: a 100-byte text reserves 29 entries.
    std::vector<Token> run() {
        std::vector<Token> tokens;
        tokens.reserve(m_sql.size() / 4 + 4);
        while (true) {
            while (m_at < m_sql.size() && is_space(m_sql[m_at]))
                ++m_at;
            if (m_at >= m_sql.size())
                break;
            tokens.push_back(next());
        }
        return tokens;
    }

private:
    bool mysql() const { return m_dialect == EngineKind::Mysql; }
    bool postgres() const { return m_dialect == EngineKind::Postgres; }
    bool sqlite() const { return m_dialect == EngineKind::Sqlite; }

    // Lookahead past the end reads '\0', which matches none of the bytes tested, so callers need
    // no bounds check.
    char at(std::size_t i) const { return i < m_sql.size() ? m_sql[i] : '\0'; }

    bool is_word_char(char c) const {
        return m_word_bytes.continues[static_cast<unsigned char>(c)];
    }

    Token make(TokenKind kind, std::size_t start, bool unterminated = false) const {
        return Token{kind, m_sql.substr(start, m_at - start), start, unterminated};
    }

    Token next() {
        std::size_t const start = m_at;
        char const c = m_sql[m_at];
        char const c1 = at(m_at + 1);

        if (c == '-' && c1 == '-' && line_comment_after_dashes())
            return line_comment(start);
        if (c == '#' && mysql())
            return line_comment(start);
        if (c == '/' && c1 == '*')
            return block_comment(start);
        if (c == '*' && c1 == '/' && m_in_executable) {
            m_in_executable = false;
            m_at += 2;
            return make(TokenKind::ExecutableMark, start);
        }
        if (c == '\'')
            return quoted(start, '\'', TokenKind::String, single_quote_escapes());
        // MySQL reads "…" as a string whose backslashes follow the settings. The other dialects
        // read it as a name without backslash escapes.
        if (c == '"')
            return mysql() ? quoted(start, '"', TokenKind::String,
                                    m_settings.backslash_in_double_quotes)
                           : quoted(start, '"', TokenKind::QuotedName, false);
        if (c == '`' && !postgres())
            return quoted(start, '`', TokenKind::QuotedName, false);
        if (c == '[' && sqlite())
            return bracketed(start);
        if (c == '$' && postgres())
            return dollar(start);
        if (sqlite() && (c == '?' || c == ':' || c == '@' || c == '$'))
            return sqlite_parameter(start);
        if (c == '?') {
            ++m_at;
            return make(TokenKind::Parameter, start);
        }
        // MySQL lets "$" start a name as well as continue one, using the table that includes "$".
        if (is_word_start(c) || (c == '$' && mysql()))
            return word(start);
        // A number takes every word byte and dot, so "1e5", "0x1F" and "12abc" are each one token.
        // "1e-5" stops at "-" and becomes "1e", "-" and "5".
        if (is_digit(c) || (c == '.' && is_digit(c1))) {
            while (m_at < m_sql.size() && (is_word_char(m_sql[m_at]) || m_sql[m_at] == '.'))
                ++m_at;
            return make(TokenKind::Number, start);
        }
        if (c == ';') {
            ++m_at;
            return make(TokenKind::Semicolon, start);
        }
        // Only "::" and ":=" become two-byte operators. Every other operator is a single byte, so
        // "<=" reads as "<" followed by "=".
        if (c == ':' && (c1 == ':' || c1 == '=')) {
            m_at += 2;
            return make(TokenKind::Operator, start);
        }
        ++m_at;
        return make(TokenKind::Operator, start);
    }

    // SQLite never treats a backslash as an escape, whatever the settings say.
    bool single_quote_escapes() const { return !sqlite() && m_settings.backslash_in_single_quotes; }

    // MySQL reads "--" as a comment only before white space or a control character (or the
    // end); elsewhere it is two minus signs.
    bool line_comment_after_dashes() const {
        // In the other dialects "--" always starts a comment.
        if (!mysql())
            return true;
        std::size_t const third = m_at + 2;
        // "--" at the very end of the text counts as a comment.
        if (third >= m_sql.size())
            return true;
        auto const c = static_cast<unsigned char>(m_sql[third]);
        // A byte of 0x20 or less, or DEL, makes it a comment: "-- x" and "--\t" are comments,
        // while "--1" is two minus signs followed by 1.
        return c <= 0x20 || c == 0x7f;
    }

    Token line_comment(std::size_t start) {
        // The comment stops before the newline, which run then skips as white space. Without a
        // newline it runs to the end of the text.
        auto const end = m_sql.find('\n', m_at);
        m_at = end == std::string_view::npos ? m_sql.size() : end;
        return make(TokenKind::Comment, start);
    }

    Token block_comment(std::size_t start) {
        if (mysql()) {
            // /*!, /*!50100, /*M!, /*M!100100: the server runs what follows.
            std::size_t marker = m_at + 2;
            if (at(marker) == 'M' && at(marker + 1) == '!')
                ++marker;
            if (at(marker) == '!' && !m_in_executable) {
                m_at = marker + 1;
                while (m_at < m_sql.size() && is_digit(m_sql[m_at]))
                    ++m_at;
                m_in_executable = true;
                return make(TokenKind::ExecutableMark, start);
            }
        }
        // PostgreSQL's block comments nest; the others' end at the first "*/".
        int depth = 0;
        while (m_at < m_sql.size()) {
            if (m_sql[m_at] == '/' && at(m_at + 1) == '*' && (depth == 0 || postgres())) {
                ++depth;
                m_at += 2;
            } else if (m_sql[m_at] == '*' && at(m_at + 1) == '/') {
                m_at += 2;
                if (--depth == 0)
                    return make(TokenKind::Comment, start);
            } else {
                ++m_at;
            }
        }
        // An unclosed comment takes the rest of the text.
        return make(TokenKind::Comment, start, /*unterminated=*/true);
    }

    // Between `quote` characters; a doubled quote stands for one, and with `backslashes` a
    // backslash takes the next byte whatever it is.
    Token quoted(std::size_t start, char quote, TokenKind kind, bool backslashes) {
        // Skips the opening quote.
        ++m_at;
        while (m_at < m_sql.size()) {
            char const c = m_sql[m_at++];
            // A backslash takes the next byte even when it is the quote, so 'it\'s' ends at the
            // last quote. A backslash as the last byte leaves the literal unterminated.
            if (c == '\\' && backslashes) {
                if (m_at < m_sql.size())
                    ++m_at;
                continue;
            }
            if (c != quote)
                continue;
            // A doubled quote stays inside the literal: 'it''s' is one token.
            if (at(m_at) == quote) {
                ++m_at;
                continue;
            }
            return make(kind, start);
        }
        return make(kind, start, /*unterminated=*/true);
    }

    Token bracketed(std::size_t start) {
        // No escape exists inside brackets. The first "]" closes the name, so "[a]]b]" ends after
        // "[a]".
        auto const close = m_sql.find(']', m_at + 1);
        if (close == std::string_view::npos) {
            m_at = m_sql.size();
            return make(TokenKind::QuotedName, start, /*unterminated=*/true);
        }
        m_at = close + 1;
        return make(TokenKind::QuotedName, start);
    }

    Token word(std::size_t start) {
        while (m_at < m_sql.size() && is_word_char(m_sql[m_at]))
            ++m_at;
        std::string_view const w = m_sql.substr(start, m_at - start);
        // The whole word is read first; the byte after it decides whether the word was a literal
        // prefix.
        char const following = at(m_at);
        // PostgreSQL's E'…' escapes with backslashes whatever the settings; U&'…', B'…', X'…'
        // and N'…' (and MySQL's N'…', X'…', B'…', _charset'…') are plain literals read as '…'.
        if (following == '\'') {
            if (postgres() && w.size() == 1 && upper(w[0]) == 'E')
                return quoted_from(start, '\'', TokenKind::String, true);
            if (w.size() == 1 && (upper(w[0]) == 'B' || upper(w[0]) == 'X' || upper(w[0]) == 'N'))
                return quoted_from(start, '\'', TokenKind::String, single_quote_escapes());
            // A MySQL charset introducer is any word that starts with "_" and is directly followed
            // by a quote, such as _utf8mb4'x'.
            if (mysql() && w.front() == '_')
                return quoted_from(start, '\'', TokenKind::String, single_quote_escapes());
        }
        if (postgres() && w.size() == 1 && upper(w[0]) == 'U' && following == '&') {
            char const quote = at(m_at + 1);
            if (quote == '\'' || quote == '"') {
                // Steps over "&" so that quoted starts on the quote. "U&" followed by anything
                // else stays the word "U", and "&" becomes an operator.
                ++m_at;
                return quoted_from(
                    start, quote, quote == '\'' ? TokenKind::String : TokenKind::QuotedName, false);
            }
        }
        return make(TokenKind::Word, start);
    }

    // A literal whose prefix (E, U&, N, _utf8mb4…) starts at `start`; the quote is at m_at.
    Token quoted_from(std::size_t start, char quote, TokenKind kind, bool backslashes) {
        // quoted reads from the quote position and advances m_at. The token is then widened back
        // to start so that it includes the prefix, and it keeps quoted's unterminated flag.
        Token t = quoted(m_at, quote, kind, backslashes);
        return Token{kind, m_sql.substr(start, m_at - start), start, t.unterminated};
    }

    // $1 (a parameter), $tag$ … $tag$ (a string) or a lone "$".
    Token dollar(std::size_t start) {
        ++m_at;
        // "$" followed by digits is a parameter: "$12" is one token.
        if (is_digit(at(m_at))) {
            while (m_at < m_sql.size() && is_digit(m_sql[m_at]))
                ++m_at;
            return make(TokenKind::Parameter, start);
        }
        std::size_t tag_end = m_at;
        if (is_word_start(at(tag_end)))
            while (tag_end < m_sql.size() &&
                   (is_word_start(m_sql[tag_end]) || is_digit(m_sql[tag_end])))
                ++tag_end;
        // Without a closing "$" the tag is not a tag: "$a b" yields the operator "$" and then the
        // word "a", because m_at still sits right after the "$".
        if (at(tag_end) != '$')
            return make(TokenKind::Operator, start);
        // The tag includes both dollars ("$fn$", or "$$" when empty). The body is searched for the
        // same tag with no escapes, so any other text inside it is literal.
        std::string_view const tag = m_sql.substr(start, tag_end + 1 - start);
        auto const close = m_sql.find(tag, tag_end + 1);
        if (close == std::string_view::npos) {
            m_at = m_sql.size();
            return make(TokenKind::String, start, /*unterminated=*/true);
        }
        m_at = close + tag.size();
        return make(TokenKind::String, start);
    }

    Token sqlite_parameter(std::size_t start) {
        ++m_at;
        while (m_at < m_sql.size() && (is_word_start(m_sql[m_at]) || is_digit(m_sql[m_at])))
            ++m_at;
        // "?" alone is a parameter, as are "?1", ":name", "@name" and "$name". A lone ":", "@" or
        // "$" is an operator.
        if (m_at == start + 1 && m_sql[start] != '?')
            return make(TokenKind::Operator, start);
        return make(TokenKind::Parameter, start);
    }

    std::string_view m_sql;
    EngineKind m_dialect;
    LexSettings m_settings;
    WordBytes const& m_word_bytes;
    // Every reader leaves the cursor one byte past the end of its token.
    std::size_t m_at = 0;
    // Inside MySQL's /*! … */: its "*/" is a marker, not the end of a comment.
    bool m_in_executable = false;
};

} // namespace

LexSettings LexSettings::server_default(EngineKind dialect) {
    bool const mysql = dialect == EngineKind::Mysql;
    // Only MySQL escapes with backslashes by default, in both kinds of quote.
    return LexSettings{.backslash_in_single_quotes = mysql, .backslash_in_double_quotes = mysql};
}

std::vector<Token> lex_sql(std::string_view sql, EngineKind dialect) {
    return lex_sql(sql, dialect, LexSettings::server_default(dialect));
}

std::vector<Token> lex_sql(std::string_view sql, EngineKind dialect, LexSettings settings) {
    return Lexer(sql, dialect, settings).run();
}

// With a backslash present, MySQL gets three readings, PostgreSQL two and SQLite one. Without a
// backslash, every dialect gets just its default.
std::vector<LexSettings> possible_readings(std::string_view sql, EngineKind dialect) {
    std::vector<LexSettings> readings{LexSettings::server_default(dialect)};
    if (sql.find('\\') == std::string_view::npos)
        return readings;
    switch (dialect) {
    case EngineKind::Sqlite:
        break;
    case EngineKind::Postgres:
        // standard_conforming_strings = off.
        readings.push_back({.backslash_in_single_quotes = true});
        break;
    case EngineKind::Mysql:
        // NO_BACKSLASH_ESCAPES, then ANSI_QUOTES.
        readings.push_back({});
        readings.push_back({.backslash_in_single_quotes = true});
        break;
    }
    return readings;
}

// Only the word is uppercased, so the keyword must already be in upper case. Lengths must match
// exactly: word_is("Select", "SELECT") is true, but word_is("SELECT", "SEL") is false.
bool word_is(std::string_view word, std::string_view upper_keyword) {
    return std::equal(word.begin(), word.end(), upper_keyword.begin(), upper_keyword.end(),
                      [](char w, char k) { return upper(w) == k; });
}

std::vector<std::span<Token const>> split_statements(std::span<Token const> tokens) {
    std::vector<std::span<Token const>> statements;
    // first == tokens.size() means no statement is open. last follows the latest code token, so
    // comments after a statement's last code token and semicolons are left out of its span.
    std::size_t first = tokens.size();
    std::size_t last = 0;
    auto close = [&] {
        if (first < tokens.size())
            statements.push_back(tokens.subspan(first, last + 1 - first));
        first = tokens.size();
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::Semicolon) {
            // Example: the tokens "-- c", "SELECT", "1", ";", ";" give a single span holding
            // "SELECT 1". The empty piece between the two semicolons adds nothing.
            close();
        } else if (is_code(tokens[i])) {
            if (first == tokens.size())
                first = i;
            last = i;
        }
    }
    close();
    return statements;
}

} // namespace dbc
