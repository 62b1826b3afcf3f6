#pragma once

// Hashes and checksums: SHA-256 (libcrypto) for change hashes, CRC-32C for log records.

#include "platform/doc/types.hpp"

#include <cstdint>
#include <span>

namespace doc {

ChangeHash sha256(std::span<std::uint8_t const> bytes);
std::uint32_t crc32c(std::span<std::uint8_t const> bytes);
// The CRC-32C of A followed by `more`, given `crc` = crc32c(A).
std::uint32_t crc32c_extend(std::uint32_t crc, std::span<std::uint8_t const> more);
// The CRC-32C of the `length` bytes after A, from crc32c(A) and crc32c(A followed by
// them): lets a reader check many overlapping stretches from prefix checksums alone.
std::uint32_t crc32c_of_suffix(std::uint32_t prefix_crc, std::uint32_t whole_crc,
                               std::uint64_t length);

} // namespace doc
