/*
 * Packs every change a document knows into one snapshot file and reads such files back. build()
 * turns the changes into a body of rows (an actor table first, then one row per change with
 * numbers stored as differences and dependencies as distances back to earlier rows), hashes that
 * body with SHA-256, compresses it with zstd and puts in front a header of magic, change count,
 * body length and hash, followed by the head hashes. read() decompresses the body twice through
 * stream_body: first to check its length and hash, then to rebuild each change byte for byte, hash
 * it and hand it on, so that later rows can name it as a dependency. read_heads() and
 * read_change_count() look only at the header.
 */
#include "platform/doc/snapshot.hpp"

#include "platform/doc/change_codec.hpp"
#include "platform/doc/checksum.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace persist::snapshot {

namespace {

// Compressed bytes read per read_at call while decompressing (1 MiB).
constexpr std::size_t k_chunk = std::size_t{1} << 20;
// zstd compression level used by build().
constexpr int k_level = 9;

// Seven bits per byte, low bits first, high bit set while more bytes follow: 300 becomes 0xAC
// 0x02.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Appends the low byte first; build() writes the count, body length and head count this way.
template <class T> void put_le(std::vector<std::uint8_t>& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i, v >>= 8)
        out.push_back(static_cast<std::uint8_t>(v));
}

// Walks from the last byte down so that p[0] ends up as the lowest byte, matching put_le.
template <class T> T get_le(std::uint8_t const* p) {
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
        v = static_cast<T>((v << 8) | p[i]);
    return v;
}

// Reads a varint at `pos`; nothing when the bytes end first or it is too long.
std::optional<std::uint64_t> get_varint(std::span<std::uint8_t const> in, std::size_t& pos) {
    // Ten bytes at most (shifts 0 to 63); nothing is returned both when the input ends first and
    // when ten bytes all carry the continuation bit.
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64 && pos < in.size(); shift += 7) {
        std::uint8_t const b = in[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return v;
    }
    return std::nullopt;
}

// Keeps small negative differences short as varints: 0, -1, 1, -2 map to 0, 1, 2, 3, and -20 maps
// to 39.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// Inverse of zigzag: 39 gives back -20.
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// The header fields of an encoded change (which is known to be valid) and where its
// operations start.
struct ChangeHead {
    doc::ActorId author;
    std::uint64_t seq = 0;
    std::uint64_t start_op = 0;
    std::vector<doc::ActorId> others;
    std::size_t ops_at = 0;
};

// Reads byte 0 as a format byte, 16 author bytes, seq, start_op, the dependency list, then the
// other actors; value_or(0) relies on the change being valid.
ChangeHead parse_head(std::span<std::uint8_t const> bytes) {
    ChangeHead head;
    std::size_t pos = 1;
    std::memcpy(head.author.bytes.data(), bytes.data() + pos, 16);
    pos += 16;
    head.seq = get_varint(bytes, pos).value_or(0);
    head.start_op = get_varint(bytes, pos).value_or(0);
    // Dependency hashes (32 bytes each) are skipped: build() takes dependencies as positions from
    // visit_changes and stores distances instead.
    pos += 32 * get_varint(bytes, pos).value_or(0);
    auto const others = get_varint(bytes, pos).value_or(0);
    for (std::uint64_t i = 0; i < others; ++i) {
        doc::ActorId a;
        std::memcpy(a.bytes.data(), bytes.data() + pos, 16);
        head.others.push_back(a);
        pos += 16;
    }
    head.ops_at = pos;
    return head;
}

