// The confirmation check of sql_text.hpp, on the dialect's tokens.

#include "engines/side_effects.hpp"
#include "engines/sql_lexer.hpp"
#include "engines/sql_text.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace dbc {

namespace {

constexpr std::array<std::string_view, 11> k_confirmation_keywords = {
    "ALTER",    "CREATE", "DELETE", "DROP",  "INSERT", "REPLACE",
    "TRUNCATE", "UPDATE", "MERGE",  "GRANT", "REVOKE",
};

// PostgreSQL statements a read-only transaction does not stop, or which cannot run in one.
constexpr std::array<std::string_view, 6> k_postgres_held_starts = {
    "COPY", "LOAD", "VACUUM", "CLUSTER", "REINDEX", "LOCK",
};

// PostgreSQL functions whose effect lies outside the transaction: other sessions, other
// servers, the server's files and configuration. Compared in lower case, as the catalog
// spells them.
constexpr std::array<std::string_view, 22> k_postgres_held_functions = {
    "pg_terminate_backend",
    "pg_cancel_backend",
    "dblink",
    "dblink_exec",
    "dblink_send_query",
    "dblink_open",
    "dblink_fetch",
    "lo_export",
    "lo_import",
    "pg_reload_conf",
    "pg_rotate_logfile",
    "pg_promote",
    "pg_switch_wal",
    "pg_file_write",
    "pg_file_rename",
    "pg_file_unlink",
    "pg_create_physical_replication_slot",
    "pg_create_logical_replication_slot",
    "pg_drop_replication_slot",
    "pg_replication_origin_create",
    "pg_replication_origin_drop",
    "pg_stat_reset",
};

// PostgreSQL statements that steer the session or its transaction and change no data: the
// read-only probe would get in their way (it cannot wrap BEGIN, and inside the user's
// transaction its savepoint would undo a SET).
constexpr std::array<std::string_view, 13> k_postgres_session_starts = {
    "BEGIN",   "START", "COMMIT", "END",  "ROLLBACK", "ABORT", "SAVEPOINT",
    "RELEASE", "SET",   "RESET",  "SHOW", "DECLARE",  "CLOSE",
};

// MySQL statements that change data or the server by other words than the keywords.
constexpr std::array<std::string_view, 21> k_mysql_held_starts = {
    "CALL",     "DO",     "EXECUTE", "LOAD",   "HANDLER", "KILL",    "SHUTDOWN",
    "RENAME",   "LOCK",   "FLUSH",   "RESET",  "PURGE",   "INSTALL", "UNINSTALL",
    "OPTIMIZE", "REPAIR", "IMPORT",  "CHANGE", "STOP",    "XA",      "CACHE",
};

// After SET, the words that reach past the session.
constexpr std::array<std::string_view, 4> k_mysql_held_set_words = {"GLOBAL", "PERSIST",
                                                                    "PERSIST_ONLY", "PASSWORD"};

template <std::size_t N>
bool word_in(std::string_view word, std::array<std::string_view, N> const& keywords) {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](std::string_view k) { return word_is(word, k); });
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A confirmation keyword among the word's runs of ASCII letters.
bool holds_keyword(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size()) {
        if (!is_ascii_letter(word[i])) {
            ++i;
            continue;
        }
        std::size_t const start = i;
        while (i < word.size() && is_ascii_letter(word[i]))
            ++i;
        // The keywords have 4 to 8 letters; most runs are shorter or longer.
        std::size_t const length = i - start;
        if (length >= 4 && length <= 8 &&
            word_in(word.substr(start, length), k_confirmation_keywords))
            return true;
    }
    return false;
}

bool equals_lower(std::string_view word, std::string_view lower_name) {
    return std::equal(word.begin(), word.end(), lower_name.begin(), lower_name.end(),
                      [](char w, char n) { return (w >= 'A' && w <= 'Z' ? w + 32 : w) == n; });
}

// A PostgreSQL name, plain or quoted, that names one of the held functions. A quoted name with
// Unicode escapes (U&"…\0070…") could spell anything, so it counts as one.
bool names_held_function(Token const& token) {
    if (token.kind == TokenKind::Word)
        return std::any_of(k_postgres_held_functions.begin(), k_postgres_held_functions.end(),
                           [&](std::string_view f) { return equals_lower(token.text, f); });
    if (token.kind != TokenKind::QuotedName)
        return false;
    if (token.text.starts_with("U&") || token.text.starts_with("u&"))
        return token.text.find('\\') != std::string_view::npos;
    std::string_view const inner = token.text.substr(1, token.text.size() - 2);
    return std::find(k_postgres_held_functions.begin(), k_postgres_held_functions.end(), inner) !=
           k_postgres_held_functions.end();
}

