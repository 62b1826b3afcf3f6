#include "platform/doc/checksum.hpp"

#include <openssl/sha.h>

#include <array>

namespace doc {

ChangeHash sha256(std::span<std::uint8_t const> bytes) {
    ChangeHash hash;
    SHA256(bytes.data(), bytes.size(), hash.bytes.data());
    return hash;
}

namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto k_crc_table = make_crc_table();

} // namespace

std::uint32_t crc32c(std::span<std::uint8_t const> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        c = k_crc_table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace doc
