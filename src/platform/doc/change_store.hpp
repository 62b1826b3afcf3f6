#pragma once

// The applied changes of one document, kept small: the kept history of every keystroke
// dominates a document's memory.
//
// Hashes sit in fixed-size chunks (32 bytes a change, no growth slack). The rest of a
// change is a packed record: document actor indexes instead of 16-byte actor ids,
// positions instead of 32-byte dependency hashes, counters as differences from the
// previous record, and references to elements as distances from the operation naming them,
// so that the records of a run of keystrokes differ in little but the typed character.
// Records are grouped; a full group is compressed with zstd, and read back (one group at a
// time, the last one read kept) by the rare callers that look at old changes.
//
// Not thread-safe, not even for const calls: reading a compressed group fills a cache. A
// document is used by one thread at a time.

#include "platform/doc/types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace doc::detail {

// One change as the store hands it out. The spans point into the store and stay valid
// until the next call of view().
struct ChangeView {
    std::uint32_t actor = 0; // document actor index of the author
    std::uint64_t seq = 0;
    std::uint64_t start_op = 0;
    std::uint64_t last_op = 0;
    std::span<std::uint32_t const> deps;   // positions of the dependencies, in hash order
    std::span<std::uint32_t const> others; // document actor indexes of the change's others
    std::span<std::uint8_t const> ops;     // the encoded operations (count first), as encoded
};

class ChangeStore {
public:
    ChangeStore();
    ~ChangeStore();
    ChangeStore(ChangeStore&&) noexcept;
    ChangeStore& operator=(ChangeStore&&) noexcept;

    std::uint32_t size() const { return m_count; }
    ChangeHash const& hash(std::uint32_t index) const {
        return (*m_hashes[index / k_hash_chunk])[index % k_hash_chunk];
    }

    // Adds a change; `ops` are the encoded operations (from their count on) exactly as in
    // the change's bytes, which are known to be valid. Returns its position.
    std::uint32_t append(ChangeHash const& hash, ChangeView const& change);

    ChangeView view(std::uint32_t index) const;
    std::uint64_t last_op(std::uint32_t index) const;

    std::size_t memory_usage() const;

private:
    static constexpr std::uint32_t k_hash_chunk = 4096;
    static constexpr std::uint32_t k_group = 512;

    struct Meta {
        std::uint32_t actor = 0;
        std::uint64_t seq = 0;
        std::uint64_t start_op = 0;
        std::uint64_t last_op = 0;
    };
    // One group's records unpacked far enough to hand out views: where each record's
    // dependencies, others and operations start, and its counters.
    struct Group {
        std::vector<std::uint8_t> raw; // packed records
        std::vector<std::uint32_t> at; // offset of each record's dependency list in raw
        std::vector<Meta> metas;
    };
    struct Frozen {
        std::unique_ptr<std::uint8_t[]> bytes; // zstd frame of the group's raw records
        std::uint32_t size = 0;
        std::uint32_t raw_size = 0;
    };

    void freeze_open_group();
    Group const& group(std::uint32_t g) const;
    ChangeView view_in(Group const& group, std::uint32_t base, std::uint32_t k) const;

    std::vector<std::unique_ptr<std::array<ChangeHash, k_hash_chunk>>> m_hashes;
    std::uint32_t m_count = 0;
    std::vector<Frozen> m_frozen;
    Group m_open;
    mutable Group m_cache;
    mutable std::uint32_t m_cached = UINT32_MAX;
    mutable std::vector<std::uint32_t> m_deps;
    mutable std::vector<std::uint32_t> m_others;
    mutable std::vector<std::uint8_t> m_ops;
};

} // namespace doc::detail