// The statement's words, in order.
struct Words {
    std::span<Token const> tokens;

    // The n-th word (0 first), or empty.
    std::string_view word(std::size_t n) const {
        for (auto const& t : tokens) {
            if (t.kind != TokenKind::Word)
                continue;
            if (n-- == 0)
                return t.text;
        }
        return {};
    }
    bool any(auto predicate) const {
        return std::any_of(tokens.begin(), tokens.end(), [&](Token const& t) {
            return t.kind == TokenKind::Word && predicate(t.text);
        });
    }
    bool any_operator(std::string_view op) const {
        return std::any_of(tokens.begin(), tokens.end(), [&](Token const& t) {
            return t.kind == TokenKind::Operator && t.text == op;
        });
    }
};

bool postgres_holds(Words const& w) {
    std::string_view const first = w.word(0);
    if (word_in(first, k_postgres_held_starts))
        return true;
    if ((word_is(first, "COMMIT") || word_is(first, "ROLLBACK")) &&
        w.any([](std::string_view x) { return word_is(x, "PREPARED"); }))
        return true;
    if (word_is(first, "PREPARE") && word_is(w.word(1), "TRANSACTION"))
        return true;
    if (w.any([](std::string_view x) { return word_is(x, "INTO"); }))
        return true;
    return std::any_of(w.tokens.begin(), w.tokens.end(), names_held_function);
}

bool postgres_steers_the_session(Words const& w) {
    std::string_view const first = w.word(0);
    // A cursor WITH HOLD runs its query when the transaction commits.
    if (word_is(first, "DECLARE"))
        return !w.any([](std::string_view x) { return word_is(x, "HOLD"); });
    return word_in(first, k_postgres_session_starts);
}

bool mysql_holds(Words const& w) {
    std::string_view const first = w.word(0);
    if (word_in(first, k_mysql_held_starts))
        return true;
    if (word_is(first, "START") && !word_is(w.word(1), "TRANSACTION"))
        return true;
    if (word_is(first, "SET") &&
        w.any([](std::string_view x) { return word_in(x, k_mysql_held_set_words); }))
        return true;
    return w.any([](std::string_view x) { return word_is(x, "INTO"); });
}

bool sqlite_holds(Words const& w) {
    std::string_view const first = w.word(0);
    if (word_is(first, "ATTACH") || word_is(first, "VACUUM"))
        return true;
    return word_is(first, "PRAGMA") && w.any_operator("=");
}

ConfirmationCheck check_reading(std::vector<Token> const& tokens, EngineKind dialect) {
    auto const statements = split_statements(tokens);
    if (statements.size() != 1)
        return ConfirmationCheck::Hold;
    Words const w{statements.front()};
    std::string_view const first = w.word(0);
    if (first.empty())
        return ConfirmationCheck::Hold;
    if (dialect != EngineKind::Sqlite && w.any(holds_keyword))
        return ConfirmationCheck::Hold;

    switch (dialect) {
    case EngineKind::Sqlite:
        return sqlite_holds(w) ? ConfirmationCheck::Hold : ConfirmationCheck::AskTheEngine;
    case EngineKind::Mysql:
        if (word_is(first, "WITH") || mysql_holds(w))
            return ConfirmationCheck::Hold;
        return ConfirmationCheck::RunAtOnce;
    case EngineKind::Postgres:
        if (postgres_holds(w))
            return ConfirmationCheck::Hold;
        if (postgres_steers_the_session(w) ||
            cannot_have_side_effects(statements.front(), EngineKind::Postgres))
            return ConfirmationCheck::RunAtOnce;
        return ConfirmationCheck::AskTheEngine;
    }
    return ConfirmationCheck::Hold;
}

} // namespace

ConfirmationCheck confirmation_check(std::string_view sql, EngineKind dialect) {
    ConfirmationCheck strictest = ConfirmationCheck::RunAtOnce;
    for (LexSettings const settings : possible_readings(sql, dialect)) {
        strictest = std::max(strictest, check_reading(lex_sql(sql, dialect, settings), dialect));
        if (strictest == ConfirmationCheck::Hold)
            break;
    }
    return strictest;
}

bool needs_confirmation(std::string_view sql, EngineKind dialect) {
    return confirmation_check(sql, dialect) == ConfirmationCheck::Hold;
}

} // namespace dbc
