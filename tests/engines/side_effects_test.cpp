// The text rule that decides whether a statement may be stopped on the server once its result
// is full: a wrong "yes" loses writes, a wrong "no" only costs reading the rest.

#include "engines/side_effects.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// One statement text with the expected result of cannot_have_side_effects for PostgreSQL and for
// MySQL. The two flags differ wherever the dialects read the same bytes differently.
struct Case {
    char const* name;
    char const* sql;
    bool postgres;
    bool mysql;
};

// The cases fall into three groups: texts both dialects accept, texts both reject, and
// dialect-specific texts. Any visible call gives false, even count(*), CAST or a call split from
// its parenthesis by spaces or a comment. Locking clauses, INTO, EXPLAIN ANALYZE, SHOW and a
// second statement also give false. Text the lexer cannot close, such as an open literal or
// comment, gives false, and so does text holding no statement at all.
TEST(CannotHaveSideEffects, ByTheStatementTextAlone) {
    // Only code counts. A call inside a string literal, a comment or a dollar quote is ignored,
    // but only in the dialects that read that text as a literal or comment.
    Case const cases[] = {
        {"plain select", "SELECT * FROM t", true, true},
        {"comments and parentheses first", "  -- note\n/* x */ (select a, b from t)", true, true},
        {"values", "VALUES (1), (2)", true, true},
        {"table", "TABLE t", true, true},
        {"common table expression", "WITH x AS (SELECT 1) SELECT * FROM x", true, true},
        {"in list, exists, subquery",
         "SELECT a FROM t WHERE a IN (1, 2) AND EXISTS (SELECT 1 FROM u) AND b = ANY (SELECT c "
         "FROM v)",
         true, true},
        {"join with a subquery and on", "SELECT * FROM t JOIN (SELECT 1 AS x) s ON (s.x = t.a)",
         true, true},
        {"arithmetic in parentheses", "SELECT 1 / (a - 1500) FROM t", true, true},
        {"type modifier after ::", "SELECT a::numeric(10, 2) FROM t", true, true},
        {"alias column list", "SELECT * FROM (VALUES (1)) AS v(x)", true, true},
        {"call in a literal", "SELECT 'f(x)' FROM t", true, true},
        {"call in a comment", "SELECT a /* f(x) */ FROM t -- g(y)", true, true},
        {"trailing semicolon", "SELECT 1;  ", true, true},

        {"function call", "SELECT note(g) FROM t", false, false},
        {"aggregate", "SELECT count(*) FROM t", false, false},
        {"call with space before the parenthesis", "SELECT f  (1)", false, false},
        {"call after a comment", "SELECT f/* x */(1)", false, false},
        {"qualified call", "SELECT pg_catalog.now()", false, false},
        {"quoted name called", "SELECT \"f\"(1)", false, false},
        {"set-returning function", "SELECT g FROM generate_series(1, 10) g", false, false},
        {"cast is a call", "SELECT CAST(a AS int) FROM t", false, false},
        {"nextval", "SELECT nextval('s')", false, false},
        {"next value for", "SELECT NEXT VALUE FOR s", false, false},
        {"writing common table expression", "WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x",
         false, false},
        {"insert returning", "INSERT INTO t VALUES (1) RETURNING *", false, false},
        {"for update", "SELECT * FROM t FOR UPDATE", false, false},
        {"for share", "SELECT * FROM t FOR SHARE", false, false},
        {"lock in share mode", "SELECT * FROM t LOCK IN SHARE MODE", false, false},
        {"select into", "SELECT * INTO copy FROM t", false, false},
        {"explain analyze runs the statement", "EXPLAIN ANALYZE SELECT 1", false, false},
        {"show", "SHOW ALL", false, false},
        {"a second statement", "SELECT 1; UPDATE t SET a = 1", false, false},
        {"backslash in a literal", "SELECT 'a\\', f() FROM t", false, false},
        {"unterminated literal", "SELECT 'abc", false, false},
        {"unterminated comment", "SELECT 1 /* x", false, false},
        {"nothing", "  -- only a comment", false, false},

        {"postgres: dollar-quoted literal", "SELECT $q$ f(x) $q$ FROM t", true, false},
        {"postgres: nested comments", "SELECT a /* /* f(x) */ g(y) */ FROM t", true, false},
        {"mysql: assignment", "SELECT @a := 1", true, false},
        {"mysql: executable comment", "SELECT 1 /*! , SLEEP(1) */", true, false},
        {"mysql: hash comment", "SELECT a FROM t # f(x)", false, true},
        {"mysql: backquoted name called", "SELECT `f`(1)", true, false},
    };
    // Each case is run under both engines, so a dialect-specific case shows which engine's answer
    // moved.
    for (auto const& c : cases) {
        // SCOPED_TRACE puts the case name on every failure inside the loop. The streamed sql text
        // after each EXPECT does the same for the statement itself.
        SCOPED_TRACE(c.name);
        // Example: "SELECT $q$ f(x) $q$ FROM t" is true here because PostgreSQL reads $q$ … $q$ as
        // one literal. MySQL gives false for the same text, because it sees the call f(x) as code.
        EXPECT_EQ(cannot_have_side_effects(c.sql, EngineKind::Postgres), c.postgres) << c.sql;
        // Example: "SELECT a FROM t # f(x)" is true only here, because only MySQL reads # as a
        // comment. PostgreSQL gives false for the same text, because it treats f(x) as a call.
        EXPECT_EQ(cannot_have_side_effects(c.sql, EngineKind::Mysql), c.mysql) << c.sql;
    }
}

} // namespace
} // namespace dbc