struct DctxDeleter {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct MdDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Decompresses the body in pieces, handing each piece to `sink`; false from the sink stops.
std::expected<std::uint64_t, std::string>
stream_body(log::ReadAt const& read_at, std::uint64_t body_at, std::uint64_t size,
            std::function<bool(std::span<std::uint8_t const>)> const& sink) {
    // Returns the number of decompressed bytes handed to the sink; when the sink returns false it
    // stops and returns that count as a success, so the caller must look at its own error state.
    std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx(ZSTD_createDCtx());
    if (!dctx)
        return std::unexpected("out of memory");
    std::vector<std::uint8_t> in(k_chunk);
    std::vector<std::uint8_t> out(ZSTD_DStreamOutSize());
    std::uint64_t offset = body_at;
    std::uint64_t produced = 0;
    // Starts non-zero so that a body with no bytes at all still reaches the drain loop and ends as
    // cut short.
    std::size_t last = 1;
    while (offset < size) {
        auto const want =
            static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - offset));
        // read_at gives the byte count read or a negative value with errno set; 0 before `size`
        // means the file shrank.
        long const got = read_at(in.data(), want, offset);
        if (got < 0)
            return std::unexpected(std::string(std::strerror(errno)));
        if (got == 0)
            return std::unexpected("the file became shorter while it was read");
        offset += static_cast<std::uint64_t>(got);
        ZSTD_inBuffer input{in.data(), static_cast<std::size_t>(got), 0};
        while (input.pos < input.size) {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            // ZSTD_decompressStream returns 0 once a frame is complete and flushed, otherwise a
            // non-zero hint; that value is kept in `last` for the checks after the loop.
            last = ZSTD_decompressStream(dctx.get(), &output, &input);
            if (ZSTD_isError(last))
                return std::unexpected(
                    fmt::format("its body does not decompress ({})", ZSTD_getErrorName(last)));
            produced += output.pos;
            if (output.pos > 0 && !sink({out.data(), output.pos}))
                return produced;
        }
    }
    // Drain what the decoder still holds once all input is in.
    while (last != 0) {
        // No input is left, so only output the decoder still buffers can come out.
        ZSTD_inBuffer input{nullptr, 0, 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        last = ZSTD_decompressStream(dctx.get(), &output, &input);
        if (ZSTD_isError(last))
            return std::unexpected(
                fmt::format("its body does not decompress ({})", ZSTD_getErrorName(last)));
        if (output.pos == 0)
            break; // no progress: the stream is cut short
        produced += output.pos;
        if (!sink({out.data(), output.pos}))
            return produced;
    }
    // The frame never finished, so the body was cut short even though every byte was read.
    if (last != 0)
        return std::unexpected("its body ends in the middle");
    return produced;
}

} // namespace

