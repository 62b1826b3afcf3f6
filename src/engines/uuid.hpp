#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {

// A 16-byte UUID, compared byte for byte. Text form: 36 characters, lower-case, hyphenated.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A random version 4 UUID.
    static Uuid random();
    // Accepts the canonical hyphenated form in either case; nothing else.
    static std::optional<Uuid> parse(std::string_view text);

    std::string to_string() const;
    bool is_nil() const;

    friend auto operator<=>(Uuid const&, Uuid const&) = default;
};

} // namespace dbc
