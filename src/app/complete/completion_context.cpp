/*
 * Reads the SQL statement around a caret from lexed tokens to learn what can be typed there. It
 * finds the text being typed and where it starts, and any `q.` or `s.q.` qualifier before it. It
 * decides whether the place takes a relation or an expression, and collects every relation the
 * statement names, with its alias, and its WITH queries. completion_context first narrows the
 * tokens to the statement between semicolons and keeps only code tokens. StatementReader then
 * walks those tokens, reading relation references, select lists and WITH clauses, and reads
 * subqueries through new readers over sub-spans. Last, relations that name a WITH query take its
 * columns.
 */
#include "app/complete/completion_context.hpp"

#include "engines/sql_lexer.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace dbc::complete {

namespace {

using Tokens = std::span<Token const>;

bool is_op(Token const& t, std::string_view op) {
    return t.kind == TokenKind::Operator && t.text == op;
}
bool is_word(Token const& t, std::string_view upper_keyword) {
    return t.kind == TokenKind::Word && word_is(t.text, upper_keyword);
}
bool is_name(Token const& t) {
    return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName;
}

// Words that end a relation reference instead of naming its alias.
constexpr std::array<std::string_view, 32> k_after_relation{
    "WHERE",     "ON",      "JOIN",    "INNER",         "LEFT",   "RIGHT",  "FULL",      "CROSS",
    "OUTER",     "NATURAL", "GROUP",   "ORDER",         "LIMIT",  "HAVING", "UNION",     "EXCEPT",
    "INTERSECT", "SET",     "VALUES",  "USING",         "WINDOW", "OFFSET", "RETURNING", "SELECT",
    "FETCH",     "FOR",     "DEFAULT", "STRAIGHT_JOIN", "USE",    "IGNORE", "FORCE",     "AS"};

// Words after FROM that are not a relation's name.
constexpr std::array<std::string_view, 4> k_not_relation{"SELECT", "LATERAL", "ONLY", "IF"};

// Only bare words can be keywords; a quoted name spelling WHERE is never one.
bool is_one_of(Token const& t, std::span<std::string_view const> words) {
    if (t.kind != TokenKind::Word)
        return false;
    return std::ranges::any_of(words, [&](std::string_view w) { return word_is(t.text, w); });
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    // Folds ASCII capitals only; other bytes compare as they are, and the lengths must match.
    auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Each of these words is followed by a relation reference; only FROM continues across commas, as
// relations() shows.
bool opens_relation_list(Token const& t) {
    return is_word(t, "FROM") || is_word(t, "JOIN") || is_word(t, "INTO") || is_word(t, "UPDATE") ||
           is_word(t, "TABLE");
}

// Index of the ")" closing the "(" at `open`, or tokens.size() when it is never closed.
std::size_t closing_paren(Tokens tokens, std::size_t open) {
    // Example: for ( a ( b ) ) starting at 0, depth runs 1, 2, 1, 0 and the result is 5.
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (is_op(tokens[i], "("))
            ++depth;
        else if (is_op(tokens[i], ")") && --depth == 0)
            return i;
    }
    return tokens.size();
}

class StatementReader {
public:
    StatementReader(Tokens tokens, EngineKind dialect) : m_tokens(tokens), m_dialect(dialect) {}

    // Every relation named after FROM, JOIN, INTO, UPDATE and TABLE, at any depth.
    std::vector<RelationUse> relations() const {
        std::vector<RelationUse> out;
        // Scans every token, subqueries included, so a relation in a nested FROM is found
        // alongside the outer ones.
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            if (!opens_relation_list(m_tokens[i]))
                continue;
            bool const list = is_word(m_tokens[i], "FROM");
            std::size_t at = i + 1;
            while (at < m_tokens.size()) {
                at = read_reference(at, out);
                // JOIN, INTO, UPDATE and TABLE read one reference; FROM reads another after each
                // comma.
                if (!list || at >= m_tokens.size() || !is_op(m_tokens[at], ","))
                    break;
                ++at;
            }
        }
        return out;
    }

