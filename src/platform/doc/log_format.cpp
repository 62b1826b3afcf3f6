#include "platform/doc/log_format.hpp"

#include "platform/doc/checksum.hpp"

#include <algorithm>
#include <cstring>

namespace persist::log {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i, v >>= 8)
        out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t get_u32(std::uint8_t const* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Length of the valid record at `pos`, or 0.
std::size_t valid_record_at(std::span<std::uint8_t const> bytes, std::size_t pos) {
    if (bytes.size() - pos < k_record_header_size)
        return 0;
    if (std::memcmp(bytes.data() + pos, k_marker.data(), k_marker.size()) != 0)
        return 0;
    std::uint32_t const length = get_u32(bytes.data() + pos + 4);
    if (length > k_max_payload || bytes.size() - pos - k_record_header_size < length)
        return 0;
    auto const payload = bytes.subspan(pos + k_record_header_size, length);
    if (doc::crc32c(payload) != get_u32(bytes.data() + pos + 8))
        return 0;
    return k_record_header_size + length;
}

// The next position after `pos` where a valid record starts, or nothing.
std::optional<std::size_t> resync(std::span<std::uint8_t const> bytes, std::size_t pos) {
    auto const* begin = bytes.data();
    auto const* end = bytes.data() + bytes.size();
    for (auto const* p = begin + pos + 1; p < end;) {
        p = std::search(p, end, k_marker.begin(), k_marker.end());
        if (p == end)
            break;
        auto const at = static_cast<std::size_t>(p - begin);
        if (valid_record_at(bytes, at) != 0)
            return at;
        ++p;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::uint8_t> header(doc::ActorId const& actor) {
    std::vector<std::uint8_t> out(k_header_size);
    std::memcpy(out.data(), k_magic.data(), k_magic.size());
    std::memcpy(out.data() + k_magic.size(), actor.bytes.data(), actor.bytes.size());
    return out;
}

std::vector<std::uint8_t> record(std::span<std::uint8_t const> payload) {
    std::vector<std::uint8_t> out(k_marker.begin(), k_marker.end());
    out.reserve(k_record_header_size + payload.size());
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    put_u32(out, doc::crc32c(payload));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

HeaderState read_header(std::span<std::uint8_t const> bytes, doc::ActorId& actor) {
    std::size_t const magic_part = std::min(bytes.size(), k_magic.size());
    if (std::memcmp(bytes.data(), k_magic.data(), magic_part) != 0)
        return HeaderState::Foreign;
    if (bytes.size() < k_header_size)
        return HeaderState::Incomplete;
    std::memcpy(actor.bytes.data(), bytes.data() + k_magic.size(), actor.bytes.size());
    return HeaderState::Valid;
}

Scan scan(std::span<std::uint8_t const> bytes) {
    Scan out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (std::size_t const length = valid_record_at(bytes, pos); length != 0) {
            out.records.push_back(Record{
                pos, bytes.subspan(pos + k_record_header_size, length - k_record_header_size)});
            pos += length;
            continue;
        }
        auto const next = resync(bytes, pos);
        if (!next)
            break; // an incomplete tail, perhaps still being written
        out.damage.push_back(Damage{pos, *next});
        pos = *next;
    }
    out.resume = pos;
    return out;
}

} // namespace persist::log
