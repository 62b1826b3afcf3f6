#pragma once

// Hashes and checksums: SHA-256 (libcrypto) for change hashes, CRC-32C for log records.

#include "platform/doc/types.hpp"

#include <cstdint>
#include <span>

namespace doc {

ChangeHash sha256(std::span<std::uint8_t const> bytes);
std::uint32_t crc32c(std::span<std::uint8_t const> bytes);

} // namespace doc