    // The names a select list gives its columns: the alias, else the last name of the
    // expression; `*` and `t.*` bring in the columns of the statement's relations.
    std::vector<std::string> select_names(std::vector<RelationUse>& expands) const {
        std::vector<std::string> names;
        std::size_t i = 0;
        // Only the first SELECT among the tokens is read. With none, reading starts past the end
        // and yields no names.
        while (i < m_tokens.size() && !is_word(m_tokens[i], "SELECT"))
            ++i;
        if (i < m_tokens.size() && i + 1 < m_tokens.size() &&
            (is_word(m_tokens[i + 1], "DISTINCT") || is_word(m_tokens[i + 1], "ALL")))
            ++i;
        std::size_t item_begin = i + 1;
        int depth = 0;
        // j runs one past the last token so the final item is closed even without FROM; a FROM or
        // comma inside parentheses does not split items. Example: SELECT a, b.c AS d, count(*)
        // FROM t gives a and d, while count(*) ends in ")" and names nothing.
        for (std::size_t j = item_begin; j <= m_tokens.size(); ++j) {
            bool const end = j == m_tokens.size() || (depth == 0 && is_word(m_tokens[j], "FROM"));
            if (j < m_tokens.size()) {
                if (is_op(m_tokens[j], "("))
                    ++depth;
                else if (is_op(m_tokens[j], ")"))
                    --depth;
            }
            if (end || (depth == 0 && is_op(m_tokens[j], ","))) {
                item_name(item_begin, j, names, expands);
                item_begin = j + 1;
            }
            if (end)
                break;
        }
        return names;
    }

    // The queries of every WITH clause: `WITH [RECURSIVE] name [(columns)] AS [NOT]
    // [MATERIALIZED] (query)`, separated by commas.
    std::vector<CommonTable> common_tables() const {
        std::vector<CommonTable> out;
        // Every WITH in the tokens is read, including those of nested queries.
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            if (!is_word(m_tokens[i], "WITH"))
                continue;
            std::size_t at = i + 1;
            if (at < m_tokens.size() && is_word(m_tokens[at], "RECURSIVE"))
                ++at;
            while (at < m_tokens.size() && is_name(m_tokens[at])) {
                CommonTable table;
                table.name = name(m_tokens[at]);
                ++at;
                bool listed = false;
                // An explicit column list becomes the query's columns, and the body's select list
                // is then not read.
                if (at < m_tokens.size() && is_op(m_tokens[at], "(")) {
                    std::size_t const close = closing_paren(m_tokens, at);
                    for (std::size_t k = at + 1; k < close && k < m_tokens.size(); ++k)
                        if (is_name(m_tokens[k]))
                            table.columns.push_back(name(m_tokens[k]));
                    listed = true;
                    at = close + 1;
                }
                // Anything but AS after the name and its list ends this WITH clause.
                if (at >= m_tokens.size() || !is_word(m_tokens[at], "AS"))
                    break;
                ++at;
                while (at < m_tokens.size() &&
                       (is_word(m_tokens[at], "NOT") || is_word(m_tokens[at], "MATERIALIZED")))
                    ++at;
                if (at >= m_tokens.size() || !is_op(m_tokens[at], "("))
                    break;
                std::size_t const close = closing_paren(m_tokens, at);
                // A body still being typed ends at the statement's end.
                std::size_t const body_end = std::min(close, m_tokens.size());
                if (!listed) {
                    StatementReader inner(m_tokens.subspan(at + 1, body_end - at - 1), m_dialect);
                    std::vector<RelationUse> expands;
                    // Columns given only by `*` stay as star sources, to be resolved against the
                    // catalog when completion lists them.
                    table.columns = inner.select_names(expands);
                    for (auto& source : expands)
                        table.star_sources.push_back(
                            {std::move(source.schema), std::move(source.name)});
                }
                out.push_back(std::move(table));
                // If the body never closed, at passes the end and the loop stops.
                at = close + 1;
                if (at >= m_tokens.size() || !is_op(m_tokens[at], ","))
                    break;
                ++at;
            }
        }
        return out;
    }

