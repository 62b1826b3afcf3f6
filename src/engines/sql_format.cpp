#include "engines/sql_format.hpp"

#include "engines/sql_lexer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace dbc {

namespace {

// Words reserved by all three dialects (so never a bare name) or read only as keywords where
// they appear; the ones upper-cased.
constexpr std::array<std::string_view, 72> k_keywords{
    "ALL",       "ALTER",     "ANALYZE", "AND",       "AS",       "ASC",        "BETWEEN",
    "BY",        "CASE",      "CAST",    "CHECK",     "COLLATE",  "CONSTRAINT", "CREATE",
    "CROSS",     "DEFAULT",   "DELETE",  "DESC",      "DISTINCT", "DROP",       "ELSE",
    "END",       "ESCAPE",    "EXCEPT",  "EXISTS",    "EXPLAIN",  "FALSE",      "FOREIGN",
    "FROM",      "FULL",      "GROUP",   "HAVING",    "ILIKE",    "IN",         "INNER",
    "INSERT",    "INTERSECT", "INTO",    "IS",        "JOIN",     "LEFT",       "LIKE",
    "LIMIT",     "NATURAL",   "NOT",     "NULL",      "OFFSET",   "ON",         "OR",
    "ORDER",     "OUTER",     "OVER",    "PARTITION", "PRIMARY",  "RECURSIVE",  "REFERENCES",
    "RETURNING", "RIGHT",     "SELECT",  "SET",       "TABLE",    "THEN",       "TRUE",
    "UNION",     "UNIQUE",    "UPDATE",  "USING",     "VALUES",   "WHEN",       "WHERE",
    "WINDOW",    "WITH",
};

bool is_keyword(std::string_view word) {
    return std::any_of(k_keywords.begin(), k_keywords.end(),
                       [&](std::string_view k) { return word_is(word, k); });
}

bool is_op(Token const& t, char c) {
    return t.kind == TokenKind::Operator && t.text.size() == 1 && t.text[0] == c;
}

bool is_word(Token const& t, std::string_view upper) {
    return t.kind == TokenKind::Word && word_is(t.text, upper);
}

// Punctuation that takes no space of its own: ( ) , . and ::.
bool is_punctuation(Token const& t) {
    return is_op(t, '(') || is_op(t, ')') || is_op(t, ',') || is_op(t, '.') ||
           (t.kind == TokenKind::Operator && t.text == "::");
}

class Formatter {
public:
    Formatter(std::string_view sql, EngineKind dialect)
        : m_sql(sql), m_tokens(lex_sql(sql, dialect)) {}

    std::string run() {
        m_upper.assign(m_tokens.size(), false);
        for (m_i = 0; m_i < m_tokens.size(); ++m_i) {
            m_upper[m_i] = upper_cased(m_tokens[m_i]);
            emit(m_tokens[m_i]);
        }
        return std::move(m_out);
    }

private:
    struct Paren {
        bool query = false; // opened a subquery: its clauses break lines
    };

    Token const* prev() const { return m_i > 0 ? &m_tokens[m_i - 1] : nullptr; }
    Token const* next() const { return m_i + 1 < m_tokens.size() ? &m_tokens[m_i + 1] : nullptr; }
    // The code token before the current one, skipping comments.
    Token const* prev_code() const {
        for (std::size_t k = m_i; k-- > 0;)
            if (m_tokens[k].kind != TokenKind::Comment)
                return &m_tokens[k];
        return nullptr;
    }

    bool at_query_level() const { return m_parens.empty() || m_parens.back().query; }
    std::size_t depth() const {
        return static_cast<std::size_t>(
            std::count_if(m_parens.begin(), m_parens.end(), [](Paren p) { return p.query; }));
    }

    // Starts a line at `indent`; on a line that is still empty it only sets the indent.
    void newline(std::size_t indent) {
        while (!m_out.empty() && m_out.back() == ' ')
            m_out.pop_back();
        if (!m_out.empty() && !(m_line_start && m_out.back() == '\n'))
            m_out += '\n';
        m_out.append(indent * 4, ' ');
        m_line_start = true;
    }

    bool touched_before(Token const& t) const {
        Token const* p = prev();
        return p != nullptr && p->offset + p->text.size() == t.offset;
    }

    // Does a clause start at the current word (at a query level)?
    bool starts_clause(Token const& t) const {
        if (t.kind != TokenKind::Word || !m_upper[m_i] || !at_query_level())
            return false;
        Token const* p = prev_code();
        static constexpr std::array<std::string_view, 12> k_always{
            "SELECT", "FROM",   "WHERE",     "HAVING", "LIMIT",     "OFFSET",
            "UNION",  "EXCEPT", "INTERSECT", "VALUES", "RETURNING", "WINDOW"};
        for (auto k : k_always) {
            if (!word_is(t.text, k))
                continue;
            // DELETE FROM, IS DISTINCT FROM, UNION ALL SELECT, INSERT … SELECT stay together.
            if (k == "FROM" && p && (is_word(*p, "DELETE") || is_word(*p, "DISTINCT")))
                return false;
            if (k == "SELECT" && p &&
                (is_word(*p, "ALL") || is_word(*p, "DISTINCT") || is_op(*p, '(')))
                return false;
            return true;
        }
        if (word_is(t.text, "GROUP") || word_is(t.text, "ORDER"))
            return next() && is_word(*next(), "BY");
        if (word_is(t.text, "SET"))
            return p && !is_word(*p, "CHARACTER");
        if (word_is(t.text, "LEFT") || word_is(t.text, "RIGHT") || word_is(t.text, "INNER") ||
            word_is(t.text, "FULL") || word_is(t.text, "CROSS") || word_is(t.text, "NATURAL"))
            return !(next() && is_op(*next(), '(')); // MySQL's left(s, n) is a call
        if (word_is(t.text, "JOIN"))
            return !(p && (is_word(*p, "LEFT") || is_word(*p, "RIGHT") || is_word(*p, "INNER") ||
                           is_word(*p, "FULL") || is_word(*p, "CROSS") || is_word(*p, "NATURAL") ||
                           is_word(*p, "OUTER")));
        return false;
    }

