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
        {"plus before a formula", "+1+A1", "\"'+1+A1\""},
        {"minus before a formula", "-5-cmd|' /C calc'!A0", "\"'-5-cmd|' /C calc'!A0\""},
        {"a lone minus", "-", "\"'-\""},
        {"negative number is no formula", "-5", "\"-5\""},
        {"signed number is no formula", "+1", "\"+1\""},
        {"negative fraction with exponent", "-1.5e-3", "\"-1.5e-3\""},
        {"number with white space before it may hide a formula", " -5", "\"' -5\""},
        {"time text in a text column", "-838:59:59.000000", "\"'-838:59:59.000000\""},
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

TEST(CouldBeFormula, TrustsNumberAndTimeColumns) {
    struct Case {
        char const* name;
        std::string text;
        ColumnKind kind;
        bool guarded;
    };
    Case const cases[] = {
        {"server time", "-838:59:59.000000", ColumnKind::Temporal, false},
        {"server interval", "-1 days +02:00:00", ColumnKind::Temporal, false},
        {"server decimal", "-5.50", ColumnKind::Number, false},
        {"server numeric infinity", "-Infinity", ColumnKind::Number, false},
        {"same infinity as text", "-Infinity", ColumnKind::Text, true},
        {"formula in a text column", "@SUM(1)", ColumnKind::Text, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(could_be_formula(c.text, c.kind), c.guarded);
    }
}

TEST(WriteCsv, WritesHeaderAndRowsInStoredOrder) {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"id", "name", "price", "data", "note", "at"};
    result.column_kinds = {ColumnKind::Number, ColumnKind::Text, ColumnKind::Number,
                           ColumnKind::Text,   ColumnKind::Text, ColumnKind::Temporal};
    result.rows = {
        {std::int64_t{2}, std::string("b\"x"), 1.0, CellBytes{3}, CellNull{},
         std::string("-838:59:59")},
        {std::int64_t{-1}, std::string("=a"), -2.5, CellBytes{0}, std::string(""), CellNull{}},
        {CellNull{}, std::string("NULL"), -1e-10, CellNull{}, std::string("-5"), std::string("")},
    };
    std::ostringstream out;
    EXPECT_EQ(write_csv(out, result), 3u);
    EXPECT_EQ(out.str(), "\"id\",\"name\",\"price\",\"data\",\"note\",\"at\"\n"
                         "\"2\",\"b\"\"x\",\"1.0\",\"«3 bytes»\",,\"-838:59:59\"\n"
                         "\"-1\",\"'=a\",\"-2.5\",\"«0 bytes»\",\"\",\n"
                         ",\"NULL\",\"-1e-10\",,\"-5\",\"\"\n");
}

TEST(WriteCsv, ResultsWithoutColumnKindsReadEveryTextAsText) {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"t"};
    result.rows = {{std::string("-1:00")}, {std::int64_t{-1}}};
    std::ostringstream out;
    write_csv(out, result);
    EXPECT_EQ(out.str(), "\"t\"\n\"'-1:00\"\n\"-1\"\n");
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