private:
    std::string name(Token const& t) const {
        return name_of(t.text, t.kind == TokenKind::QuotedName, m_dialect);
    }

    void item_name(std::size_t begin, std::size_t end, std::vector<std::string>& names,
                   std::vector<RelationUse>& expands) const {
        // An empty item, as between two commas, adds nothing.
        if (begin >= end)
            return;
        Token const& last = m_tokens[end - 1];
        if (is_op(last, "*")) {
            // A lone * or a name.* brings in relations; any other item ending in * names nothing.
            if (end - begin == 1 || (end - begin >= 3 && is_op(m_tokens[end - 2], "."))) {
                // Resolved against the catalog later: every relation of the subquery.
                StatementReader inner(m_tokens, m_dialect);
                for (auto& use : inner.relations())
                    expands.push_back(std::move(use));
            }
            return;
        }
        if (is_name(last))
            names.push_back(name(last));
    }

    // Reads one reference at `at` into `out`; returns the index after it.
    std::size_t read_reference(std::size_t at, std::vector<RelationUse>& out) const {
        RelationUse use;
        // A parenthesized reference is a subquery, whose select list becomes the use's columns. An
        // unclosed one ends the reading with nothing recorded.
        if (is_op(m_tokens[at], "(")) {
            std::size_t const close = closing_paren(m_tokens, at);
            if (close >= m_tokens.size())
                return m_tokens.size();
            StatementReader inner(m_tokens.subspan(at + 1, close - at - 1), m_dialect);
            std::vector<RelationUse> expands;
            use.columns = inner.select_names(expands);
            for (auto& source : expands)
                use.star_sources.push_back({std::move(source.schema), std::move(source.name)});
            at = close + 1;
        } else {
            // LATERAL, ONLY and IF before a name are skipped. SELECT stops the skip and is then
            // rejected by the k_after_relation test, so nothing is read.
            while (at < m_tokens.size() && is_one_of(m_tokens[at], k_not_relation) &&
                   !is_word(m_tokens[at], "SELECT"))
                ++at;
            if (at >= m_tokens.size() || !is_name(m_tokens[at]) ||
                is_one_of(m_tokens[at], k_after_relation))
                return at;
            use.name = name(m_tokens[at]);
            ++at;
            // A dotted pair makes the first name the schema: sales.orders gives schema sales and
            // name orders.
            if (at + 1 < m_tokens.size() && is_op(m_tokens[at], ".") && is_name(m_tokens[at + 1])) {
                use.schema = std::move(use.name);
                use.name = name(m_tokens[at + 1]);
                at += 2;
            }
            // A table function's arguments.
            if (at < m_tokens.size() && is_op(m_tokens[at], "(")) {
                std::size_t const close = closing_paren(m_tokens, at);
                at = std::min(close + 1, m_tokens.size());
            }
        }
        if (at < m_tokens.size() && is_word(m_tokens[at], "AS"))
            ++at;
        // An alias may follow with or without AS, while a clause word such as WHERE ends the
        // reference instead. FROM orders o WHERE gives alias o.
        if (at < m_tokens.size() && is_name(m_tokens[at]) &&
            !is_one_of(m_tokens[at], k_after_relation)) {
            use.alias = name(m_tokens[at]);
            ++at;
        }
        // A subquery with no alias has neither name nor alias and is not recorded.
        if (!use.name.empty() || !use.alias.empty())
            out.push_back(std::move(use));
        return at;
    }

    Tokens m_tokens;
    EngineKind m_dialect;
};

} // namespace

std::string name_of(std::string_view text, bool quoted, EngineKind dialect) {
    // An unquoted name keeps its spelling, except in PostgreSQL, which folds ASCII capitals to
    // lower case.
    if (!quoted) {
        std::string out(text);
        if (dialect == EngineKind::Postgres)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    if (text.empty())
        return {};
    // Brackets close with ']' and every other quote closes with itself. The closing character is
    // dropped only when present, so an unterminated "Ord reads Ord.
    char const open = text.front();
    char const close = open == '[' ? ']' : open;
    std::string_view inner = text.substr(1);
    if (!inner.empty() && inner.back() == close)
        inner.remove_suffix(1);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        // A doubled closing quote stands for one, so "a""b" reads a"b; inside brackets nothing is
        // undoubled.
        if (inner[i] == close && close != ']' && i + 1 < inner.size() && inner[i + 1] == close)
            ++i;
    }
    return out;
}

