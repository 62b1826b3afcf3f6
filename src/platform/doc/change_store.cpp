/*
 * Holds changes in a compact, append-only form addressed by position. Hashes go into fixed-size
 * chunks. Each change's body is packed into the open group as delta-coded metadata followed by its
 * dependencies, other actors and operations; once a group holds k_group changes, it is compressed
 * with zstd and frozen. Reads go through group(), which returns the open group or unpacks one
 * frozen group into a single shared cache. view_in then rebuilds a change in scratch vectors that
 * every call reuses.
 */
#include "platform/doc/change_store.hpp"

#include <zstd.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace doc::detail {

namespace {

// Uses the same base-128 varint form as the change codec, so copied operation bytes keep their
// encoding.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// The store reads only what it wrote itself, or operations that have been validated.
std::uint64_t get_varint(std::uint8_t const* in, std::size_t& pos) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        std::uint8_t const b = in[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return v;
    }
}

// Stores to as a zig-zag signed delta from from, with wrapping arithmetic: going from 5 to 3 is
// -2, stored as 3, and unzigzag(5, 3) gives back 3.
std::uint64_t zigzag(std::uint64_t from, std::uint64_t to) {
    auto const d = static_cast<std::int64_t>(to - from);
    return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}
std::uint64_t unzigzag(std::uint64_t from, std::uint64_t v) {
    auto const d = static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    return from + static_cast<std::uint64_t>(d);
}

// Copies encoded operations (count first), rewriting each element reference's counter:
// packed, it is the distance back from the id of the operation that names it (0 for the
// head), which is the same small number for every keystroke of a run of typing. Object
// references stay as they are: they repeat from change to change already. The rewrite
// (id - v, 0 kept) is its own inverse, so the same function packs and unpacks.
void transcode_ops(std::span<std::uint8_t const> in, std::uint64_t start_op,
                   std::vector<std::uint8_t>& out) {
    std::uint8_t const* p = in.data();
    std::size_t pos = 0;
    auto copy_varint = [&] {
        std::uint64_t const v = get_varint(p, pos);
        put_varint(out, v);
        return v;
    };
    auto copy_bytes = [&](std::size_t n) {
        out.insert(out.end(), p + pos, p + pos + n);
        pos += n;
    };
    auto copy_string = [&] {
        std::uint64_t const n = copy_varint();
        std::uint64_t scalars = 0;
        for (std::size_t i = 0; i < n; ++i)
            scalars += (p[pos + i] & 0xC0) != 0x80 ? 1 : 0;
        copy_bytes(n);
        return scalars;
    };
    auto copy_value = [&] {
        std::uint8_t const tag = p[pos];
        copy_bytes(1);
        // Tags 3 and 4 carry a varint, 5 carries eight bytes and 6 a string; the other tags (null,
        // the booleans, new objects) are the tag alone.
        if (tag == 3 || tag == 4)
            copy_varint();
        else if (tag == 5)
            copy_bytes(8);
        else if (tag == 6)
            copy_string();
    };
    std::uint64_t op_id = start_op;
    auto element_ref = [&] {
        copy_varint(); // actor
        std::uint64_t const v = get_varint(p, pos);
        // Rewrites counter v as op_id - v: an operation with id 100 that follows element 99 stores
        // 1, and unpacking 1 at id 100 gives back 99.
        put_varint(out, v == 0 ? 0 : op_id - v);
    };
    std::uint64_t const count = copy_varint();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t const kind = p[pos];
        copy_bytes(1);
        copy_varint(); // object actor
        copy_varint(); // object counter
        std::uint64_t width = 1;
        switch (kind) {
        case 1: // PutMap
            copy_string();
            copy_value();
            break;
        case 2: // DeleteMap
            copy_string();
            break;
        case 3: // Insert
        case 5: // PutList
            element_ref();
            copy_value();
            break;
        case 4: // InsertText
            element_ref();
            // An InsertText uses one id per scalar value, as the codec numbers them, so op_id
            // stays in step with the ids that references were taken from.
            width = copy_string();
            break;
        case 6: // DeleteList
            element_ref();
            copy_varint();
            break;
        default:
            assert(false && "operations were validated before they reached the store");
            std::abort();
        }
        op_id += width;
    }
    assert(pos == in.size() && "operations end where their change ends");
}

} // namespace

