/*
 * Hex text for the fixed-size byte ids, random actor ids and the text form of object ids; one
 * template pair serves both the 16-byte ActorId and the 32-byte ChangeHash.
 */
#include "platform/doc/types.hpp"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <random>

namespace doc {

namespace {

constexpr char k_hex_digits[] = "0123456789abcdef";

template <std::size_t N> std::string to_hex_bytes(std::array<std::uint8_t, N> const& bytes) {
    std::string out;
    out.reserve(N * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first: byte 0xA5 becomes "a5".
        out.push_back(k_hex_digits[b >> 4]);
        out.push_back(k_hex_digits[b & 0xF]);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> from_hex_bytes(std::string_view hex) {
    // Anything but exactly 2N digits is refused whole, so a 31-digit actor id gives nothing rather
    // than a short id.
    if (hex.size() != N * 2)
        return std::nullopt;
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        int const hi = hex_value(hex[2 * i]);
        int const lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Example: "7F" gives 7 * 16 + 15 = 127.
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return bytes;
}

} // namespace

ActorId ActorId::random() {
    ActorId id;
    // RAND_bytes reports success with 1; on any other result the bytes are refilled from
    // std::random_device, keeping the low 8 bits of each draw.
    if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
        // The system's random source failed; fall back to the C++ one.
        std::random_device device;
        for (auto& b : id.bytes)
            b = static_cast<std::uint8_t>(device());
    }
    return id;
}

std::string ActorId::to_hex() const {
    return to_hex_bytes(bytes);
}

std::optional<ActorId> ActorId::from_hex(std::string_view hex) {
    auto bytes = from_hex_bytes<16>(hex);
    if (!bytes)
        return std::nullopt;
    return ActorId{*bytes};
}

std::string ChangeHash::to_hex() const {
    return to_hex_bytes(bytes);
}

std::optional<ChangeHash> ChangeHash::from_hex(std::string_view hex) {
    auto bytes = from_hex_bytes<32>(hex);
    if (!bytes)
        return std::nullopt;
    return ChangeHash{*bytes};
}

std::string ObjId::to_string() const {
    // Only the counter decides: any id with counter 0 prints as "root", whatever its actor.
    if (is_root())
        return "root";
    return fmt::format("{}@{}", counter, actor.to_hex());
}

} // namespace doc
