// Values in a real SQLite file next to what sqlite3 prints for them: where the two differ, the
// table says how and why.

#include "sqlite_support.hpp"
#include "support/peer_client.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// Each case prints a value through cell_display_text and, except for blobs, runs the same SQL
// through the sqlite3 command-line program on the same file. peer holds sqlite3's text only where
// it differs; nullptr means both agree.
TEST(SqliteValues, PrintNextToSqlite3) {
    test::TempDir dir;
    std::string const path = (dir.path() / "values.db").string();
    sqlite::Connection db = test::open_sqlite(path);
    test::run(db, "CREATE TABLE v (id INTEGER PRIMARY KEY, r REAL, t TEXT, b BLOB)");
    // 9e999 and -9e999 overflow to infinity and minus infinity. Row 3 holds empty text and an
    // empty blob, and row 4 leaves t and b NULL.
    test::run(db, "INSERT INTO v VALUES (1, 1e-10, '-5', x'00ff'), (2, 3.0, 'a' || char(9) || "
                  "'b', NULL), (3, 9e999, '', x''), (4, -9e999, NULL, NULL)");
    struct Case {
        char const* name;
        char const* sql;
        char const* ours;
        // What sqlite3 prints when it differs from ours.
        char const* peer;
    };
    Case const cases[] = {
        {"tiny real: psql's exponent form", "SELECT r FROM v WHERE id = 1", "1e-10", "1.0e-10"},
        {"whole real keeps a decimal", "SELECT r FROM v WHERE id = 2", "3.0", nullptr},
        {"infinity", "SELECT r FROM v WHERE id = 3", "Infinity", "Inf"},
        {"minus infinity", "SELECT r FROM v WHERE id = 4", "-Infinity", "-Inf"},
        {"every digit of pi; sqlite3 stops at 15", "SELECT pi()", "3.141592653589793",
         "3.14159265358979"},
        {"huge", "SELECT 1e308", "1e+308", "1.0e+308"},
        {"a third", "SELECT 1.0 / 3", "0.3333333333333333", "0.333333333333333"},
        {"plain fraction", "SELECT 2.5", "2.5", nullptr},
        {"largest plain", "SELECT 123456789012345.0", "123456789012345.0", nullptr},
        {"text that looks like a number", "SELECT t FROM v WHERE id = 1", "-5", nullptr},
        {"tab kept in the value", "SELECT t FROM v WHERE id = 2", "a\tb", nullptr},
        {"empty text", "SELECT t FROM v WHERE id = 3", "", nullptr},
        {"null", "SELECT t FROM v WHERE id = 4", "NULL", ""},
        {"blob as its length", "SELECT b FROM v WHERE id = 1", "«2 bytes»", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QueryResult const result = test::run(db, c.sql);
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(cell_display_text(result.rows[0][0]), c.ours);
        if (std::string_view(c.ours).starts_with("«"))
            continue; // sqlite3 writes a blob's raw bytes
        // For "null", peer is the empty string rather than nullptr, so sqlite3's empty output is
        // expected instead of our "NULL".
        EXPECT_EQ(test::peer_output({"sqlite3", path, c.sql}),
                  std::string(c.peer ? c.peer : c.ours));
    }
}

} // namespace
} // namespace dbc
