#pragma once

// Snapshot files: every change a replica knows, in one compact file that replaces the
// many logs they came from. Changes stay changes: a snapshot rebuilds each change byte for
// byte, so hashes, dependencies and heads are exactly those of the logs.
//
// File (integers little-endian):
//   8 bytes  "DBCSNAP" and format version 1
//   4 bytes  number of changes
//   8 bytes  length of the body before compression
//   32 bytes SHA-256 of the body before compression
//   4 bytes  number of heads, then their 32-byte hashes: the heads of the changes held
//            (a replica that knows them all knows every change held, and need not read on)
//   then     the body as one zstd stream
// Body:
//   varint   number of actors, then their 16-byte ids
//   per change, dependencies first:
//     varint author (index into the actors)
//     varint seq minus the author's previous seq in this snapshot
//     varint start_op minus the previous change's start_op (zig-zag)
//     varint number of dependencies, then for each the distance back to it (>= 1)
//     varint number of other actors, then their indexes
//     varint length, then the rest of the encoded change from its operation count on
// The file is named after the first 16 bytes of the body's hash: <32 hex digits>.snap.
// A reader checks the whole body's hash before it applies any change, so a damaged or
// truncated snapshot is reported and skipped, never half-trusted.

#include "platform/doc/document.hpp"
#include "platform/doc/log_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace persist::snapshot {

inline constexpr std::array<std::uint8_t, 8> k_magic{'D', 'B', 'C', 'S', 'N', 'A', 'P', 1};
inline constexpr std::size_t k_header_size = 8 + 4 + 8 + 32; // before the heads
inline constexpr char const* k_extension = ".snap";

struct Built {
    std::vector<std::uint8_t> bytes; // the whole file
    std::string name;                // file name
    std::size_t changes = 0;
};

// A snapshot of every change `document` has applied.
Built build(doc::Document const& document);

// The heads a snapshot names in its header; an error text when it is not a snapshot.
std::expected<std::vector<doc::ChangeHash>, std::string> read_heads(log::ReadAt const& read_at,
                                                                    std::uint64_t size);

// The number of changes a snapshot's header gives (not checked against its body).
std::expected<std::size_t, std::string> read_change_count(log::ReadAt const& read_at,
                                                          std::uint64_t size);

// Reads the snapshot of `size` bytes: checks it whole, then hands each change's encoded
// bytes and hash to `on_change` in order. Returns the number of changes, or a clear text.
std::expected<std::size_t, std::string>
read(log::ReadAt const& read_at, std::uint64_t size,
     std::function<void(std::span<std::uint8_t const> change, doc::ChangeHash const& hash)> const&
         on_change);

} // namespace persist::snapshot
