// The export formats written from a held result: JSON, SQL INSERT statements and Markdown, each
// with values that try to break out of their place (quotes, NULL, line breaks, pipes,
// backslashes, unicode, numbers beyond 64 bits).

#include "app/export/export_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dbc {
namespace {

// Feeds hand-built one-row results through encode_result and compares the whole encoded text. A
// second test checks empty results and export_format_for's choice of format from a file path.
// one_row builds a result from column names, optional column kinds and a single row; an empty
// kinds list leaves the kinds unstated. Every case in the first test uses the same insert target,
// a table name holding a space and a double quote, so the SQL cases also show how that name is
// quoted.
QueryResult one_row(std::vector<std::string> columns, std::vector<ColumnKind> kinds, Row row) {
    QueryResult result;
    result.returns_rows = true;
    result.columns = std::move(columns);
    result.column_kinds = std::move(kinds);
    result.rows.push_back(std::move(row));
    return result;
}

// expected is the complete output, header and final newline included; in the SqlInsert cases
// dialect decides the identifier quoting and the string escaping.
struct FormatCase {
    char const* name;
    ExportFormat format;
    EngineKind dialect;
    QueryResult result;
    char const* expected;
};

TEST(ExportFormat, HostileValuesStayInTheirPlace) {
    // text builds a text cell, so a value such as 42 or -1.50 reaches the encoder as text, and its
    // column kind decides whether it is written bare or quoted.
    auto const text = [](char const* s) { return Cell(std::string(s)); };
    // One infinity serves two cases: negated, it becomes the text -Infinity in JSON, and in the
    // MySQL insert it is written as NULL.
    double const inf = std::numeric_limits<double>::infinity();
    FormatCase const cases[] = {
        {"json: quotes, backslash, control characters and unicode are escaped or kept",
         ExportFormat::Json, EngineKind::Sqlite,
         one_row({"a\"b", "t"}, {}, {text("say \"hi\"\\ \n\t\x01 ∑ 😀"), text("")}),
         "[\n{\"a\\\"b\":\"say \\\"hi\\\"\\\\ \\n\\t\\u0001 ∑ 😀\",\"t\":\"\"}\n]\n"},
        {"json: a byte that is not UTF-8 becomes U+FFFD, so the file stays JSON",
         ExportFormat::Json, EngineKind::Sqlite,
         one_row({"t"}, {},
                 {text("a\xff\xc3"
                       "b")}),
         "[\n{\"t\":\"a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b\"}\n]\n"},
        {"json: numbers as numbers, NULL as null, non-finite reals as texts", ExportFormat::Json,
         EngineKind::Postgres,
         one_row({"i", "r", "big", "nan", "null", "inf", "zerofill", "bytes"},
                 {ColumnKind::Number, ColumnKind::Number, ColumnKind::Number, ColumnKind::Number,
                  ColumnKind::Text, ColumnKind::Number, ColumnKind::Number, ColumnKind::Text},
                 {Cell(std::int64_t{-9223372036854775807 - 1}), Cell(2.5),
                  text("123456789012345678901234567890.5"), text("NaN"), Cell(CellNull{}),
                  Cell(-inf), text("00012"), Cell(CellBytes{3})}),
         "[\n{\"i\":-9223372036854775808,\"r\":2.5,\"big\":123456789012345678901234567890.5,"
         "\"nan\":\"NaN\",\"null\":null,\"inf\":\"-Infinity\",\"zerofill\":\"00012\","
         "\"bytes\":\"«3 bytes»\"}\n]\n"},
        {"json: a text of a text column that looks like a number stays a text", ExportFormat::Json,
         EngineKind::Sqlite, one_row({"v"}, {ColumnKind::Text}, {text("42")}),
         "[\n{\"v\":\"42\"}\n]\n"},
        {"sql sqlite: quotes doubled, backslash kept, identifiers quoted", ExportFormat::SqlInsert,
         EngineKind::Sqlite,
         one_row({"we\"ird", "n"}, {},
                 {text("O'Brien \\ 'x'); DROP TABLE t; --\nend"), Cell(CellNull{})}),
         "INSERT INTO \"my \"\"table\" (\"we\"\"ird\", \"n\") VALUES ('O''Brien \\ "
         "''x''); DROP TABLE t; --\nend', NULL);\n"},
        {"sql mysql: backticks, backslashes doubled, NUL escaped", ExportFormat::SqlInsert,
         EngineKind::Mysql,
         one_row({"a`b", "r"}, {}, {Cell(std::string("it's \\' \0z", 10)), Cell(inf)}),
         "INSERT INTO `my \"table` (`a``b`, `r`) VALUES ('it''s \\\\'' \\0z', NULL);\n"},
        {"sql postgres: numbers bare, numeric text bare, non-finite reals quoted",
         ExportFormat::SqlInsert, EngineKind::Postgres,
         one_row({"i", "d", "r", "nan"},
                 {ColumnKind::Number, ColumnKind::Number, ColumnKind::Number, ColumnKind::Number},
                 {Cell(std::int64_t{42}), text("-1.50"), Cell(std::nan("")), text("NaN")}),
         "INSERT INTO \"my \"\"table\" (\"i\", \"d\", \"r\", \"nan\") VALUES (42, -1.50, 'NaN', "
         "'NaN');\n"},
        {"markdown: pipes, backslashes, line breaks and markup cannot leave the cell",
         ExportFormat::Markdown, EngineKind::Sqlite,
         one_row({"a|b", "v", "n"}, {},
                 {text("x | y \\| z"), text("one\r\ntwo\n<b>&"), Cell(CellNull{})}),
         "| a\\|b | v | n |\n| --- | --- | --- |\n| x \\| y \\\\\\| z | one<br>two<br>&lt;b>&amp; "
         "| NULL |\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The table name my "table comes out as "my ""table" for SQLite and PostgreSQL, and as `my
        // "table` for MySQL, where the double quote needs no doubling.
        EXPECT_EQ(encode_result(c.result, c.format, InsertTarget{"my \"table", c.dialect}),
                  c.expected);
    }
}

TEST(ExportFormat, EmptyResultsAndTheFormatOfAPath) {
    QueryResult empty;
    empty.returns_rows = true;
    empty.columns = {"a", "b"};
    // With no rows, JSON is an empty array, CSV and Markdown still write their header lines, and
    // the SQL export writes nothing at all, as there is no row to insert.
    EXPECT_EQ(encode_result(empty, ExportFormat::Json), "[]\n");
    EXPECT_EQ(encode_result(empty, ExportFormat::Csv), "\"a\",\"b\"\n");
    EXPECT_EQ(encode_result(empty, ExportFormat::Markdown), "| a | b |\n| --- | --- |\n");
    EXPECT_EQ(encode_result(empty, ExportFormat::SqlInsert, {"t", EngineKind::Sqlite}), "");

    struct PathCase {
        char const* path;
        ExportFormat format;
    } const paths[] = {
        {"/tmp/out.csv", ExportFormat::Csv},      {"/tmp/out.JSON", ExportFormat::Json},
        {"out.sql", ExportFormat::SqlInsert},     {"out.md", ExportFormat::Markdown},
        {"out.markdown", ExportFormat::Markdown}, {"out", ExportFormat::Csv},
        {"out.json.txt", ExportFormat::Csv},
    };
    // Extensions match regardless of case (.JSON), only the last extension counts (out.json.txt is
    // CSV), and a path with no known extension falls back to CSV.
    for (auto const& p : paths) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(export_format_for(p.path), p.format);
    }
}

} // namespace
} // namespace dbc