ChangeStore::ChangeStore() = default;
ChangeStore::~ChangeStore() = default;
ChangeStore::ChangeStore(ChangeStore&&) noexcept = default;
ChangeStore& ChangeStore::operator=(ChangeStore&&) noexcept = default;

// Assigns the next position and records the hash there; a new chunk of hashes is allocated each
// time the position reaches a multiple of k_hash_chunk.
std::uint32_t ChangeStore::append(ChangeHash const& hash, ChangeView const& change) {
    std::uint32_t const index = m_count;
    if (index % k_hash_chunk == 0)
        m_hashes.push_back(std::make_unique<std::array<ChangeHash, k_hash_chunk>>());
    (*m_hashes.back())[index % k_hash_chunk] = hash;

    if (m_open.metas.empty()) {
        m_open.raw.reserve(k_group * 24);
        m_open.at.reserve(k_group);
        m_open.metas.reserve(k_group);
    }
    // The first change of a group is delta-coded against a default Meta, so each group decodes
    // without looking at the group before it.
    Meta const previous = m_open.metas.empty() ? Meta{} : m_open.metas.back();
    auto& raw = m_open.raw;
    put_varint(raw, change.actor);
    put_varint(raw, zigzag(previous.seq, change.seq));
    put_varint(raw, zigzag(previous.start_op, change.start_op));
    put_varint(raw, change.last_op - change.start_op);
    // at marks where the dependencies start, so view_in can skip the metadata already held in
    // metas.
    m_open.at.push_back(static_cast<std::uint32_t>(raw.size()));
    put_varint(raw, change.deps.size());
    for (std::uint32_t dep : change.deps)
        put_varint(raw, index - dep);
    put_varint(raw, change.others.size());
    for (std::uint32_t other : change.others)
        put_varint(raw, other);
    m_ops.clear();
    transcode_ops(change.ops, change.start_op, m_ops);
    // The length prefix lets group() skip a change's operations without parsing them.
    put_varint(raw, m_ops.size());
    raw.insert(raw.end(), m_ops.begin(), m_ops.end());
    m_open.metas.push_back(Meta{change.actor, change.seq, change.start_op, change.last_op});
    ++m_count;
    if (m_open.metas.size() == k_group)
        freeze_open_group();
    return index;
}

void ChangeStore::freeze_open_group() {
    // Compresses at level 1; if zstd reports an error, the group is kept as it is, with size equal
    // to raw_size, and group() reads equal sizes as a plain copy.
    std::size_t const bound = ZSTD_compressBound(m_open.raw.size());
    std::vector<std::uint8_t> buffer(bound);
    std::size_t const size =
        ZSTD_compress(buffer.data(), bound, m_open.raw.data(), m_open.raw.size(), 1);
    Frozen frozen;
    frozen.raw_size = static_cast<std::uint32_t>(m_open.raw.size());
    if (ZSTD_isError(size)) {
        // Out of memory inside zstd: keep the group as it is rather than lose it.
        frozen.size = frozen.raw_size;
        frozen.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(frozen.size);
        std::memcpy(frozen.bytes.get(), m_open.raw.data(), frozen.size);
    } else {
        frozen.size = static_cast<std::uint32_t>(size);
        frozen.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(frozen.size);
        std::memcpy(frozen.bytes.get(), buffer.data(), frozen.size);
    }
    m_frozen.push_back(std::move(frozen));
    m_open.raw.clear();
    m_open.at.clear();
    m_open.metas.clear();
}

