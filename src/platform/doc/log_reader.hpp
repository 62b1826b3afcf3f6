#pragma once

// Streaming reader of change log records (see persist.hpp for the format), with memory
// bounded by the largest record (plus a read-ahead buffer and, while recovering from
// damage, a table of prefix checksums) and time linear in the bytes read, also for
// crafted files: finding the next valid record after damage checks each candidate from
// prefix checksums instead of re-reading its payload.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace persist::log {

// Reads up to `length` bytes at `offset` into `out`; returns the number read (short only
// at the end of the data) or -1 with errno set.
using ReadAt = std::function<long(std::uint8_t* out, std::size_t length, std::uint64_t offset)>;

struct StreamDamage {
    std::uint64_t begin;
    std::uint64_t end;
};

struct StreamResult {
    // Where the next read continues: `size`, or the start of an incomplete tail.
    std::uint64_t resume = 0;
    std::vector<StreamDamage> damage;
    // Set when reading failed (errno text); records before it were delivered.
    std::string error;
};

// Reads the records from `from` (a record boundary) to `size`, calling `on_record` with
// each valid record's offset and payload (valid during the call). A stretch that is not a
// valid record is damage when a valid record follows it, otherwise an incomplete tail.
StreamResult
read_records(ReadAt const& read_at, std::uint64_t from, std::uint64_t size,
             std::function<void(std::uint64_t offset, std::span<std::uint8_t const> payload)> const&
                 on_record);

} // namespace persist::log
