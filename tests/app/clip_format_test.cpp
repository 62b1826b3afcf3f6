// The clipboard's texts for a block of cells, format by format: what a spreadsheet paste, a CSV
// reader, a JSON parser, a SQL server or a Markdown renderer would read back.

#include "app/clip_format.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace dbc {
namespace {

// Builds a CellBlock over a vector of rows and checks clip_text's output for each format, header
// choice and insert target against the exact text that format's reader expects. block_of copies
// the column names and kinds and sets row_count from the vector. Cell lookup goes through a
// callback that returns nullopt for a column the row does not have. Each case names its rows by
// pointer, and nullptr means no rows at all.
CellBlock block_of(std::vector<std::string> columns, std::vector<Row> const& rows,
                   std::vector<ColumnKind> kinds = {}) {
    CellBlock block;
    block.columns = std::move(columns);
    block.kinds = std::move(kinds);
    block.row_count = rows.size();
    // The callback holds a reference to rows, so the block is valid only while that vector lives.
    // When c is past the row's end it returns nullopt, and the ragged rows rely on this: one cell
    // under two columns becomes "7\t".
    block.cell = [&rows](std::size_t r, std::size_t c) -> std::optional<Cell> {
        return c < rows[r].size() ? std::optional<Cell>(rows[r][c]) : std::nullopt;
    };
    return block;
}

// The same row sets are copied in several formats, so one value's treatment can be compared across
// readers.
TEST(ClipText, EachFormatWritesTheCellsSoTheirReaderGetsThemBack) {
    std::vector<Row> const plain{{std::int64_t{1}, std::string("ann")},
                                 {std::int64_t{2}, CellNull{}}};
    std::vector<Row> const awkward{
        {std::string("a\tb"), std::string("line 1\nline 2")},
        {std::string("say \"hi\""), std::string("")},
        {std::string("\"quoted start"), std::string("crlf\r\nend")},
    };
    // A binary cell of 12 bytes appears as «12 bytes» in tabs and Markdown and as NULL with a "not
    // copied" comment in SQL; the quote and backslash in the text test the escaping.
    std::vector<Row> const mixed{{1.5, CellBytes{12}, std::string("it's \\ |x|")}};
    std::vector<Row> const special{{std::numeric_limits<double>::quiet_NaN(), std::string("\x01")}};
    // One cell per row; put under two column names, it yields a missing second cell.
    std::vector<Row> const ragged{{std::int64_t{7}}};
    std::vector<Row> const markup{{std::string("<br> & <b>")}};
    struct Case {
        char const* name;
        std::vector<std::string> columns;
        // nullptr stands for a block with no rows; the loop below swaps in an empty vector.
        std::vector<Row> const* rows;
        ClipFormat format;
        ClipHeader header;
        std::string expected;
        // A table name that is already quoted, plus the quote style for the columns; only
        // SqlInsert reads it. Backtick style doubles backslashes in strings, and DoubleQuote
        // leaves them as they are.
        ClipInsertTarget target = {};
        // Column kinds for Markdown alignment: a Number column gets "---:", and a column without a
        // kind gets "---".
        std::vector<ColumnKind> kinds = {};
    };
    Case const cases[] = {
        {"tabs: a rectangle, NULL as an empty field, no line feed after the last row",
         {"id", "name"},
         &plain,
         ClipFormat::Tabs,
         ClipHeader::Without,
         "1\tann\n2\t"},
        {"tabs with the header row",
         {"id", "name"},
         &plain,
         ClipFormat::Tabs,
         ClipHeader::With,
         "id\tname\n1\tann\n2\t"},
        {"tabs: a tab, a line break or a quote inside a value is quoted as spreadsheets read it",
         {"a", "b"},
         &awkward,
         ClipFormat::Tabs,
         ClipHeader::Without,
         "\"a\tb\"\t\"line 1\nline 2\"\n\"say \"\"hi\"\"\"\t\n\"\"\"quoted "
         "start\"\t\"crlf\r\nend\""},
        {"tabs: a header name with a tab is quoted too",
         {"x\ty"},
         &ragged,
         ClipFormat::Tabs,
         ClipHeader::With,
         "\"x\ty\"\n7"},
        {"tabs: a cell the row lacks is empty",
         {"a", "b"},
         &ragged,
         ClipFormat::Tabs,
         ClipHeader::Without,
         "7\t"},
        {"tabs: binary reads its size, a real its digits",
         {"r", "b", "t"},
         &mixed,
         ClipFormat::Tabs,
         ClipHeader::Without,
         "1.5\t«12 bytes»\tit's \\ |x|"},
        {"csv: every field quoted, NULL unquoted and empty",
         {"id", "name"},
         &plain,
         ClipFormat::Csv,
         ClipHeader::With,
         "\"id\",\"name\"\n\"1\",\"ann\"\n\"2\",\n"},
        {"csv without the header, line breaks kept inside quotes",
         {"a", "b"},
         &awkward,
         ClipFormat::Csv,
         ClipHeader::Without,
         "\"a\tb\",\"line 1\nline 2\"\n\"say \"\"hi\"\"\",\"\"\n\"\"\"quoted start\","
         "\"crlf\r\nend\"\n"},
        {"json: numbers as numbers, NULL as null, whatever the header choice",
         {"id", "name"},
         &plain,
         ClipFormat::Json,
         ClipHeader::Without,
         "[\n  {\"id\": 1, \"name\": \"ann\"},\n  {\"id\": 2, \"name\": null}\n]\n"},
        {"json: escapes, and NaN as text",
         {"n", "c"},
         &special,
         ClipFormat::Json,
         ClipHeader::Without,
         "[\n  {\"n\": \"NaN\", \"c\": \"\\u0001\"}\n]\n"},
        {"json: tab and line break escaped",
         {"a", "b"},
         &awkward,
         ClipFormat::Json,
         ClipHeader::Without,
         "[\n  {\"a\": \"a\\tb\", \"b\": \"line 1\\nline 2\"},\n"
         "  {\"a\": \"say \\\"hi\\\"\", \"b\": \"\"},\n"
         "  {\"a\": \"\\\"quoted start\", \"b\": \"crlf\\r\\nend\"}\n]\n"},
        {"json: no rows is an empty array",
         {"a"},
         nullptr,
         ClipFormat::Json,
         ClipHeader::With,
         "[]\n"},
        {"sql: one INSERT per row, quotes doubled, NULL",
         {"id", "name"},
         &plain,
         ClipFormat::SqlInsert,
         ClipHeader::Without,
         "INSERT INTO \"public\".\"people\" (\"id\", \"name\") VALUES (1, 'ann');\n"
         "INSERT INTO \"public\".\"people\" (\"id\", \"name\") VALUES (2, NULL);\n",
         {"\"public\".\"people\"", QuoteStyle::DoubleQuote}},
        {"sql for MySQL: backticks, backslashes doubled, binary not copied",
         {"r", "b", "t"},
         &mixed,
         ClipFormat::SqlInsert,
         ClipHeader::Without,
         "INSERT INTO `t` (`r`, `b`, `t`) VALUES (1.5, NULL /* 12 bytes not copied */, "
         "'it''s \\\\ |x|');\n",
         {"`t`", QuoteStyle::Backtick}},
        {"sql for PostgreSQL keeps a backslash as it is",
         {"r", "b", "t"},
         &mixed,
         ClipFormat::SqlInsert,
         ClipHeader::Without,
         "INSERT INTO \"t\" (\"r\", \"b\", \"t\") VALUES (1.5, NULL /* 12 bytes not copied */, "
         "'it''s \\ |x|');\n",
         {"\"t\"", QuoteStyle::DoubleQuote}},
        {"markdown: header, separator, NULL spelled out",
         {"id", "name"},
         &plain,
         ClipFormat::Markdown,
         ClipHeader::Without,
         "| id | name |\n| ---: | --- |\n| 1 | ann |\n| 2 | NULL |\n",
         {},
         {ColumnKind::Number, ColumnKind::Text}},
        {"markdown: pipes and backslashes escaped, line breaks as <br>, markup kept as text",
         {"a", "b"},
         &awkward,
         ClipFormat::Markdown,
         ClipHeader::Without,
         "| a | b |\n| --- | --- |\n| a b | line 1<br>line 2 |\n| say \"hi\" |  |\n"
         "| \"quoted start | crlf<br>end |\n"},
        {"markdown: binary and text with pipes",
         {"r", "b", "t"},
         &mixed,
         ClipFormat::Markdown,
         ClipHeader::Without,
         "| r | b | t |\n| --- | --- | --- |\n| 1.5 | «12 bytes» | it's \\\\ \\|x\\| |\n"},
        {"markdown: a value's own markup stays text, unlike the line breaks",
         {"m"},
         &markup,
         ClipFormat::Markdown,
         ClipHeader::Without,
         "| m |\n| --- |\n| &lt;br> &amp; &lt;b> |\n"},
        {"column names",
         {"id", "name"},
         &plain,
         ClipFormat::ColumnNames,
         ClipHeader::Without,
         "id, name"},
    };
    // The expected strings are compared exactly, trailing line feeds included: tabs and column
    // names end without one, while CSV, JSON, SQL and Markdown end each line with one.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Static so that the reference block_of captures for the no-rows case still names a living
        // vector.
        static std::vector<Row> const none;
        CellBlock const block = block_of(c.columns, c.rows ? *c.rows : none, c.kinds);
        EXPECT_EQ(clip_text(block, c.format, c.header, c.target), c.expected);
    }
}

} // namespace
} // namespace dbc