ChangeStore::Group const& ChangeStore::group(std::uint32_t g) const {
    // Index m_frozen.size() is the open group. Any other group is unpacked into m_cache, so a
    // reference returned by an earlier call for a different group is overwritten.
    if (g == m_frozen.size())
        return m_open;
    if (m_cached == g)
        return m_cache;
    Frozen const& frozen = m_frozen[g];
    m_cache.raw.resize(frozen.raw_size);
    if (frozen.size == frozen.raw_size) {
        std::memcpy(m_cache.raw.data(), frozen.bytes.get(), frozen.size);
    } else {
        std::size_t const got =
            ZSTD_decompress(m_cache.raw.data(), frozen.raw_size, frozen.bytes.get(), frozen.size);
        assert(got == frozen.raw_size && "a compressed group decompresses to its size");
        (void)got;
    }
    m_cache.at.clear();
    m_cache.metas.clear();
    std::uint8_t const* p = m_cache.raw.data();
    std::size_t pos = 0;
    Meta previous;
    // Walks every record to rebuild the offsets and metadata. Each delta is decoded against the
    // change before it, as append encoded it; dependencies, actors and operations are skipped by
    // their counts and length.
    while (pos < m_cache.raw.size()) {
        Meta meta;
        meta.actor = static_cast<std::uint32_t>(get_varint(p, pos));
        meta.seq = unzigzag(previous.seq, get_varint(p, pos));
        meta.start_op = unzigzag(previous.start_op, get_varint(p, pos));
        meta.last_op = meta.start_op + get_varint(p, pos);
        m_cache.at.push_back(static_cast<std::uint32_t>(pos));
        for (std::uint64_t n = get_varint(p, pos); n > 0; --n)
            get_varint(p, pos);
        for (std::uint64_t n = get_varint(p, pos); n > 0; --n)
            get_varint(p, pos);
        pos += get_varint(p, pos);
        m_cache.metas.push_back(meta);
        previous = meta;
    }
    m_cached = g;
    return m_cache;
}

ChangeView ChangeStore::view_in(Group const& group, std::uint32_t base, std::uint32_t k) const {
    Meta const& meta = group.metas[k];
    ChangeView view{meta.actor, meta.seq, meta.start_op, meta.last_op, {}, {}, {}};
    std::uint8_t const* p = group.raw.data();
    std::size_t pos = group.at[k];
    m_deps.clear();
    for (std::uint64_t n = get_varint(p, pos); n > 0; --n)
        m_deps.push_back(base + k - static_cast<std::uint32_t>(get_varint(p, pos)));
    m_others.clear();
    for (std::uint64_t n = get_varint(p, pos); n > 0; --n)
        m_others.push_back(static_cast<std::uint32_t>(get_varint(p, pos)));
    std::size_t const length = get_varint(p, pos);
    m_ops.clear();
    // Unpacks the element references with the same transcode that packed them.
    transcode_ops({p + pos, length}, meta.start_op, m_ops);
    view.deps = m_deps;
    view.others = m_others;
    view.ops = m_ops;
    return view;
}

ChangeView ChangeStore::view(std::uint32_t index) const {
    assert(index < m_count && "a change position within the store");
    // The group and the slot within it come from dividing the position by k_group.
    std::uint32_t const g = index / k_group;
    return view_in(group(g), g * k_group, index % k_group);
}

std::uint64_t ChangeStore::last_op(std::uint32_t index) const {
    std::uint32_t const g = index / k_group;
    return group(g).metas[index % k_group].last_op;
}

// An estimate: the hash chunks and their pointers, the frozen bytes and headers, and the
// capacities of the open and cached groups; the scratch vectors are not counted.
std::size_t ChangeStore::memory_usage() const {
    std::size_t bytes = m_hashes.capacity() * sizeof(void*) +
                        m_hashes.size() * sizeof(std::array<ChangeHash, k_hash_chunk>) +
                        m_frozen.capacity() * sizeof(Frozen);
    for (Frozen const& frozen : m_frozen)
        bytes += frozen.size;
    for (Group const* g : std::array<Group const*, 2>{&m_open, &m_cache})
        bytes += g->raw.capacity() + g->at.capacity() * sizeof(std::uint32_t) +
                 g->metas.capacity() * sizeof(Meta);
    return bytes;
}

} // namespace doc::detail
