/*
 * Holds each SQL dialect's completion words: keywords, function names and the words it refuses as
 * bare names. Every dialect list is a compile-time concatenation of a shared list and that
 * dialect's own list, made by `join`. `engine_keywords` and `engine_functions` pick the
 * concatenation for a dialect and hand it out as a span. `is_reserved_word` checks the shared
 * reserved list first, then the dialect's. Everything lives in namespace-scope constexpr arrays,
 * so the spans returned stay valid for the whole run.
 */
#include "app/complete/completion_words.hpp"

#include "engines/sql_lexer.hpp"

#include <algorithm>
#include <array>

namespace dbc::complete {

namespace {

// Keywords, upper case, some of several words ("GROUP BY", "INSERT INTO") so one accepted item
// inserts the whole phrase. The stated size must equal the count of entries: with fewer
// initializers the rest would be empty string_views, not a compile error.
constexpr std::array<std::string_view, 74> k_common_keywords{
    "SELECT",     "FROM",        "WHERE",        "AND",         "OR",           "NOT",
    "NULL",       "IS",          "IN",           "EXISTS",      "BETWEEN",      "LIKE",
    "AS",         "ON",          "JOIN",         "INNER",       "LEFT",         "RIGHT",
    "FULL",       "OUTER",       "CROSS",        "USING",       "GROUP BY",     "ORDER BY",
    "HAVING",     "LIMIT",       "OFFSET",       "DISTINCT",    "UNION",        "UNION ALL",
    "INTERSECT",  "EXCEPT",      "CASE",         "WHEN",        "THEN",         "ELSE",
    "END",        "ASC",         "DESC",         "INSERT INTO", "VALUES",       "UPDATE",
    "SET",        "DELETE FROM", "CREATE TABLE", "CREATE VIEW", "CREATE INDEX", "ALTER TABLE",
    "DROP TABLE", "DROP VIEW",   "PRIMARY KEY",  "FOREIGN KEY", "REFERENCES",   "DEFAULT",
    "UNIQUE",     "CHECK",       "CONSTRAINT",   "WITH",        "RECURSIVE",    "BEGIN",
    "COMMIT",     "ROLLBACK",    "TRUE",         "FALSE",       "ALL",          "ANY",
    "CAST",       "COLLATE",     "RETURNING",    "INDEX",       "TABLE",        "VIEW",
    "EXPLAIN",    "ESCAPE"};

// SQLite's additions, placed after the shared keywords by `join`; "ON CONFLICT" and "DO NOTHING"
// also appear in the PostgreSQL list, since each dialect's list is joined on its own.
constexpr std::array<std::string_view, 18> k_sqlite_keywords{"PRAGMA",
                                                             "VACUUM",
                                                             "ATTACH DATABASE",
                                                             "DETACH DATABASE",
                                                             "GLOB",
                                                             "REGEXP",
                                                             "INSERT OR REPLACE",
                                                             "INSERT OR IGNORE",
                                                             "ON CONFLICT",
                                                             "DO NOTHING",
                                                             "WITHOUT ROWID",
                                                             "AUTOINCREMENT",
                                                             "EXPLAIN QUERY PLAN",
                                                             "TEMPORARY",
                                                             "TRIGGER",
                                                             "ANALYZE",
                                                             "REINDEX",
                                                             "STRICT"};

// PostgreSQL's additions; "ANALYZE" and "VACUUM" are repeated here because the SQLite list is
// never joined into this one.
constexpr std::array<std::string_view, 22> k_postgres_keywords{
    "ILIKE",     "SIMILAR TO",      "LATERAL",    "ONLY",      "FETCH FIRST",
    "ROWS ONLY", "ON CONFLICT",     "DO NOTHING", "DO UPDATE", "MATERIALIZED VIEW",
    "SCHEMA",    "SEARCH_PATH",     "SEQUENCE",   "EXTENSION", "ANALYZE",
    "VACUUM",    "TRUNCATE",        "FILTER",     "OVER",      "PARTITION BY",
    "WINDOW",    "IS DISTINCT FROM"};

// MySQL's additions, including the operator word "DIV", which is also in MySQL's reserved list.
constexpr std::array<std::string_view, 18> k_mysql_keywords{"SHOW TABLES",
                                                            "SHOW DATABASES",
                                                            "SHOW COLUMNS",
                                                            "DESCRIBE",
                                                            "USE",
                                                            "REPLACE INTO",
                                                            "ON DUPLICATE KEY UPDATE",
                                                            "STRAIGHT_JOIN",
                                                            "REGEXP",
                                                            "RLIKE",
                                                            "AUTO_INCREMENT",
                                                            "ENGINE",
                                                            "TRUNCATE",
                                                            "PARTITION BY",
                                                            "OVER",
                                                            "WINDOW",
                                                            "DATABASE",
                                                            "DIV"};

// Function names are lower case, keywords upper case; "cast" is here as well as "CAST" among the
// keywords, so an expression place can offer it from both lists.
constexpr std::array<std::string_view, 21> k_common_functions{
    "count", "sum",     "avg",    "min",        "max",    "coalesce",   "nullif",
    "abs",   "round",   "lower",  "upper",      "length", "trim",       "ltrim",
    "rtrim", "replace", "substr", "row_number", "rank",   "dense_rank", "cast"};

constexpr std::array<std::string_view, 16> k_sqlite_functions{
    "ifnull", "instr",    "printf",    "format",   "typeof", "total", "group_concat", "date",
    "time",   "datetime", "julianday", "strftime", "random", "hex",   "json_extract", "iif"};

constexpr std::array<std::string_view, 24> k_postgres_functions{"now",
                                                                "current_date",
                                                                "current_timestamp",
                                                                "date_trunc",
                                                                "extract",
                                                                "age",
                                                                "to_char",
                                                                "to_date",
                                                                "to_timestamp",
                                                                "string_agg",
                                                                "array_agg",
                                                                "json_agg",
                                                                "jsonb_build_object",
                                                                "generate_series",
                                                                "greatest",
                                                                "least",
                                                                "concat",
                                                                "position",
                                                                "split_part",
                                                                "regexp_replace",
                                                                "left",
                                                                "right",
                                                                "random",
                                                                "unnest"};

constexpr std::array<std::string_view, 20> k_mysql_functions{
    "now",          "curdate",  "curtime",        "date_format",
    "date_add",     "date_sub", "datediff",       "ifnull",
    "if",           "concat",   "concat_ws",      "group_concat",
    "json_extract", "greatest", "least",          "substring_index",
    "locate",       "rand",     "unix_timestamp", "from_unixtime"};

// Concatenates any number of arrays in argument order into one array whose size is the sum of
// theirs.
template <std::size_t... N> constexpr auto join(std::array<std::string_view, N> const&... parts) {
    // For join(k_common_keywords, k_sqlite_keywords), (N + ...) is 74 + 18 = 92.
    std::array<std::string_view, (N + ...)> out{};
    std::size_t at = 0;
    ((std::ranges::copy(parts, out.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return out;
}

// The shared keywords come first in every joined list, then the dialect's.
constexpr auto k_sqlite_all_keywords = join(k_common_keywords, k_sqlite_keywords);
constexpr auto k_postgres_all_keywords = join(k_common_keywords, k_postgres_keywords);
constexpr auto k_mysql_all_keywords = join(k_common_keywords, k_mysql_keywords);
constexpr auto k_sqlite_all_functions = join(k_common_functions, k_sqlite_functions);
constexpr auto k_postgres_all_functions = join(k_common_functions, k_postgres_functions);
constexpr auto k_mysql_all_functions = join(k_common_functions, k_mysql_functions);

// Words each engine refuses as a bare name (the ones a catalog's names meet in practice).
constexpr std::array<std::string_view, 50> k_reserved{
    "ALL",     "ALTER",     "AND",      "ANY",    "AS",         "ASC",        "BETWEEN", "BY",
    "CASE",    "CHECK",     "COLLATE",  "COLUMN", "CONSTRAINT", "CREATE",     "CROSS",   "DEFAULT",
    "DELETE",  "DESC",      "DISTINCT", "DROP",   "ELSE",       "END",        "EXCEPT",  "EXISTS",
    "FOREIGN", "FROM",      "FULL",     "GROUP",  "HAVING",     "IN",         "INDEX",   "INNER",
    "INSERT",  "INTERSECT", "INTO",     "IS",     "JOIN",       "LEFT",       "LIMIT",   "NOT",
    "NULL",    "ON",        "OR",       "ORDER",  "PRIMARY",    "REFERENCES", "SELECT",  "TABLE",
    "UNION",   "WHERE"};

// Only consulted for PostgreSQL, and only after the shared list has missed.
constexpr std::array<std::string_view, 6> k_postgres_reserved{"USER",  "ANALYSE", "ANALYZE",
                                                              "ARRAY", "WINDOW",  "OFFSET"};
// Only consulted for MySQL; SQLite has no list of its own and relies on the shared one.
constexpr std::array<std::string_view, 4> k_mysql_reserved{"KEY", "KEYS", "RANGE", "DIV"};

} // namespace

// Returns the shared keywords followed by the dialect's, as a view over a static array.
std::span<std::string_view const> engine_keywords(EngineKind dialect) {
    switch (dialect) {
    case EngineKind::Sqlite:
        return k_sqlite_all_keywords;
    case EngineKind::Postgres:
        return k_postgres_all_keywords;
    case EngineKind::Mysql:
        return k_mysql_all_keywords;
    }
    // Reached only for an EngineKind value outside the three cases: an empty span, so no keyword
    // is offered.
    return {};
}

// Same choice as `engine_keywords`, over the function lists; an unknown dialect also gets an empty
// span.
std::span<std::string_view const> engine_functions(EngineKind dialect) {
    switch (dialect) {
    case EngineKind::Sqlite:
        return k_sqlite_all_functions;
    case EngineKind::Postgres:
        return k_postgres_all_functions;
    case EngineKind::Mysql:
        return k_mysql_all_functions;
    }
    return {};
}

// Matches one word against the reserved lists, each comparison made by `word_is`. Example: "key"
// is not in the shared list; for MySQL it is found in k_mysql_reserved and gives true, while for
// PostgreSQL and SQLite it gives false.
bool is_reserved_word(std::string_view word, EngineKind dialect) {
    // Captures `word` by reference so the same test runs over arrays of any size.
    auto const in = [&](auto const& list) {
        return std::ranges::any_of(list, [&](std::string_view k) { return word_is(word, k); });
    };
    if (in(k_reserved))
        return true;
    if (dialect == EngineKind::Postgres)
        return in(k_postgres_reserved);
    if (dialect == EngineKind::Mysql)
        return in(k_mysql_reserved);
    return false;
}

} // namespace dbc::complete