// Two passes over the document's changes: the first numbers actors in order of first appearance so
// that every row can name them by index; the second writes the rows.
Built build(doc::Document const& document) {
    std::vector<std::uint8_t> body;
    std::vector<doc::ActorId> actors;
    std::map<doc::ActorId, std::uint32_t> actor_index;
    std::vector<std::uint64_t> last_seq;
    auto intern = [&](doc::ActorId const& a) {
        auto [it, added] = actor_index.try_emplace(a, static_cast<std::uint32_t>(actors.size()));
        if (added) {
            actors.push_back(a);
            last_seq.push_back(0);
        }
        return it->second;
    };
    // Actors first: one pass to collect them.
    document.visit_changes([&](doc::ChangeHash const&, std::span<std::uint8_t const> bytes, auto) {
        auto const head = parse_head(bytes);
        intern(head.author);
        for (auto const& other : head.others)
            intern(other);
    });
    put_varint(body, actors.size());
    for (auto const& a : actors)
        body.insert(body.end(), a.bytes.begin(), a.bytes.end());
    std::uint32_t position = 0;
    std::uint64_t previous_start = 0;
    document.visit_changes([&](doc::ChangeHash const&, std::span<std::uint8_t const> bytes,
                               std::span<std::uint32_t const> deps) {
        auto const head = parse_head(bytes);
        std::uint32_t const author = actor_index.at(head.author);
        put_varint(body, author);
        // Difference from the author's previous seq: an author whose changes have seq 3 then 5
        // writes 3 then 2.
        put_varint(body, head.seq - last_seq[author]);
        last_seq[author] = head.seq;
        // Difference from the previous row's start_op whatever its author; it may be negative, so
        // it is zigzagged (start 100 after 120 writes 39).
        put_varint(body, zigzag(static_cast<std::int64_t>(head.start_op - previous_start)));
        previous_start = head.start_op;
        put_varint(body, deps.size());
        for (std::uint32_t dep : deps)
            put_varint(body, position - dep);
        put_varint(body, head.others.size());
        for (auto const& other : head.others)
            put_varint(body, actor_index.at(other));
        // Only the operations are copied verbatim; read() rebuilds the rest of the change's header
        // from the row.
        put_varint(body, bytes.size() - head.ops_at);
        body.insert(body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(head.ops_at),
                    bytes.end());
        ++position;
    });

    Built built;
    built.changes = position;
    // Hash of the uncompressed body; its first 32 hex digits name the file, so the same body
    // always gets the same name.
    auto const hash = doc::sha256(body);
    built.bytes.assign(k_magic.begin(), k_magic.end());
    put_le<std::uint32_t>(built.bytes, position);
    put_le<std::uint64_t>(built.bytes, body.size());
    built.bytes.insert(built.bytes.end(), hash.bytes.begin(), hash.bytes.end());
    auto const heads = document.heads();
    put_le<std::uint32_t>(built.bytes, static_cast<std::uint32_t>(heads.size()));
    for (auto const& head : heads)
        built.bytes.insert(built.bytes.end(), head.bytes.begin(), head.bytes.end());
    // The compressed body begins right after the heads; read() recomputes this offset from the
    // head count.
    std::size_t const body_at = built.bytes.size();
    std::size_t const bound = ZSTD_compressBound(body.size());
    built.bytes.resize(body_at + bound);
    std::size_t const compressed =
        ZSTD_compress(built.bytes.data() + body_at, bound, body.data(), body.size(), k_level);
    // Cuts the buffer from the compress bound down to the compressed size, or to no body bytes
    // when compression fails.
    built.bytes.resize(body_at + (ZSTD_isError(compressed) ? 0 : compressed));
    built.name = hash.to_hex().substr(0, 32) + k_extension;
    return built;
}