    // A keyword is upper-cased unless it stands where a name does: after ".", before ".",
    // after AS (an alias keeps its spelling: MySQL and SQLite show it as written), or as the
    // relation after FROM, JOIN, INTO, UPDATE or TABLE.
    bool upper_cased(Token const& t) const {
        if (t.kind != TokenKind::Word || !is_keyword(t.text))
            return false;
        Token const* p = prev_code();
        if (next() && is_op(*next(), '.'))
            return false;
        if (p && (is_op(*p, '.') || is_word(*p, "AS")))
            return false;
        if (p && p->kind == TokenKind::Word &&
            m_upper[static_cast<std::size_t>(p - m_tokens.data())] &&
            (word_is(p->text, "FROM") || word_is(p->text, "JOIN") || word_is(p->text, "INTO") ||
             word_is(p->text, "UPDATE") || word_is(p->text, "TABLE")) &&
            !word_is(t.text, "SELECT") && !word_is(t.text, "LATERAL"))
            return false;
        return true;
    }

    // The space written before `t` on the current line.
    bool space_before(Token const& t) const {
        Token const* p = prev();
        if (p == nullptr || m_line_start)
            return false;
        bool const touched = touched_before(t);
        // Around operators the source's spacing stays: "<=", "->>", "a=b", MySQL's "--1" (a
        // comment once a space follows the dashes), "-1".
        bool const operator_t = t.kind == TokenKind::Operator && !is_punctuation(t);
        bool const operator_p = p->kind == TokenKind::Operator && !is_punctuation(*p);
        if (operator_t || operator_p)
            return !touched;
        if (is_op(t, ',') || is_op(t, ')') || is_op(t, '.') || t.text == "::" ||
            t.kind == TokenKind::Semicolon)
            return false;
        if (is_op(*p, '(') || is_op(*p, '.') || p->text == "::")
            return false;
        // After a word or name, "(" keeps the source's spacing: a call, a column list after a
        // relation, IN (…).
        if (is_op(t, '(') && (p->kind == TokenKind::QuotedName || p->kind == TokenKind::Word))
            return !touched;
        return true;
    }

    void emit(Token const& t) {
        if (t.kind == TokenKind::Comment) {
            emit_comment(t);
            return;
        }
        if (t.kind == TokenKind::Semicolon) {
            m_out += ';';
            m_parens.clear();
            m_line_start = false;
            m_after_semicolon = true;
            return;
        }
        if (m_after_semicolon) {
            m_after_semicolon = false;
            newline(0);
            m_out += '\n';
        } else if (is_op(t, ')') && !m_parens.empty()) {
            bool const query = m_parens.back().query;
            m_parens.pop_back();
            if (query)
                newline(depth());
        } else if (starts_clause(t) && !m_first_code) {
            newline(depth());
        }
        if (space_before(t))
            m_out += ' ';
        if (m_upper[m_i]) {
            for (char c : t.text)
                m_out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            m_out.append(t.text);
        }
        m_line_start = false;
        m_first_code = false;
        if (is_op(t, '(')) {
            Token const* n = next();
            bool const query = n && (is_word(*n, "SELECT") || is_word(*n, "WITH"));
            m_parens.push_back(Paren{query});
            if (query)
                newline(depth());
        }
    }

    void emit_comment(Token const& t) {
        bool const line_comment = !t.text.starts_with("/*");
        // A comment that began its own line in the source begins one here too.
        bool own_line = false;
        for (std::size_t k = t.offset; k-- > 0;) {
            char const c = m_sql[k];
            if (c == '\n') {
                own_line = true;
                break;
            }
            if (c != ' ' && c != '\t' && c != '\r')
                break;
        }
        if (m_after_semicolon) {
            m_after_semicolon = false;
            if (own_line) {
                newline(0);
                m_out += '\n';
            }
        }
        if (own_line && !m_out.empty() && !m_line_start)
            newline(depth());
        else if (!m_line_start && !m_out.empty())
            m_out += ' ';
        // A line comment keeps its text without the line end; the line end comes next.
        std::string_view text = t.text;
        while (line_comment && !text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        m_out.append(text);
        m_line_start = false;
        if (line_comment)
            newline(depth());
    }

    std::string_view m_sql;
    std::vector<Token> m_tokens;
    // Per token: a keyword written in upper case (decided in order, before it is written).
    std::vector<bool> m_upper;
    std::size_t m_i = 0;
    std::string m_out;
    std::vector<Paren> m_parens;
    bool m_line_start = true;
    bool m_first_code = true;
    bool m_after_semicolon = false;
};

} // namespace

std::string format_sql(std::string_view sql, EngineKind dialect) {
    std::string out = Formatter(sql, dialect).run();
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n'))
        out.pop_back();
    return out;
}

} // namespace dbc
