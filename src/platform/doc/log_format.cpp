/*
 * Builds and reads the byte layout of a change log. A header holds the magic followed by the
 * actor's bytes. Each record holds a marker, the payload length, its crc32c and the payload. scan
 * adapts an in-memory span to read_records and turns its results into spans and offsets over that
 * span.
 */
#include "platform/doc/log_format.hpp"

#include "platform/doc/checksum.hpp"
#include "platform/doc/log_reader.hpp"

#include <algorithm>
#include <cstring>

namespace persist::log {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Little-endian, low byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i, v >>= 8)
        out.push_back(static_cast<std::uint8_t>(v));
}

} // namespace

std::vector<std::uint8_t> header(doc::ActorId const& actor) {
    std::vector<std::uint8_t> out(k_header_size);
    std::memcpy(out.data(), k_magic.data(), k_magic.size());
    std::memcpy(out.data() + k_magic.size(), actor.bytes.data(), actor.bytes.size());
    return out;
}

std::vector<std::uint8_t> record(std::span<std::uint8_t const> payload) {
    // The vector starts as the four marker bytes; length and checksum follow, making up
    // k_record_header_size before the payload.
    std::vector<std::uint8_t> out(k_marker.begin(), k_marker.end());
    out.reserve(k_record_header_size + payload.size());
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    put_u32(out, doc::crc32c(payload));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

HeaderState read_header(std::span<std::uint8_t const> bytes, doc::ActorId& actor) {
    // Only as many magic bytes as are present are compared, so a short prefix of a valid header
    // goes on to the Incomplete check below.
    std::size_t const magic_part = std::min(bytes.size(), k_magic.size());
    if (std::memcmp(bytes.data(), k_magic.data(), magic_part) != 0) {
        // A file that a share or a sync tool has allocated but not filled yet reads as
        // zeros: it is read again later, not judged foreign.
        auto const head = bytes.first(std::min(bytes.size(), k_header_size));
        // Only the first k_header_size bytes are tested for zeros; a zero run followed by other
        // data still counts as incomplete.
        if (std::all_of(head.begin(), head.end(), [](std::uint8_t b) { return b == 0; }))
            return HeaderState::Incomplete;
        return HeaderState::Foreign;
    }
    if (bytes.size() < k_header_size)
        return HeaderState::Incomplete;
    std::memcpy(actor.bytes.data(), bytes.data() + k_magic.size(), actor.bytes.size());
    return HeaderState::Valid;
}

Scan scan(std::span<std::uint8_t const> bytes) {
    Scan out;
    // A positional read over the span: 0 at or past the end and never an error, so read_records
    // sees a short read only at the end.
    auto const read_at = [&](std::uint8_t* to, std::size_t length, std::uint64_t offset) -> long {
        if (offset >= bytes.size())
            return 0;
        std::size_t const n = std::min<std::size_t>(length, bytes.size() - offset);
        std::memcpy(to, bytes.data() + offset, n);
        return static_cast<long>(n);
    };
    auto const result = read_records(
        read_at, 0, bytes.size(), [&](std::uint64_t offset, std::span<std::uint8_t const> p) {
            // The span passed in points into read_records' reusable buffer. The record instead
            // keeps a span into `bytes` at the same place, just past the record header.
            out.records.push_back(
                Record{offset, bytes.subspan(offset + k_record_header_size, p.size())});
        });
    for (auto const& damage : result.damage)
        out.damage.push_back(Damage{damage.begin, damage.end});
    out.resume = result.resume;
    return out;
}

} // namespace persist::log
