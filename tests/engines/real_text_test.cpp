// The shortest text of floating-point values, laid out as PostgreSQL's output functions do.

#include "engines/real_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace dbc {
namespace {

// Checks shortest_real_text and widen_float against the texts psql prints for float8 and float4
// values. These cover where the plain and exponent forms switch, zeros, infinities, NaN and the
// extremes. A randomized run checks that every finite double's text reads back to the same bits,
// and another checks that widening never merges or reorders neighbouring floats.
TEST(ShortestRealText, DoublesAsPsqlPrintsThem) {
    // The texts are psql's for the same float8 values.
    struct Case {
        char const* name;
        double value;
        char const* text;
    };
    // The cases mark each switch of layout: doubles print plainly up to 123456789012345 and take
    // exponent form from 1e15, and going down, 0.0001 is plain while 1e-5 becomes 1e-05 with a
    // two-digit exponent.
    Case const cases[] = {
        {"tiny", 1e-10, "1e-10"},
        {"pi", 3.141592653589793, "3.141592653589793"},
        {"huge", 1e308, "1e+308"},
        {"integral", 3.0, "3"},
        {"negative zero", -0.0, "-0"},
        {"one tenth", 0.1, "0.1"},
        {"last plain exponent", 123456789012345.0, "123456789012345"},
        {"first exponent form above", 1e15, "1e+15"},
        {"mantissa with digits", -1.5e300, "-1.5e+300"},
        {"last plain exponent below", 0.0001, "0.0001"},
        {"first exponent form below", 1e-5, "1e-05"},
        {"fraction with integral part", 1234.5678, "1234.5678"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {"infinity", std::numeric_limits<double>::infinity(), "Infinity"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-Infinity"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortest_real_text(c.value), c.text);
    }
}

TEST(ShortestRealText, FloatsKeepTheirOwnDigits) {
    // The texts are psql's for the same float4 values.
    struct Case {
        char const* name;
        float value;
        char const* text;
        char const* widened;
    };
    // A float4 switches to exponent form sooner than a double: 1e6f prints as 1e+06 as a float but
    // 1000000 once widened. widened is the text of the double that widen_float yields, e.g. 0.1f
    // widens to a double that prints as 0.1.
    Case const cases[] = {
        {"one tenth", 0.1f, "0.1", "0.1"},
        {"a third", 1.0f / 3.0f, "0.33333334", "0.33333334"},
        {"exponent form from 1e6", 1e6f, "1e+06", "1000000"},
        {"seven digits", 1234567.0f, "1.234567e+06", "1234567"},
        {"largest", std::numeric_limits<float>::max(), "3.4028235e+38", "3.4028235e+38"},
        {"tiny", 1e-10f, "1e-10", "1e-10"},
        {"infinity", -std::numeric_limits<float>::infinity(), "-Infinity", "-Infinity"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortest_real_text(c.value), c.text);
        EXPECT_EQ(shortest_real_text(widen_float(c.value)), c.widened);
    }
    // A NaN float must stay NaN after widening.
    EXPECT_TRUE(std::isnan(widen_float(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ShortestRealText, EveryTextReadsBackToItsValue) {
    // The fixed seed makes every run test the same 200,000 bit patterns.
    std::mt19937_64 random(23);
    for (int i = 0; i < 200'000; ++i) {
        double const value = std::bit_cast<double>(random());
        // Infinities and NaNs have fixed texts, checked above, so only finite values go through
        // the round trip.
        if (!std::isfinite(value))
            continue;
        std::string const text = shortest_real_text(value);
        double back = 0;
        auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        // The whole text must parse, so no trailing characters are allowed.
        ASSERT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << text;
        // The comparison is by bits, so -0.0 against 0.0 and subnormals must also come back
        // exactly.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
    }
}

TEST(ShortestRealText, WideningKeepsTheOrderOfFloats) {
    std::mt19937 random(5);
    for (int i = 0; i < 100'000; ++i) {
        float const a = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        // b is the next float above a, so the assertion requires that widening keep neighbours
        // strictly ordered and distinct.
        float const b = std::nextafter(a, std::numeric_limits<float>::infinity());
        if (!std::isfinite(a) || !std::isfinite(b))
            continue;
        ASSERT_LT(widen_float(a), widen_float(b)) << a;
    }
}

} // namespace
} // namespace dbc
