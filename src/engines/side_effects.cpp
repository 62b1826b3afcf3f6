/*
 * Answers true only when one scan over a statement's tokens finds no writing, locking, sequence or
 * call syntax. The string overload lexes the text for the dialect and hands the tokens to the span
 * overload. During the scan, previous and before_previous hold the last two code tokens, and they
 * drive the NEXT VALUE check and the call-versus-type-modifier test. first_word_seen and
 * statement_ended enforce a single statement that begins with a reading word.
 */
#include "engines/side_effects.hpp"

#include <algorithm>
#include <array>

namespace dbc {

namespace {

// Linear search of the keyword table, comparing each entry with word_is; the template size lets it
// take any of the tables below.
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

// A word or quoted name; in MySQL also "…", a name under ANSI_QUOTES.
bool may_name_a_function(Token const& token, EngineKind dialect) {
    return token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName ||
           (dialect == EngineKind::Mysql && token.kind == TokenKind::String &&
            token.text.starts_with('"'));
}

} // namespace

bool cannot_have_side_effects(std::string_view sql, EngineKind dialect) {
    return cannot_have_side_effects(lex_sql(sql, dialect), dialect);
}

bool cannot_have_side_effects(std::span<Token const> tokens, EngineKind dialect) {
    bool first_word_seen = false;
    bool statement_ended = false;
    Token const* previous = nullptr;
    Token const* before_previous = nullptr;
    for (auto const& token : tokens) {
        if (token.unterminated)
            return false;
        // MySQL runs the text of /*! … */ and /*M! … */.
        if (token.kind == TokenKind::ExecutableMark)
            return false;
        if (token.kind == TokenKind::Comment)
            continue;
        // Once a semicolon is seen, only further semicolons may follow: "SELECT 1;;" passes, but
        // "SELECT 1; DELETE FROM t" returns false at DELETE.
        if (statement_ended && token.kind != TokenKind::Semicolon)
            return false;
        if (!first_word_seen) {
            // Leading parentheses are skipped without becoming previous, so "((SELECT 1))" starts
            // at SELECT. They are not checked against the closing ones.
            if (token.kind == TokenKind::Operator && token.text == "(")
                continue;
            if (token.kind != TokenKind::Word || !word_in(token.text, k_reading_starts))
                return false;
            first_word_seen = true;
        }
        switch (token.kind) {
        case TokenKind::Word:
            if (word_in(token.text, k_effect_words))
                return false;
            // MariaDB's NEXT VALUE FOR sequence.
            if (word_is(token.text, "VALUE") && previous && previous->kind == TokenKind::Word &&
                word_is(previous->text, "NEXT"))
                return false;
            break;
        case TokenKind::Semicolon:
            statement_ended = true;
            break;
        case TokenKind::Operator:
            if (token.text == ":=" && dialect == EngineKind::Mysql) {
                return false;
            } else if (token.text == "(" && previous && may_name_a_function(*previous, dialect)) {
                bool const keyword =
                    previous->kind == TokenKind::Word && word_in(previous->text, k_no_call_words);
                // A type modifier (x::numeric(10, 2), CAST(x AS varchar(20))) or the column
                // list of an alias (AS t(a, b)).
                bool const after_type_position =
                    before_previous && ((before_previous->kind == TokenKind::Operator &&
                                         before_previous->text == "::") ||
                                        (before_previous->kind == TokenKind::Word &&
                                         word_is(before_previous->text, "AS")));
                if (!keyword && !after_type_position)
                    return false;
            }
            break;
        case TokenKind::String:
            // Whether a backslash escapes depends on server settings (dollar quotes excepted).
            if (!token.text.starts_with('$') && token.text.find('\\') != std::string_view::npos)
                return false;
            break;
        case TokenKind::QuotedName:
        case TokenKind::Number:
        case TokenKind::Parameter:
        case TokenKind::Comment:
        case TokenKind::ExecutableMark:
            break;
        }
        before_previous = previous;
        previous = &token;
    }
    // An empty or comment-only token list never sets first_word_seen, so it yields false.
    return first_word_seen;
}

} // namespace dbc
