/*
 * Formats doubles and floats as their shortest round-trip decimal text, and widens floats into
 * doubles that print with the float's own digits. real_text handles NaN and the infinities itself
 * and asks std::to_chars for the shortest scientific form. lay_out then moves those digits into
 * plain or exponent notation, depending on the decimal exponent and a per-type bound. widen_float
 * prints the float in its shortest form and parses that text back as a double.
 */
#include "engines/real_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace dbc {

namespace {

// Decimal exponents from -4 up to (not including) this bound are written in plain notation:
// DBL_DIG and FLT_DIG, as PostgreSQL's output functions use them.
constexpr int k_double_plain_below = 15;
constexpr int k_float_plain_below = 6;

// Shortest scientific digits from to_chars ("-3.14e+00") laid out in plain or exponent form.
std::string lay_out(std::string_view scientific, int plain_below) {
    std::string out;
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    // Scientific output from to_chars always contains an 'e', so e is a valid index; the mantissa
    // is the digits with at most one point, such as "3.14" from "3.14e+00".
    std::size_t const e = scientific.find('e');
    std::string_view const mantissa = scientific.substr(0, e);
    int exponent = 0;
    std::string_view const exp_text = scientific.substr(e + 1);
    // The exponent text starts with a sign. from_chars accepts a leading '-' but not '+', so a '+'
    // is skipped.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                    exp_text.data() + exp_text.size(), exponent);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    // A double with digits "15" and exponent 15 gives "1.5e+15"; with exponent -5 it gives
    // "1.5e-05", the magnitude padded to two digits.
    if (exponent < -4 || exponent >= plain_below) {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int const magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
        return out;
    }
    // Exponents -1 to -4 put -exponent-1 zeros after "0.": digits "15" with exponent -3 give
    // "0.0015".
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    auto const integral = static_cast<std::size_t>(exponent) + 1;
    // When every digit is integral, zeros fill out the integral part and no point is written:
    // digits "15" with exponent 3 give "1500".
    if (digits.size() <= integral) {
        out += digits;
        out.append(integral - digits.size(), '0');
        return out;
    }
    // Otherwise the point goes after exponent+1 digits: digits "3141" with exponent 0 give
    // "3.141".
    out.append(digits, 0, integral);
    out += '.';
    out.append(digits, integral);
    return out;
}

template <class T> std::string real_text(T value, int plain_below) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    std::array<char, 64> buffer;
    auto const [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    // 64 characters hold the shortest scientific form of every finite double.
    if (ec != std::errc{})
        return "NaN";
    return lay_out(std::string_view(buffer.data(), end), plain_below);
}

} // namespace

std::string shortest_real_text(double value) {
    return real_text(value, k_double_plain_below);
}

std::string shortest_real_text(float value) {
    return real_text(value, k_float_plain_below);
}

double widen_float(float value) {
    // NaN and the infinities have no digits to reparse, so they convert directly.
    if (!std::isfinite(value))
        return static_cast<double>(value);
    std::array<char, 32> buffer;
    auto const [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // Keeps the plain conversion if to_chars fails. Otherwise from_chars reads the float's
    // shortest text as the nearest double, so 0.1f becomes the double 0.1.
    double widened = static_cast<double>(value);
    if (ec == std::errc{})
        std::from_chars(buffer.data(), end, widened);
    return widened;
}

} // namespace dbc
