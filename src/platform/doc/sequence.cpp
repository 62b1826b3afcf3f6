#include "platform/doc/sequence.hpp"

#include <cassert>
#include <iterator>

namespace doc::detail {

namespace {

constexpr std::size_t k_block_max = 256;
constexpr std::size_t k_block_fill = 128;
// Longest run of elements behind one indexed element (see the header).
constexpr std::uint64_t k_run = 16;

std::size_t hash_id(std::uint64_t counter, std::uint32_t actor) {
    std::uint64_t h =
        counter * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{actor} + 1) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

} // namespace

SequenceStore::SequenceStore(Greater greater) : m_greater(std::move(greater)) {}

void SequenceStore::clear() {
    m_hint = Hint{};
    m_slots.clear();
    m_used = 0;
    m_block_table.clear();
}

SequenceStore::Slot* SequenceStore::slot_for(Id id) const {
    if (m_slots.empty())
        return nullptr;
    std::size_t const mask = m_slots.size() - 1;
    for (std::size_t i = hash_id(id.counter, id.actor) & mask;; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.counter == 0 || (s.counter == id.counter && s.actor == id.actor))
            return &s;
    }
}

void SequenceStore::grow_index() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0, 0});
    m_used = 0;
    for (Slot const& s : old)
        if (s.counter != 0)
            index_put(Id{s.counter, s.actor}, s.block);
}

void SequenceStore::index_put(Id id, std::uint32_t block) {
    if ((m_used + 1) * 4 > m_slots.size() * 3)
        grow_index();
    Slot* s = slot_for(id);
    if (s->counter == 0) {
        *s = Slot{id.counter, id.actor, block};
        ++m_used;
    } else {
        s->block = block;
    }
}

void SequenceStore::index_elem(Block* block, std::size_t offset) {
    Elem& e = block->elems[offset];
    e.payload |= Elem::k_indexed;
    index_put(e.id(), block->id);
}

