// The CSV export format.

#include "engines/csv.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace dbc {
namespace {

TEST(CsvField, QuotesEveryFieldAndGuardsFormulas) {
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    };
    Case const cases[] = {
        {"plain", "abc", "\"abc\""},
        {"empty", "", "\"\""},
        {"double quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"equals sign", "=SUM(A1)", "\"'=SUM(A1)\""},
        {"plus", "+1", "\"'+1\""},
        {"minus", "-5", "\"'-5\""},
        {"at sign", "@cmd", "\"'@cmd\""},
        {"after leading white space", "  \t=1", "\"'  \t=1\""},
        {"after control characters", "\r\n=1", "\"'\r\n=1\""},
        {"after a no-break space", "\u00A0=1", "\"'\u00A0=1\""},
        {"not at the start", "a=1", "\"a=1\""},
        {"guard and quote together", "=\"x\"", "\"'=\"\"x\"\"\""},
        {"comma and newline kept inside", "a,b\nc", "\"a,b\nc\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csv_field(c.text), c.expected);
    }
}

TEST(WriteCsv, WritesHeaderAndRowsInStoredOrder) {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"id", "name", "price", "data", "note"};
    result.rows = {
        {std::int64_t{2}, std::string("b\"x"), 1.0, CellBytes{3}, CellNull{}},
        {std::int64_t{-1}, std::string("=a"), 2.5, CellBytes{0}, std::string("")},
    };
    std::ostringstream out;
    EXPECT_EQ(write_csv(out, result), 2u);
    EXPECT_EQ(out.str(), "\"id\",\"name\",\"price\",\"data\",\"note\"\n"
                         "\"2\",\"b\"\"x\",\"1.0\",\"«3 bytes»\",\"NULL\"\n"
                         "\"'-1\",\"'=a\",\"2.5\",\"«0 bytes»\",\"\"\n");
}

TEST(WriteCsv, ZeroRowsGiveTheHeaderOnly) {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"a"};
    std::ostringstream out;
    EXPECT_EQ(write_csv(out, result), 0u);
    EXPECT_EQ(out.str(), "\"a\"\n");
}

} // namespace
} // namespace dbc
