#pragma once

// Replicated growable arrays for lists and texts.
//
// A sequence is a run of elements in document order, each named by the id of the
// operation that inserted it. An element inserted after element R is placed after R and
// after every element that follows R with a greater id (those were inserted after R
// concurrently or later and win the place next to R); ids grow along causality, so this
// gives every replica the same order whatever order the insertions arrive in. Removed
// elements stay as tombstones so that later insertions can still name them.
//
// Elements live in blocks of at most k_block_max elements. A doc-wide hash index maps
// element ids to blocks, but only some of them: typed text is runs of elements whose
// counters follow each other (one actor, consecutive ids, side by side in one block), and
// within such a run only the first element and every k_run-th after it are indexed, as is
// the first element of every block. So for any element, one of its own id and the k_run - 1
// ids before it (same actor) is indexed and names its block; an element is found by at most
// k_run lookups plus a short scan, and the index holds a fraction of the elements.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace doc::detail {

struct Id {
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;

    bool operator==(Id const&) const = default;
};

struct Elem {
    std::uint64_t counter;
    std::uint32_t actor;
    // bit 31: removed; bit 30: in the element index; bits 0-29: scalar value (text) or
    // slot (list)
    std::uint32_t payload;

    Id id() const { return {counter, actor}; }
    bool removed() const { return (payload & k_removed) != 0; }
    bool indexed() const { return (payload & k_indexed) != 0; }
    std::uint32_t value() const { return payload & k_value; }

    static constexpr std::uint32_t k_removed = 0x80000000u;
    static constexpr std::uint32_t k_indexed = 0x40000000u;
    static constexpr std::uint32_t k_value = 0x3FFFFFFFu;
};
static_assert(sizeof(Elem) == 16);

class Sequence;

struct Block {
    std::vector<Elem> elems;
    Sequence* owner = nullptr;
    std::uint32_t visible = 0; // elements not removed
    std::uint32_t pos = 0;     // index in the owner's block list
    std::uint32_t id = 0;      // index in the store's block table
};

class Sequence {
public:
    std::size_t visible() const { return m_visible; }
    std::size_t total() const { return m_total; }
    std::vector<std::unique_ptr<Block>> const& blocks() const { return m_blocks; }

private:
    friend class SequenceStore;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::size_t m_visible = 0;
    std::size_t m_total = 0;
};

// Position of one element.
struct Loc {
    Block* block = nullptr;
    std::uint32_t offset = 0;

    Elem& elem() const { return block->elems[offset]; }
};

// Owns the element index and the block table of all sequences of one document.
class SequenceStore {
public:
    // Orders two ids: counter first, then the actors' bytes. Given by the document.
    using Greater = std::function<bool(Id, Id)>;
    explicit SequenceStore(Greater greater);

    void clear();

    // The element `id` of `seq`, if it is there.
    std::optional<Loc> find(Sequence const& seq, Id id) const;
    // The visible element at `index` (< seq.visible()).
    Loc visible_at(Sequence const& seq, std::size_t index) const;
    // The element after which an insertion lands at visible `index`: nothing for the head.
    std::optional<Id> anchor_for(Sequence const& seq, std::size_t index) const;

    // Inserts `count` elements with ids first.counter… (consecutive, one actor) after
    // `after` (nothing: the head), placed by the rule above. payload(i) gives the i-th
    // element's payload. `after` must be in `seq`.
    void insert_run(Sequence& seq, std::optional<Id> after, Id first, std::size_t count,
                    std::function<std::uint32_t(std::size_t)> const& payload);

    // Marks an element removed; false when it already was.
    bool remove(Sequence& seq, Loc loc);

    std::size_t memory_usage() const;

private:
    struct Slot {
        std::uint64_t counter; // 0: empty
        std::uint32_t actor;
        std::uint32_t block;
    };

    Slot* slot_for(Id id) const;
    void index_put(Id id, std::uint32_t block);
    // Adds the element at `offset` of `block` to the index.
    void index_elem(Block* block, std::size_t offset);
    void grow_index();
    void split_if_needed(Sequence& seq, Block* block);
    // A block of `seq` in the block table, not yet in the sequence.
    std::unique_ptr<Block> make_block(Sequence& seq);
    Block* new_block(Sequence& seq, std::size_t pos);

    Greater m_greater;
    mutable std::vector<Slot> m_slots;
    std::size_t m_used = 0;
    std::vector<Block*> m_block_table;
    // Where the last insertion put its elements: the next insertion is most often right
    // after them (typing), and needs no index lookup to find its anchor.
    struct Hint {
        Id first;
        std::uint64_t count = 0;
        std::uint32_t block = 0;
        std::uint32_t offset = 0;
    };
    Hint m_hint;
};

} // namespace doc::detail