CompletionContext completion_context(std::string_view sql, std::size_t caret, EngineKind dialect) {
    caret = std::min(caret, sql.size());
    std::vector<Token> const all = lex_sql(sql, dialect);
    // The statement around the caret: between the semicolons on either side of it.
    std::size_t begin = 0;
    std::size_t end = all.size();
    // A semicolon before the caret moves the start past it, and the first one at or after the
    // caret ends the statement. With the caret right after a semicolon, the statement after it is
    // read.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind != TokenKind::Semicolon)
            continue;
        if (all[i].offset + 1 <= caret)
            begin = i + 1;
        else {
            end = i;
            break;
        }
    }
    // Code tokens only; the caret's own token is found among all tokens first.
    CompletionContext out;
    out.replace_begin = caret;
    std::vector<Token> code;
    std::optional<std::size_t> at_caret; // index into `code` of the name being typed
    std::size_t before = 0;              // code tokens that end before the typed part
    for (std::size_t i = begin; i < end; ++i) {
        Token const& t = all[i];
        // A token touches the caret when the caret lies after its first byte and no further than
        // its end. So the token just left of the caret counts, and one starting at the caret does
        // not.
        bool const touches = t.offset < caret && caret <= t.offset + t.text.size();
        if (touches) {
            switch (t.kind) {
            case TokenKind::Word:
            case TokenKind::QuotedName:
                break;
            case TokenKind::Operator:
                // After an operator such as "(" or "," the caret starts a fresh name, and a "."
                // always continues so that a qualifier can be read. With the caret inside a longer
                // operator, the function returns with nothing to complete.
                if (t.text != "." && caret == t.offset + t.text.size())
                    break; // after "(" or ",": a fresh name starts at the caret
                if (t.text == ".")
                    break;
                return out;
            default:
                return out; // a literal, a comment, a number, a parameter
            }
        }
        // Tokens that is_code rejects are dropped only after the touch check, so a caret in one of
        // them has already ended reading above.
        if (!is_code(t))
            continue;
        if (touches && is_name(t)) {
            at_caret = code.size();
            bool const quoted = t.kind == TokenKind::QuotedName;
            out.quoted = quoted;
            out.replace_begin = t.offset;
            // The prefix is only the part left of the caret: in orders with the caret after ord,
            // the prefix is ord and replace_begin is the offset of the o.
            std::string_view typed = sql.substr(t.offset, caret - t.offset);
            if (quoted) {
                out.prefix = name_of(typed, true, dialect);
                // A quoted name cut at the caret has lost its closing quote, not its text.
                if (!t.unterminated && caret == t.offset + t.text.size())
                    out.prefix = name_of(t.text, true, dialect);
            } else {
                out.prefix = std::string(typed);
            }
        }
        // before counts the code tokens that end at or left of the caret, leaving out the name
        // being typed. It gives the slot's position when no name is under the caret.
        if (t.offset + t.text.size() <= caret && !(touches && is_name(t)))
            before = code.size() + 1;
        code.push_back(t);
    }
    // first is where the typed part begins, or would begin. Example: SELECT s.t.co with the caret
    // after co gives qualifier t and qualifier_schema s, and first moves back four tokens to s.
    std::size_t first = at_caret.value_or(before);
    // `q.` or `s.q.` before the typed part.
    if (first >= 2 && is_op(code[first - 1], ".") && is_name(code[first - 2])) {
        Token const& q = code[first - 2];
        out.qualifier = name_of(q.text, q.kind == TokenKind::QuotedName, dialect);
        first -= 2;
        // A second dotted name before the qualifier is its schema; names further left are not
        // read.
        if (first >= 2 && is_op(code[first - 1], ".") && is_name(code[first - 2])) {
            Token const& s = code[first - 2];
            out.qualifier_schema = name_of(s.text, s.kind == TokenKind::QuotedName, dialect);
            first -= 2;
        }
    }
    out.slot = CompletionSlot::Expression;
    // The token before the typed part decides the slot; at the start of a statement the slot stays
    // Expression.
    if (first >= 1) {
        Token const& prev = code[first - 1];
        if (opens_relation_list(prev)) {
            out.slot = CompletionSlot::Relation;
        } else if (is_op(prev, ",")) {
            // A comma of a FROM list: the nearest clause word at this depth is FROM.
            int depth = 0;
            // Walks left from the comma at the comma's depth. A ")" enters a group, and a "(" at
            // depth zero means the list sits inside parentheses, which stops the walk. The first
            // clause word decides: after FROM a, b, the walk passes b and a and reaches FROM,
            // giving Relation, while SELECT a, stays Expression.
            for (std::size_t i = first - 1; i-- > 0;) {
                if (is_op(code[i], ")"))
                    ++depth;
                else if (is_op(code[i], "(") && depth-- == 0)
                    break;
                // Only words at depth zero are considered; table names and aliases among them
                // neither decide the slot nor stop the walk.
                if (depth != 0 || code[i].kind != TokenKind::Word)
                    continue;
                if (is_word(code[i], "FROM"))
                    out.slot = CompletionSlot::Relation;
                if (is_one_of(code[i], k_after_relation) || is_word(code[i], "FROM"))
                    break;
            }
        }
    }
    // Relations and WITH queries come from the whole statement, tokens after the caret included,
    // so a select list can complete columns of a FROM typed later.
    StatementReader reader(code, dialect);
    out.relations = reader.relations();
    out.common_tables = reader.common_tables();
    // A relation named like a WITH query is that query (it hides a table of the same name).
    for (auto& use : out.relations) {
        // A schema-qualified name always stays a catalog relation; only bare names can refer to a
        // WITH query.
        if (!use.schema.empty() || use.name.empty())
            continue;
        for (auto const& table : out.common_tables) {
            // For PostgreSQL, name_of has already folded unquoted names, so an exact compare
            // matches them; other dialects compare ignoring ASCII case.
            bool const same = dialect == EngineKind::Postgres ? table.name == use.name
                                                              : ascii_iequal(table.name, use.name);
            if (!same)
                continue;
            use.common_table = true;
            use.columns = table.columns;
            use.star_sources = table.star_sources;
            // The first WITH query of that name wins.
            break;
        }
    }
    return out;
}

} // namespace dbc::complete
