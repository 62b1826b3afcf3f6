// Display texts, type classes, the text cap and the UTF-8 helpers.

#include "engines/catalog.hpp"
#include "engines/engine.hpp"
#include "engines/result.hpp"
#include "engines/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dbc {
namespace {

// Table-driven checks of the record helpers. They cover cell_display_text and cell_weight for
// every kind of cell, type_class_of on declared type names, the engine names and connection
// subtitles, and cap_text with MaxCellText. They also cover utf8_lossy on invalid bytes and its
// prefix form, and trim_space. Each case pins an exact expected output, including cut points
// worked out in bytes.
TEST(CellDisplayText, FollowsTheDisplayRules) {
    struct Case {
        char const* name;
        Cell cell;
        std::string text;
        std::uint64_t weight;
    };
    // A real that is integral gets .0 unless it prints in exponent form, e.g. 1e15. The weight is
    // 8 for numbers, the text's byte count for text ("héllo" is 6 bytes, since é takes two), and 0
    // for NULL and bytes.
    Case const cases[] = {
        {"null", CellNull{}, "NULL", 0},
        {"negative integer", std::int64_t{-42}, "-42", 8},
        {"integral real keeps one decimal", 7.0, "7.0", 8},
        {"negative zero", -0.0, "-0.0", 8},
        {"integral real 120", 120.0, "120.0", 8},
        {"fraction", 2.5, "2.5", 8},
        {"tiny real keeps its digits", 1e-10, "1e-10", 8},
        {"largest plain integral real", 123456789012345.0, "123456789012345.0", 8},
        {"1e15 in exponent form, no decimal added", 1e15, "1e+15", 8},
        {"huge real is short", 1e308, "1e+308", 8},
        {"every digit that reads back", 1.0 / 3.0, "0.3333333333333333", 8},
        {"nan", std::numeric_limits<double>::quiet_NaN(), "NaN", 8},
        {"infinity", std::numeric_limits<double>::infinity(), "Infinity", 8},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-Infinity", 8},
        {"text", std::string("héllo"), "héllo", 6},
        {"bytes show only their length", CellBytes{16}, "«16 bytes»", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell_display_text(c.cell), c.text);
        EXPECT_EQ(cell_weight(c.cell), c.weight);
    }
}

TEST(TypeClass, DerivesFromTheDeclaredType) {
    struct Case {
        char const* type;
        TypeClass expected;
    };
    // Matching ignores case (BOOLEAN, DATETIME). point and interval, whose names contain int, map
    // to Integer like tinyint(1), and an empty type name maps to Blob.
    Case const cases[] = {
        {"varchar(255)", TypeClass::Text},
        {"tinyint(1)", TypeClass::Integer},
        {"timestamp with time zone", TypeClass::Temporal},
        {"double precision", TypeClass::Real},
        {"numeric(10,2)", TypeClass::Decimal},
        {"jsonb", TypeClass::Other},
        {"", TypeClass::Blob},
        {"point", TypeClass::Integer},
        {"interval", TypeClass::Integer},
        {"BOOLEAN", TypeClass::Boolean},
        {"clob", TypeClass::Text},
        {"blob", TypeClass::Blob},
        {"float8", TypeClass::Real},
        {"DATETIME", TypeClass::Temporal},
        {"money", TypeClass::Decimal},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(type_class_of(c.type), c.expected);
    }
}

TEST(EngineRecords, NamesAndSubtitles) {
    EXPECT_EQ(engine_from_name("Postgres"), EngineKind::Postgres);
    // An empty name falls back to Postgres.
    EXPECT_EQ(engine_from_name(""), EngineKind::Postgres);
    EXPECT_EQ(engine_from_name("sqlite"), EngineKind::Sqlite);
    EXPECT_EQ(engine_from_name("mysql"), EngineKind::Mysql);

    ConnectionProfile sqlite = ConnectionProfile::create(EngineKind::Sqlite);
    // A fresh SQLite profile has no path; the path :memory: is shown as in-memory.
    EXPECT_EQ(connection_subtitle(sqlite), "no file");
    sqlite.file_path = ":memory:";
    EXPECT_EQ(connection_subtitle(sqlite), "in-memory");
    ConnectionProfile pg = ConnectionProfile::create(EngineKind::Postgres);
    pg.database = "analytics";
    // Only the database was set, so the host and port come from the profile create gives a
    // Postgres connection.
    EXPECT_EQ(connection_subtitle(pg), "localhost:5432/analytics");
}

TEST(CapText, CutsLongTextsAtACharacterBoundary) {
    // A text of exactly MaxCellText bytes is kept whole; one of 20,000 bytes is cut to MaxCellText
    // bytes and gets the suffix.
    EXPECT_EQ(cap_text(std::string(MaxCellText, 'a')), std::string(MaxCellText, 'a'));
    EXPECT_EQ(cap_text(std::string(20'000, 'a')), std::string(MaxCellText, 'a') + "… [truncated]");

    // "€" is three bytes: 16,384 falls inside the 5,462nd one, which is dropped whole.
    std::string euros;
    for (int i = 0; i < 7000; ++i)
        euros += "€";
    std::string expected;
    for (int i = 0; i < 5461; ++i)
        expected += "€";
    EXPECT_EQ(cap_text(euros), expected + "… [truncated]");
}

TEST(Utf8Lossy, ReplacesEachInvalidSubpart) {
    struct Case {
        char const* name;
        std::string bytes;
        std::string expected;
    };
    // r is what each invalid subpart becomes.
    std::string const r = "\xEF\xBF\xBD";
    // A valid but cut-off sequence is one subpart and gets one r. In an overlong or surrogate
    // sequence the first byte cannot be followed by the next, so each of its three bytes gets its
    // own r.
    Case const cases[] = {
        {"valid text is kept", "a€b😀", "a€b😀"},
        {"stray continuation byte", "a\x80z", "a" + r + "z"},
        {"truncated sequence at the end", "a\xC3", "a" + r},
        {"truncated four-byte sequence is one replacement", "\xF0\x9F\x98", r},
        {"overlong encoding", "\xE0\x80\x80", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"invalid lead byte", "\xFFok", r + "ok"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected);
    }
}

TEST(Utf8Lossy, DecodingOnlyAPrefixCapsLikeTheWholeText) {
    // Texts around the cap with multi-byte characters and invalid bytes at the cut.
    std::string const euro = "€";
    std::string const bad = "\xFF";
    // Each text places the cap just before, inside or just after a multi-byte character or an
    // invalid byte.
    std::vector<std::string> texts = {
        std::string(MaxCellText, 'a'),
        std::string(MaxCellText + 1, 'a'),
        std::string(MaxCellText - 1, 'a') + euro,
        std::string(MaxCellText - 2, 'a') + bad + bad + bad,
        std::string(MaxCellText - 1, 'a') + bad + std::string(100, 'z'),
        std::string(MaxCellText - 5, 'a') + euro + euro + euro,
    };
    std::string mixed;
    // Every seventh unit is an invalid byte, other multiples of three are a euro sign, and the
    // rest are 'b', so cuts land in many kinds of spot.
    for (int i = 0; i < 9000; ++i)
        mixed += (i % 7 == 0) ? bad : (i % 3 == 0 ? euro : std::string("b"));
    texts.push_back(mixed);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        // Decoding only a prefix of MaxCellText bytes must lead to the same capped text as
        // decoding everything first.
        EXPECT_EQ(cap_text(utf8_lossy(texts[i], MaxCellText)), cap_text(utf8_lossy(texts[i])));
    }
}

TEST(TrimSpace, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_space(" \t\n SELECT 1 \r\n"), "SELECT 1");
    // NO-BREAK SPACE, IDEOGRAPHIC SPACE and LINE SEPARATOR count as white space and are trimmed.
    EXPECT_EQ(trim_space("\u00A0\u3000SELECT 1\u2028"), "SELECT 1");
    EXPECT_EQ(trim_space("   "), "");
    // U+200B ZERO WIDTH SPACE is not white space.
    EXPECT_EQ(trim_space("\u200Bx"), "\u200Bx");
}

} // namespace
} // namespace dbc
