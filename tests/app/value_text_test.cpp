// The cell viewer's text for each kind of value: JSON pretty-printed only when it is JSON.

#include "app/value_text.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

TEST(FullValueText, JsonIsPrettyPrintedAndEverythingElseReadsAsItIs) {
    struct Case {
        char const* name;
        Cell cell;
        std::string text;
        std::string summary;
    };
    // Summaries count characters as given, before pretty-printing, with leading white space
    // included: the object is 23 and the array is 2 + 8 = 10. The é counts as one character,
    // giving 2,001. Only objects and arrays count as JSON, so 42 stays text. A binary cell is
    // given by size alone, and NULL, integer and real summaries are just the kind.
    Case const cases[] = {
        {"an object, members in their order", std::string(R"({"b":1,"a":[true,null]})"),
         "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ]\n}", "JSON · 23 characters"},
        {"an array after white space", std::string("  [1, \"x\"]"), "[\n  1,\n  \"x\"\n]",
         "JSON · 10 characters"},
        {"broken JSON stays as typed", std::string("{\"a\": 1"), "{\"a\": 1",
         "text · 7 characters"},
        {"a bare JSON scalar is plain text", std::string("42"), "42", "text · 2 characters"},
        {"long text whole, characters counted", std::string(2000, 'x') + "é",
         std::string(2000, 'x') + "é", "text · 2,001 characters"},
        {"line breaks kept", std::string("one\ntwo"), "one\ntwo", "text · 7 characters"},
        {"binary: its size", CellBytes{4096},
         "Binary value of 4,096 bytes. Only its size is kept with the result.",
         "binary · 4,096 bytes"},
        {"NULL", CellNull{}, "NULL", "NULL"},
        {"integer", std::int64_t{-7}, "-7", "integer"},
        {"real", 2.5, "2.5", "real"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions take the same cell, so text and summary are checked as a pair for each
        // case.
        EXPECT_EQ(full_value_text(c.cell), c.text);
        EXPECT_EQ(value_summary(c.cell), c.summary);
    }
}

} // namespace
} // namespace dbc
