#include "platform/doc/checksum.hpp"

// The plain SHA-256 functions are deprecated in OpenSSL 3 in favour of EVP, not removed.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <array>

namespace doc {

ChangeHash sha256(std::span<std::uint8_t const> bytes) {
    // The one-call digests of OpenSSL 3 (SHA256(), EVP_Digest) look the algorithm up and
    // set up a context on every call, which costs more than hashing one small change; the
    // plain SHA-256 functions hash on the stack.
    ChangeHash hash;
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, bytes.data(), bytes.size());
    SHA256_Final(hash.bytes.data(), &ctx);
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

// Polynomials modulo the CRC-32C polynomial, bit-reflected (bit 31 is x^0).
std::uint32_t multiply_mod_p(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0x82F63B78u : b >> 1;
    }
    return product;
}

// x^(8 * 2^k) modulo the polynomial, for k = 0…63.
constexpr std::array<std::uint32_t, 64> make_power_table() {
    std::array<std::uint32_t, 64> table{};
    std::uint32_t p = 1u << 23; // x^8
    for (auto& entry : table) {
        entry = p;
        // p = p * p
        std::uint32_t a = p, b = p, product = 0;
        for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
            if (a & m)
                product ^= b;
            b = (b & 1) ? (b >> 1) ^ 0x82F63B78u : b >> 1;
        }
        p = product;
    }
    return table;
}

constexpr auto k_byte_powers = make_power_table();

} // namespace

std::uint32_t crc32c(std::span<std::uint8_t const> bytes) {
    return crc32c_extend(0, bytes);
}

std::uint32_t crc32c_extend(std::uint32_t crc, std::span<std::uint8_t const> more) {
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::uint8_t b : more)
        c = k_crc_table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t crc32c_of_suffix(std::uint32_t prefix_crc, std::uint32_t whole_crc,
                               std::uint64_t length) {
    // crc(A B) = crc(A) * x^(8|B|) + crc(B), modulo the polynomial.
    std::uint32_t shifted = prefix_crc;
    for (unsigned k = 0; length != 0; ++k, length >>= 1)
        if (length & 1)
            shifted = multiply_mod_p(k_byte_powers[k], shifted);
    return whole_crc ^ shifted;
}

} // namespace doc
