#pragma once

// Whether a statement may be stopped on the server once its result is full.

#include "engines/engine.hpp"
#include "engines/sql_lexer.hpp"

#include <span>
#include <string_view>

namespace dbc {

// True when the statement's text alone shows that running it cannot change anything, so that
// stopping it on the server after the rows that are kept (a PostgreSQL cancel, a MySQL KILL
// QUERY) loses nothing. Every other statement must run to its end: its rows are read and
// dropped, and its writes are committed.
//
// The rule, for the PostgreSQL and MySQL dialects:
// - one statement, whose first word (after comments and opening parentheses) is SELECT, VALUES,
//   TABLE or WITH;
// - no word that writes or locks: INSERT, UPDATE, DELETE, MERGE, REPLACE, CALL, COPY, LOAD, DO,
//   INTO (SELECT … INTO), SHARE and LOCK (FOR SHARE, LOCK IN SHARE MODE), and the sequence
//   functions NEXTVAL, SETVAL, LASTVAL and NEXT VALUE FOR;
// - no function-call syntax at all: no name, quoted or not, followed by "(", except the SQL
//   words after which a parenthesis calls nothing (IN, VALUES, EXISTS, a subquery after FROM,
//   JOIN or SELECT, AND, OR, NOT, ANY, ALL, OVER, ROW, ARRAY…) and a type modifier right after
//   "::" or AS (numeric(10, 2), varchar(20));
// - MySQL: no assignment ":=" and no executable comment ("/*!", "/*M!").
// - No string literal holding a backslash: whether it escapes depends on server settings, and
//   reading the literal wrongly could hide a call.
// Unterminated literals, identifiers and comments count as "may have side effects".
//
// The rule sees only the text. A function reached through a view, a rule, a domain's check, a
// user-defined operator or cast still runs, and its writes are lost when the statement is
// stopped; that is the price of not reading millions of rows nobody asked for.
bool cannot_have_side_effects(std::string_view sql, EngineKind dialect);
// The same on the text's tokens (lex_sql with the dialect's server defaults).
bool cannot_have_side_effects(std::span<Token const> tokens, EngineKind dialect);

} // namespace dbc