std::expected<std::vector<doc::ChangeHash>, std::string> read_heads(log::ReadAt const& read_at,
                                                                    std::uint64_t size) {
    // The fixed header plus the 4-byte head count that follows it.
    std::uint8_t header[k_header_size + 4];
    if (size < sizeof header || read_at(header, sizeof header, 0) != long{sizeof header} ||
        std::memcmp(header, k_magic.data(), k_magic.size()) != 0)
        return std::unexpected("is not a snapshot of this workspace");
    auto const count = get_le<std::uint32_t>(header + k_header_size);
    // Bounds the count by what the file can hold before allocating: a 1000-byte file with a
    // 56-byte prefix allows at most 29 heads.
    if (count > (size - sizeof header) / 32)
        return std::unexpected("is damaged (its heads run past its end)");
    std::vector<doc::ChangeHash> heads(count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (read_at(heads[i].bytes.data(), 32, sizeof header + std::uint64_t{i} * 32) != 32)
            return std::unexpected("is damaged (its heads cannot be read)");
    return heads;
}

std::expected<std::size_t, std::string> read_change_count(log::ReadAt const& read_at,
                                                          std::uint64_t size) {
    std::uint8_t header[k_header_size];
    if (size < sizeof header || read_at(header, sizeof header, 0) != long{sizeof header} ||
        std::memcmp(header, k_magic.data(), k_magic.size()) != 0)
        return std::unexpected("is not a snapshot of this workspace");
    // The change count sits right after the magic, at byte 8, as build() wrote it.
    return get_le<std::uint32_t>(header + 8);
}

std::expected<std::size_t, std::string>
read(log::ReadAt const& read_at, std::uint64_t size,
     std::function<void(std::span<std::uint8_t const>, doc::ChangeHash const&)> const& on_change) {
    auto const heads = read_heads(read_at, size);
    if (!heads)
        return std::unexpected(heads.error());
    // Header, head count and 32 bytes per head come before the compressed body.
    std::uint64_t const body_at = k_header_size + 4 + heads->size() * 32;
    std::uint8_t header[k_header_size];
    if (read_at(header, k_header_size, 0) != long{k_header_size})
        return std::unexpected("cannot be read");
    // Header fields at bytes 8 (change count), 12 (body length) and 20 (body hash), in the order
    // build() wrote them.
    auto const count = get_le<std::uint32_t>(header + 8);
    auto const body_length = get_le<std::uint64_t>(header + 12);
    doc::ChangeHash expected;
    std::memcpy(expected.bytes.data(), header + 20, 32);

    // First pass: the whole body must be intact before any of it is used.
    std::unique_ptr<EVP_MD_CTX, MdDeleter> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected("out of memory");
    auto const checked =
        stream_body(read_at, body_at, size, [&](std::span<std::uint8_t const> piece) {
            EVP_DigestUpdate(md.get(), piece.data(), piece.size());
            return true;
        });
    if (!checked)
        return std::unexpected(fmt::format("is damaged ({})", checked.error()));
    doc::ChangeHash actual;
    unsigned int length = 0;
    EVP_DigestFinal_ex(md.get(), actual.bytes.data(), &length);
    // The decompressed length must match the header as well as the hash.
    if (*checked != body_length || actual != expected)
        return std::unexpected("is damaged (its checksum does not match)");

    // Second pass: rebuild and hand out the changes.
    std::vector<std::uint8_t> pending;
    std::size_t consumed = 0;
    std::vector<doc::ActorId> actors;
    std::optional<std::uint64_t> actor_count;
    std::vector<std::uint64_t> last_seq;
    std::vector<doc::ChangeHash> hashes;
    // Capped so that a bad count in the header cannot reserve huge memory before any row is read.
    hashes.reserve(std::min<std::uint32_t>(count, 1u << 20));
    std::uint64_t previous_start = 0;
    std::string error;
    std::vector<std::uint8_t> change;
    std::vector<std::uint32_t> deps;
    std::vector<std::uint32_t> others;

    // Parses one row from pending[consumed…]; 0: needs more bytes; sets `error` when bad.
    auto parse_row = [&]() -> std::size_t {
        std::span<std::uint8_t const> in(pending.data() + consumed, pending.size() - consumed);
        std::size_t pos = 0;
        auto fail = [&](char const* what) {
            error = fmt::format("change {} is malformed ({})", hashes.size() + 1, what);
            return std::size_t{0};
        };
        auto const author = get_varint(in, pos);
        auto const seq_step = get_varint(in, pos);
        auto const start_step = get_varint(in, pos);
        auto const dep_count = get_varint(in, pos);
        // Once dep_count was read the three varints before it were too, since a short read leaves
        // every later read empty.
        if (!dep_count)
            return 0;
        if (*author >= actors.size())
            return fail("unknown author");
        // A change can depend at most on every change before it.
        if (*dep_count > hashes.size())
            return fail("too many dependencies");
        deps.clear();
        for (std::uint64_t i = 0; i < *dep_count; ++i) {
            auto const back = get_varint(in, pos);
            if (!back)
                return 0;
            // A distance of 0 would name the row itself, and one beyond the rows read so far names
            // nothing.
            if (*back == 0 || *back > hashes.size())
                return fail("a dependency out of range");
            deps.push_back(static_cast<std::uint32_t>(hashes.size() - *back));
        }
        auto const other_count = get_varint(in, pos);
        if (!other_count)
            return 0;
        if (*other_count >= actors.size() + 1)
            return fail("too many actors");
        others.clear();
        for (std::uint64_t i = 0; i < *other_count; ++i) {
            auto const index = get_varint(in, pos);
            if (!index)
                return 0;
            if (*index >= actors.size())
                return fail("an unknown actor");
            others.push_back(static_cast<std::uint32_t>(*index));
        }
        auto const ops_length = get_varint(in, pos);
        if (!ops_length)
            return 0;
        if (*ops_length > doc::codec::k_max_change_bytes)
            return fail("too long");
        // The operations are not all in `pending` yet; wait for the next piece.
        if (in.size() - pos < *ops_length)
            return 0;
        // The change, byte for byte as its author encoded it.
        change.clear();
        // The same layout parse_head reads, with 1 as the first byte and dependencies restored as
        // the hashes of their rows.
        change.push_back(1);
        change.insert(change.end(), actors[*author].bytes.begin(), actors[*author].bytes.end());
        std::uint64_t const seq = last_seq[*author] + *seq_step;
        std::uint64_t const start =
            previous_start + static_cast<std::uint64_t>(unzigzag(*start_step));
        put_varint(change, seq);
        put_varint(change, start);
        put_varint(change, deps.size());
        for (auto dep : deps)
            change.insert(change.end(), hashes[dep].bytes.begin(), hashes[dep].bytes.end());
        put_varint(change, others.size());
        for (auto index : others)
            change.insert(change.end(), actors[index].bytes.begin(), actors[index].bytes.end());
        change.insert(change.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                      in.begin() + static_cast<std::ptrdiff_t>(pos + *ops_length));
        last_seq[*author] = seq;
        previous_start = start;
        // Stored so that later rows can name this change by distance and get its hash.
        hashes.push_back(doc::sha256(change));
        on_change(change, hashes.back());
        return pos + *ops_length;
    };

    auto const streamed =
        stream_body(read_at, body_at, size, [&](std::span<std::uint8_t const> piece) {
            // Drops the bytes already parsed once they are more than half the buffer, so the
            // buffer stays near the size of one piece plus an unfinished row.
            if (consumed > 0 && consumed * 2 > pending.size()) {
                pending.erase(pending.begin(),
                              pending.begin() + static_cast<std::ptrdiff_t>(consumed));
                consumed = 0;
            }
            pending.insert(pending.end(), piece.begin(), piece.end());
            // The actor table comes first in the body; rows cannot be parsed until all of it has
            // arrived.
            if (!actor_count) {
                std::span<std::uint8_t const> in(pending);
                std::size_t pos = 0;
                auto const n = get_varint(in, pos);
                if (!n)
                    return true;
                // Each actor takes 16 body bytes, so a larger count cannot be right.
                if (*n > (body_length / 16)) {
                    error = "its actor table is malformed";
                    return false;
                }
                if (in.size() - pos < *n * 16)
                    return true;
                for (std::uint64_t i = 0; i < *n; ++i) {
                    doc::ActorId a;
                    std::memcpy(a.bytes.data(), in.data() + pos + i * 16, 16);
                    actors.push_back(a);
                }
                last_seq.assign(actors.size(), 0);
                actor_count = *n;
                consumed = pos + *n * 16;
            }
            // Parses as many whole rows as the buffer holds; 0 from parse_row with no error means
            // the rest is an unfinished row.
            while (consumed < pending.size()) {
                std::size_t const used = parse_row();
                if (!error.empty())
                    return false;
                if (used == 0)
                    break;
                consumed += used;
            }
            return true;
        });
    if (!streamed)
        return std::unexpected(fmt::format("is damaged ({})", streamed.error()));
    if (!error.empty())
        return std::unexpected(fmt::format("is damaged ({})", error));
    // Leftover bytes or a row count that differs from the header means the body does not hold
    // whole rows.
    if (consumed != pending.size() || hashes.size() != count)
        return std::unexpected("is damaged (it ends in the middle of a change)");
    return hashes.size();
}

} // namespace persist::snapshot
