/*
 * Reads records from a log through a positional read callback, holding only chunks of it in
 * memory. read_records walks records in order through a Window, checking marker, length bound and
 * crc32c. At the first position that fails, a Resync searches from the next byte for the next
 * valid record. The skipped stretch is reported as damage, and reading continues there. If no
 * record follows, the stretch is left as a tail and resume points at its start.
 */
#include "platform/doc/log_reader.hpp"

#include "platform/doc/checksum.hpp"
#include "platform/doc/log_format.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

namespace persist::log {

namespace {

constexpr std::size_t k_chunk = std::size_t{1} << 20;
constexpr std::uint64_t k_checkpoint_every = 64;

std::uint32_t get_u32(std::uint8_t const* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// A read-ahead buffer over the data: bytes are read in chunks of k_chunk (or one record).
class Window {
public:
    // The read callback is held by reference, so it must outlive the Window.
    Window(ReadAt const& read_at, std::uint64_t size) : m_read_at(read_at), m_size(size) {}

    // Bytes [pos, pos + n), which must lie within the data; null when reading failed.
    std::uint8_t const* get(std::uint64_t pos, std::size_t n) {
        if (pos >= m_start && pos + n <= m_start + m_length)
            return m_buffer.data() + (pos - m_start);
        // A miss reloads starting at pos, so the bytes wanted sit at the buffer's start; a record
        // larger than k_chunk gets a buffer of its own size.
        if (!load(pos, std::max(n, k_chunk), n))
            return nullptr;
        return m_buffer.data();
    }

    // The bytes from `pos` that are at hand (at least `at_least` of them, or up to the
    // end of the data); loads a chunk when too few are.
    std::span<std::uint8_t const> from(std::uint64_t pos, std::size_t at_least) {
        // Capped at what remains: asking for 12 header bytes 10 bytes before the end wants only
        // 10.
        std::uint64_t const wanted = std::min<std::uint64_t>(at_least, m_size - pos);
        if (!(pos >= m_start && pos + wanted <= m_start + m_length) &&
            !load(pos, k_chunk, static_cast<std::size_t>(wanted)))
            return {};
        // Returns everything loaded from pos onward, often a whole chunk, which the marker search
        // then scans in one go.
        return {m_buffer.data() + (pos - m_start),
                static_cast<std::size_t>(m_start + m_length - pos)};
    }

    std::string const& error() const { return m_error; }

private:
    bool load(std::uint64_t pos, std::size_t want, std::size_t need) {
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, m_size - pos));
        // A window once grown for a large record shrinks back.
        if (m_buffer.capacity() > 2 * std::max(want, k_chunk))
            std::vector<std::uint8_t>().swap(m_buffer);
        m_buffer.resize(want);
        std::size_t got = 0;
        while (got < want) {
            long const n = m_read_at(m_buffer.data() + got, want - got, pos + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_error = std::strerror(errno);
                break;
            }
            // A zero read means the data ended earlier than m_size said; the loop stops with what
            // it has.
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        m_start = pos;
        m_length = got;
        if (got < need && m_error.empty())
            m_error = "the file became shorter while it was read";
        // Success needs only `need` bytes, not `want`: a chunk cut short after the requested bytes
        // still serves them.
        return got >= need;
    }

    ReadAt const& m_read_at;
    std::uint64_t m_size;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_length = 0;
    std::string m_error;
};

// Finds the next valid record after damage. The checksum of every candidate record comes
// from two prefix checksums of the stretch searched (kept every 64 bytes for the reach of
// the largest record), so each byte is read a bounded number of times.
class Resync {
public:
    // Two windows: m_scan moves ahead hunting markers, while m_prefix extends checkpoints, so
    // neither evicts the other's buffer.
    Resync(ReadAt const& read_at, std::uint64_t size, std::uint64_t origin)
        : m_read_at(read_at), m_size(size), m_origin(origin), m_scan(read_at, size),
          m_prefix(read_at, size) {
        m_checkpoints.push_back(0); // the checksum of nothing
    }

    // The offset of the first valid record after m_origin - 1, or nothing.
    std::optional<std::uint64_t> next() {
        std::uint64_t q = m_origin;
        while (m_size - q >= k_record_header_size) {
            auto const at_hand = m_scan.from(q, k_record_header_size);
            // Fewer bytes than a header, or than what remains, means the read failed.
            if (at_hand.size() < std::min<std::uint64_t>(k_record_header_size, m_size - q))
                return fail(m_scan.error());
            auto const found =
                std::search(at_hand.begin(), at_hand.end(), k_marker.begin(), k_marker.end());
            if (found == at_hand.end()) {
                if (at_hand.size() <= k_marker.size())
                    break;
                // No marker in view: move on but keep the last three bytes, since a marker may
                // straddle chunks; 1 MiB at hand moves q forward by 1 MiB minus 3.
                q += at_hand.size() - (k_marker.size() - 1);
                continue;
            }
            std::uint64_t const candidate = q + static_cast<std::uint64_t>(found - at_hand.begin());
            // A marker too close to the end to hold a header can only start an incomplete tail.
            if (m_size - candidate < k_record_header_size)
                break;
            auto const* head = m_scan.get(candidate, k_record_header_size);
            if (head == nullptr)
                return fail(m_scan.error());
            std::uint32_t const length = get_u32(head + 4);
            std::uint32_t const expected = get_u32(head + 8);
            // The length must be within bounds and fit in the file before any checksum is
            // computed.
            if (length <= k_max_payload && m_size - candidate - k_record_header_size >= length) {
                std::uint64_t const begin = candidate + k_record_header_size;
                forget_before(begin);
                // The payload's checksum is derived from the checksums of [m_origin, begin) and
                // [m_origin, begin + length) through crc32c_of_suffix, without rereading the
                // payload.
                auto const prefix = prefix_crc(begin);
                auto const whole = prefix ? prefix_crc(begin + length) : std::nullopt;
                // A read failure ends the search; prefix_crc has set m_error.
                if (!whole)
                    return std::nullopt;
                if (doc::crc32c_of_suffix(*prefix, *whole, length) == expected)
                    return candidate;
            }
            // Not a record: the next candidate may start one byte later, even inside this false
            // header.
            q = candidate + 1;
        }
        return std::nullopt;
    }

