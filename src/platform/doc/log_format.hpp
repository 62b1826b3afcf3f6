#pragma once

// The record layer of a change log (see persist.hpp for the format). Pure functions on
// bytes, so that they can be tested and fuzzed without files.

#include "platform/doc/types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace persist::log {

inline constexpr std::array<std::uint8_t, 8> k_magic{'D', 'B', 'C', 'L', 'O', 'G', 0, 1};
inline constexpr std::size_t k_header_size = 24;
inline constexpr std::array<std::uint8_t, 4> k_marker{0xD0, 0xC5, 0x1E, 0x9A};
inline constexpr std::size_t k_record_header_size = 12;
inline constexpr std::uint32_t k_max_payload = 64u << 20;

std::vector<std::uint8_t> header(doc::ActorId const& actor);
std::vector<std::uint8_t> record(std::span<std::uint8_t const> payload);

enum class HeaderState { Valid, Incomplete, Foreign };

// Checks the start of a log file. Incomplete: the bytes so far are a prefix of a valid
// header (a log being created) or zeros (a file allocated but not filled yet). `actor` is set when
// Valid.
HeaderState read_header(std::span<std::uint8_t const> bytes, doc::ActorId& actor);

struct Record {
    std::size_t offset; // of the record's marker, relative to the scanned bytes
    std::span<std::uint8_t const> payload;
};

struct Damage {
    std::size_t begin; // relative to the scanned bytes
    std::size_t end;
};

struct Scan {
    std::vector<Record> records;
    std::vector<Damage> damage;
    // Where the next read continues: the end, or the start of an incomplete tail.
    std::size_t resume = 0;
};

// Reads the records in `bytes` (which start at a record boundary). A stretch that is not
// a valid record is damage when a valid record follows it, otherwise it is an incomplete
// tail to read again later.
Scan scan(std::span<std::uint8_t const> bytes);

} // namespace persist::log