std::optional<Loc> SequenceStore::find(Sequence const& seq, Id id) const {
    if (id.counter == 0)
        return std::nullopt;
    if (m_hint.count > 0 && id.actor == m_hint.first.actor && id.counter >= m_hint.first.counter &&
        id.counter - m_hint.first.counter < m_hint.count) {
        Block* block = m_block_table[m_hint.block];
        if (block->owner == &seq) {
            std::size_t const at = m_hint.offset + (id.counter - m_hint.first.counter);
            if (at < block->elems.size() && block->elems[at].counter == id.counter &&
                block->elems[at].actor == id.actor)
                return Loc{block, static_cast<std::uint32_t>(at)};
        }
    }
    // The nearest indexed element at or before `id` in its run: if `id` is in the sequence,
    // the first of id, id-1, … that the index holds is in the same block.
    for (std::uint64_t k = 0; k < k_run && k < id.counter; ++k) {
        Slot const* s = slot_for(Id{id.counter - k, id.actor});
        if (s == nullptr || s->counter == 0)
            continue;
        Block* block = m_block_table[s->block];
        if (block->owner != &seq)
            return std::nullopt;
        for (std::uint32_t i = 0; i < block->elems.size(); ++i) {
            Elem const& e = block->elems[i];
            if (e.counter == id.counter && e.actor == id.actor)
                return Loc{block, i};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

Loc SequenceStore::visible_at(Sequence const& seq, std::size_t index) const {
    for (auto const& block : seq.m_blocks) {
        if (index >= block->visible) {
            index -= block->visible;
            continue;
        }
        for (std::uint32_t i = 0; i < block->elems.size(); ++i) {
            if (block->elems[i].removed())
                continue;
            if (index == 0)
                return Loc{block.get(), i};
            --index;
        }
    }
    assert(false && "visible index out of range");
    return {};
}

std::optional<Id> SequenceStore::anchor_for(Sequence const& seq, std::size_t index) const {
    if (index == 0)
        return std::nullopt;
    return visible_at(seq, index - 1).elem().id();
}

std::unique_ptr<Block> SequenceStore::make_block(Sequence& seq) {
    auto block = std::make_unique<Block>();
    block->owner = &seq;
    block->id = static_cast<std::uint32_t>(m_block_table.size());
    m_block_table.push_back(block.get());
    return block;
}

Block* SequenceStore::new_block(Sequence& seq, std::size_t pos) {
    auto block = make_block(seq);
    Block* raw = block.get();
    seq.m_blocks.insert(seq.m_blocks.begin() + static_cast<std::ptrdiff_t>(pos), std::move(block));
    for (std::size_t i = pos; i < seq.m_blocks.size(); ++i)
        seq.m_blocks[i]->pos = static_cast<std::uint32_t>(i);
    return raw;
}

void SequenceStore::insert_run(Sequence& seq, std::optional<Id> after, Id first, std::size_t count,
                               std::function<std::uint32_t(std::size_t)> const& payload) {
    // Position just after the anchor, as (block index, offset); offset may equal the
    // block's size, meaning "before the next block".
    std::size_t bi = 0;
    std::size_t off = 0;
    if (after) {
        auto loc = find(seq, *after);
        assert(loc && "insertion anchor is not in the sequence");
        bi = loc->block->pos;
        off = loc->offset + 1;
    }
    // Skip the elements that follow the anchor with a greater id.
    while (bi < seq.m_blocks.size()) {
        Block& block = *seq.m_blocks[bi];
        if (off >= block.elems.size()) {
            if (bi + 1 == seq.m_blocks.size())
                break;
            ++bi;
            off = 0;
            continue;
        }
        if (!m_greater(block.elems[off].id(), first))
            break;
        ++off;
    }
    if (seq.m_blocks.empty())
        new_block(seq, 0);
    // Prefer the end of the previous block over the start of the next: typing at the end
    // of a block then keeps filling it.
    if (off == 0 && bi > 0) {
        --bi;
        off = seq.m_blocks[bi]->elems.size();
    }
    Block* block = seq.m_blocks[bi].get();
    block->elems.insert(block->elems.begin() + static_cast<std::ptrdiff_t>(off), count, Elem{});
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t const value = payload(i);
        assert((value & ~Elem::k_value) == 0 && "an element value fits in 30 bits");
        block->elems[off + i] = Elem{first.counter + i, first.actor, value};
    }
    block->visible += static_cast<std::uint32_t>(count);
    seq.m_visible += count;
    seq.m_total += count;
    // The new elements continue the run before them when they follow on; the first one
    // that an indexed element of that run no longer reaches needs an entry of its own.
    std::uint64_t next = 0;
    for (std::uint64_t k = 1; k < k_run && k <= off && k < first.counter; ++k) {
        Elem const& before = block->elems[off - k];
        if (before.actor != first.actor || before.counter != first.counter - k)
            break;
        if (before.indexed()) {
            next = k_run - k;
            break;
        }
    }
    for (std::uint64_t i = next; i < count; i += k_run)
        index_elem(block, off + i);
    // The element after the run no longer continues the run it was in.
    if (off + count < block->elems.size() && !block->elems[off + count].indexed())
        index_elem(block, off + count);
    m_hint = Hint{first, count, block->id, static_cast<std::uint32_t>(off)};
    split_if_needed(seq, block);
}

void SequenceStore::split_if_needed(Sequence& seq, Block* block) {
    if (block->elems.size() <= k_block_max)
        return;
    std::vector<Elem> all = std::move(block->elems);
    std::size_t const pieces = (all.size() + k_block_fill - 1) / k_block_fill;
    std::size_t const pos = block->pos;
    // The new blocks go in at once and the blocks after them are renumbered once: a long
    // paste makes thousands of blocks, and adding them one at a time moved and renumbered
    // every block of the text after them once per new block.
    std::vector<std::unique_ptr<Block>> added;
    added.reserve(pieces - 1);
    for (std::size_t p = 1; p < pieces; ++p)
        added.push_back(make_block(seq));
    seq.m_blocks.insert(seq.m_blocks.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                        std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
    for (std::size_t i = pos; i < seq.m_blocks.size(); ++i)
        seq.m_blocks[i]->pos = static_cast<std::uint32_t>(i);
    std::size_t start = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
        std::size_t const end = start + (all.size() - start) / (pieces - p);
        Block* target = seq.m_blocks[pos + p].get();
        target->elems.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                             all.begin() + static_cast<std::ptrdiff_t>(end));
        target->visible = 0;
        for (Elem const& e : target->elems) {
            if (!e.removed())
                ++target->visible;
            if (p != 0 && e.indexed())
                index_put(e.id(), target->id);
        }
        // A block starts a run of its own.
        if (p != 0 && !target->elems.empty())
            index_elem(target, 0);
        start = end;
    }
}

bool SequenceStore::remove(Sequence& seq, Loc loc) {
    Elem& e = loc.elem();
    if (e.removed())
        return false;
    e.payload |= Elem::k_removed;
    --loc.block->visible;
    --seq.m_visible;
    return true;
}

std::size_t SequenceStore::memory_usage() const {
    std::size_t bytes =
        m_slots.capacity() * sizeof(Slot) + m_block_table.capacity() * sizeof(Block*);
    for (Block const* block : m_block_table)
        bytes += sizeof(Block) + block->elems.capacity() * sizeof(Elem) + 2 * sizeof(void*);
    return bytes;
}

} // namespace doc::detail