    std::string const& error() const { return m_error; }

private:
    std::optional<std::uint64_t> fail(std::string const& text) {
        m_error = text.empty() ? "the file could not be read" : text;
        return std::nullopt;
    }

    // Candidates only move forward: checkpoints before `begin` are never needed again.
    void forget_before(std::uint64_t begin) {
        // With origin 1000 and begin 1200, k is 3, so checkpoints 0 to 2 are dropped; the last one
        // is always kept, since later ones extend from it.
        std::uint64_t const k = (begin - m_origin) / k_checkpoint_every;
        while (m_first < k && m_checkpoints.size() > 1) {
            m_checkpoints.pop_front();
            ++m_first;
        }
    }

    // crc32c of the bytes [m_origin, x), x not before the last forget_before().
    std::optional<std::uint32_t> prefix_crc(std::uint64_t x) {
        // k indexes the last checkpoint at or before x. With x - m_origin = 200, k is 3:
        // checkpoint 3 covers 192 bytes, and the other 8 are read below.
        std::uint64_t const k = (x - m_origin) / k_checkpoint_every;
        while (m_first + m_checkpoints.size() - 1 < k) {
            std::uint64_t const at =
                m_origin + (m_first + m_checkpoints.size() - 1) * k_checkpoint_every;
            // The block ends at or before x, which lies within the data, so the Window's
            // precondition holds.
            auto const* block = m_prefix.get(at, k_checkpoint_every);
            if (block == nullptr) {
                m_error = m_prefix.error();
                return std::nullopt;
            }
            m_checkpoints.push_back(
                doc::crc32c_extend(m_checkpoints.back(), {block, k_checkpoint_every}));
        }
        std::uint32_t crc = m_checkpoints[k - m_first];
        std::uint64_t const from = m_origin + k * k_checkpoint_every;
        // The fewer than 64 bytes between the checkpoint and x are read directly rather than
        // through a window.
        std::uint8_t rest[k_checkpoint_every];
        std::size_t const n = static_cast<std::size_t>(x - from);
        std::size_t got = 0;
        while (got < n) {
            long const r = m_read_at(rest + got, n - got, from + got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                m_error =
                    r < 0 ? std::strerror(errno) : "the file became shorter while it was read";
                return std::nullopt;
            }
            got += static_cast<std::size_t>(r);
        }
        return doc::crc32c_extend(crc, {rest, n});
    }

    ReadAt const& m_read_at;
    std::uint64_t m_size;
    std::uint64_t m_origin;
    Window m_scan;
    Window m_prefix;
    std::deque<std::uint32_t> m_checkpoints; // crc of [m_origin, m_origin + 64 (m_first + i))
    std::uint64_t m_first = 0;
    std::string m_error;
};

} // namespace

// Calls on_record with each valid record's offset and payload; the payload span points into a
// buffer valid only during the call.
StreamResult
read_records(ReadAt const& read_at, std::uint64_t from, std::uint64_t size,
             std::function<void(std::uint64_t, std::span<std::uint8_t const>)> const& on_record) {
    StreamResult out;
    Window window(read_at, size);
    std::uint64_t pos = from;
    while (pos < size) {
        // With less than a header left, the code goes straight to a resync, which finds nothing,
        // so pos becomes the tail's start.
        if (size - pos >= k_record_header_size) {
            auto const* head = window.get(pos, k_record_header_size);
            if (head == nullptr) {
                out.error = window.error();
                break;
            }
            std::uint32_t const length = get_u32(head + 4);
            std::uint32_t const expected = get_u32(head + 8);
            if (std::memcmp(head, k_marker.data(), k_marker.size()) == 0 &&
                length <= k_max_payload && size - pos - k_record_header_size >= length) {
                auto const* payload = window.get(pos + k_record_header_size, length);
                if (payload == nullptr) {
                    out.error = window.error();
                    break;
                }
                std::span<std::uint8_t const> const bytes(payload, length);
                if (doc::crc32c(bytes) == expected) {
                    on_record(pos, bytes);
                    pos += k_record_header_size + length;
                    continue;
                }
            }
        }
        // The search starts at pos + 1, so the failing position is never taken again; each resync
        // starts with its own windows.
        Resync resync(read_at, size, pos + 1);
        auto const next = resync.next();
        // With no later record, the stretch from pos is a tail, not damage. Any read error is
        // passed on, and pos stays put for resume.
        if (!next) {
            out.error = resync.error();
            break; // an incomplete tail, perhaps still being written
        }
        // The damage covers [pos, next), up to the marker of the record found.
        out.damage.push_back(StreamDamage{pos, *next});
        pos = *next;
    }
    out.resume = pos;
    return out;
}

} // namespace persist::log
