#pragma once

// One tokenizer per SQL dialect, reading text the way that dialect's server does: where a
// literal, a quoted name or a comment starts and ends, and which text is code. Everything that
// reads SQL (the confirmation rule, the side-effect rule, statement splitting) reads tokens
// from here, so no two readers can disagree with each other or with the server.
//
// SQLite: '…' strings, "…", `…` and [bracketed] names, -- and /* */ comments (not nested).
// PostgreSQL: $tag$…$tag$ strings, E'…' with backslash escapes, plain '…' read as
// standard_conforming_strings = on says (backslashes are characters), nested /* */ comments.
// MySQL and MariaDB: '…' and "…" strings with backslash escapes, `…` names, # comments, "--"
// as a comment only before white space or a control character, and /*! … */ and /*M! … */,
// whose text the server runs: their markers are tokens of their own and what they enclose is
// read as code.

#include "engines/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dbc {

enum class TokenKind : std::uint8_t {
    // An unquoted name or keyword.
    Word,
    // A quoted name: "name" (SQLite, PostgreSQL), `name` (SQLite, MySQL), [name] (SQLite).
    QuotedName,
    // A string literal of any form ('…', E'…', $tag$…$tag$, and MySQL's "…").
    String,
    Number,
    // $1 (PostgreSQL), ?, ?1, :name, @name, $name (SQLite), ? (MySQL).
    Parameter,
    // One character, or "::" and ":=".
    Operator,
    Semicolon,
    // A line or block comment.
    Comment,
    // MySQL's "/*!", "/*!50100", "/*M!100100" and the "*/" that closes it.
    ExecutableMark,
};

struct Token {
    TokenKind kind = TokenKind::Operator;
    // The token's bytes in the text, quotes and comment markers included.
    std::string_view text;
    // Offset of the first byte in the text, in bytes.
    std::size_t offset = 0;
    // A literal, quoted name or comment that the text ends inside.
    bool unterminated = false;
};

// What a server setting changes about reading a dialect. The defaults are the servers' own;
// other values let a reader also try the reading a differently configured server would use.
struct LexSettings {
    // PostgreSQL: standard_conforming_strings = off makes backslashes escape in plain '…'.
    // MySQL: NO_BACKSLASH_ESCAPES turns this off.
    bool backslash_in_single_quotes = false;
    // MySQL: off under NO_BACKSLASH_ESCAPES and for ANSI_QUOTES, where "…" is a name.
    bool backslash_in_double_quotes = false;

    static LexSettings server_default(EngineKind dialect);
};

// Every token of the text, comments included, in order; white space is skipped.
std::vector<Token> lex_sql(std::string_view sql, EngineKind dialect);
std::vector<Token> lex_sql(std::string_view sql, EngineKind dialect, LexSettings settings);

// The settings under which some server of the dialect could read the text differently: the
// default first, then the others, but only when the text holds a backslash (nothing else a
// setting changes moves where a token ends).
std::vector<LexSettings> possible_readings(std::string_view sql, EngineKind dialect);

// Tokens that are code: not comments, not executable-comment markers.
inline bool is_code(Token const& token) {
    return token.kind != TokenKind::Comment && token.kind != TokenKind::ExecutableMark;
}

// ASCII case-insensitive comparison with an upper-case keyword.
bool word_is(std::string_view word, std::string_view upper_keyword);

// The statements of a token list: each runs from its first to its last code token between
// semicolons (comments inside it included); pieces without code are left out.
std::vector<std::span<Token const>> split_statements(std::span<Token const> tokens);

} // namespace dbc
