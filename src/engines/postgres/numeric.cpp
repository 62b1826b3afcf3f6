/*
 * Turns PostgreSQL's binary numeric into decimal text: an eight-byte header of digit count,
 * weight, sign and display scale, followed by base-10000 digit groups. Sizes, the sign word and
 * each group are checked first. The special signs return their names, and zero returns with dscale
 * zeros; otherwise groups 0 to weight form the integer part and the later groups a fraction of
 * exactly dscale digits.
 */
#include "engines/postgres/decode.hpp"
#include "engines/postgres/wire.hpp"

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

constexpr std::uint16_t k_positive = 0x0000;
constexpr std::uint16_t k_negative = 0x4000;
constexpr std::uint16_t k_nan = 0xC000;
constexpr std::uint16_t k_infinity = 0xD000;
constexpr std::uint16_t k_negative_infinity = 0xF000;

} // namespace

std::expected<PgNumeric, std::string> PgNumeric::decode(std::string_view bytes) {
    if (bytes.size() < 8)
        return std::unexpected(std::string("invalid PostgreSQL numeric"));
    std::int16_t const ndigits = read_i16(bytes.data());
    if (ndigits < 0)
        return std::unexpected(std::string("negative numeric digit count"));
    // The length must match the count exactly: three groups make 14 bytes, and any extra bytes are
    // refused.
    if (bytes.size() != 8 + 2 * static_cast<std::size_t>(ndigits))
        return std::unexpected(std::string("invalid PostgreSQL numeric length"));
    std::int16_t const weight = read_i16(bytes.data() + 2);
    std::uint16_t const sign = read_u16(bytes.data() + 4);
    std::uint16_t const dscale = read_u16(bytes.data() + 6);
    switch (sign) {
    case k_nan:
        return PgNumeric{"NaN"};
    case k_infinity:
        return PgNumeric{"Infinity"};
    case k_negative_infinity:
        return PgNumeric{"-Infinity"};
    case k_positive:
    case k_negative:
        break;
    default:
        return std::unexpected(std::string("invalid PostgreSQL numeric sign"));
    }

    std::size_t const count = static_cast<std::size_t>(ndigits);
    char const* const digits = bytes.data() + 8;
    bool all_zero = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t const digit = read_u16(digits + 2 * i);
        if (digit > 9999)
            return std::unexpected(std::string("invalid PostgreSQL numeric digit"));
        all_zero = all_zero && digit == 0;
    }
    // No groups at all also counts as zero. The sign is dropped, and dscale 2 gives 0.00.
    if (all_zero) {
        if (dscale == 0)
            return PgNumeric{"0"};
        return PgNumeric{"0." + std::string(dscale, '0')};
    }

    // Digit i is worth 10000^(weight - i); groups outside the stored digits are 0.
    auto group = [&](std::int64_t index) -> std::uint16_t {
        if (index < 0 || index >= static_cast<std::int64_t>(count))
            return 0;
        return read_u16(digits + 2 * static_cast<std::size_t>(index));
    };

    std::string text;
    if (sign == k_negative)
        text += '-';
    if (weight < 0) {
        text += '0';
    } else {
        // The leading group is unpadded and the rest take four digits each. For example, weight 1
        // with the single group 1 reads group 1 past the stored digits as 0 and gives 10000.
        append_digits(text, group(0), 1);
        for (std::int64_t i = 1; i <= weight; ++i)
            append_digits(text, group(i), 4);
    }
    if (dscale > 0) {
        std::string fraction;
        fraction.reserve(dscale + 4u);
        // The fraction starts just after the integer groups. For example, weight -2, group 5000
        // and dscale 5 read 0000 then 5000 and keep 00005, giving 0.00005; the up to three surplus
        // digits are cut below.
        for (std::int64_t i = std::int64_t{weight} + 1; fraction.size() < dscale; ++i)
            append_digits(fraction, group(i), 4);
        fraction.resize(dscale);
        text += '.';
        text += fraction;
    }
    return PgNumeric{std::move(text)};
}

} // namespace dbc::postgres
