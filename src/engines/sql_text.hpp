#pragma once

// Quoting identifiers into generated SQL, the table page statement, and the check that holds
// statements which could change or destroy data for confirmation (on the dialect's lexer,
// sql_lexer.hpp).

#include "engines/engine.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace dbc {

enum class QuoteStyle : std::uint8_t { DoubleQuote, Backtick };

QuoteStyle quote_style_for(EngineKind kind);
std::string quote_identifier(std::string_view name, QuoteStyle style);
std::string browse_statement(EngineKind kind, std::string_view schema, std::string_view table,
                             std::uint64_t limit, std::uint64_t offset);
// What the confirmation check says about a text, from its words alone.
enum class ConfirmationCheck : std::uint8_t {
    // Read-only by its text: run it.
    RunAtOnce,
    // The words say nothing that must be held, but only the engine can tell whether it
    // writes: run it so that the engine holds it when it would write (SQLite: the prepared
    // statement is not read-only; PostgreSQL: a read-only transaction refuses it).
    AskTheEngine,
    // Hold it for the user's confirmation.
    Hold,
};

// The rule, on the dialect's tokens, holding when any reading a server could make of the text
// (possible_readings) holds:
// - not exactly one statement (none, or several), or no word at all;
// - PostgreSQL and MySQL: a word holding one of the confirmation keywords as a run of letters
//   (ALTER CREATE DELETE DROP INSERT REPLACE TRUNCATE UPDATE MERGE GRANT REVOKE; update_time
//   holds UPDATE), outside literals, quoted names and comments; MySQL's /*! */ text is code;
// - a leading WITH, unless the engine can tell (SQLite and PostgreSQL ask it);
// - what the engine's own test does not stop:
//   PostgreSQL: statements starting with COPY (files on the server), LOAD, VACUUM, CLUSTER,
//   REINDEX, LOCK, COMMIT PREPARED, ROLLBACK PREPARED, PREPARE TRANSACTION; the word INTO; the
//   functions that act outside the transaction (pg_terminate_backend, pg_cancel_backend,
//   dblink_exec, dblink, lo_export, pg_reload_conf, …) named plainly or quoted;
//   MySQL (no engine test): statements starting with CALL, DO, EXECUTE, LOAD, HANDLER, KILL,
//   SHUTDOWN, RENAME, LOCK, FLUSH, RESET, PURGE, INSTALL, UNINSTALL, OPTIMIZE, REPAIR, IMPORT,
//   CHANGE, STOP, START other than START TRANSACTION, XA, CACHE, BINLOG, and SET with GLOBAL,
//   PERSIST, PERSIST_ONLY or PASSWORD; the word INTO (SELECT … INTO OUTFILE);
//   SQLite: ATTACH (creates files), VACUUM (VACUUM INTO writes one), PRAGMA with "=".
// Otherwise: SQLite asks the engine; PostgreSQL runs at once what cannot_have_side_effects
// proves and the statements that control the session rather than data (BEGIN, START, COMMIT,
// END, ROLLBACK, ABORT, SAVEPOINT, RELEASE, SET, RESET, SHOW, DECLARE without HOLD, CLOSE) and
// asks the engine about the rest; MySQL runs it.
ConfirmationCheck confirmation_check(std::string_view sql, EngineKind dialect);

// confirmation_check(sql, dialect) == Hold.
bool needs_confirmation(std::string_view sql, EngineKind dialect);

} // namespace dbc
