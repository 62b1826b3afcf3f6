// Commits, the change graph, and applying changes from other replicas.

#include "platform/doc/checksum.hpp"
#include "platform/doc/document_state.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace doc {

// Returns the codec's error text unchanged when decoding fails. The hash is SHA-256 of the exact
// bytes given, the same value apply_change computes, so it can be compared with heads() or
// has_change(). Nothing is checked against any document: dependencies, sequence numbers and
// counters are reported as decoded.
std::expected<ChangeInfo, std::string> inspect_change(std::span<std::uint8_t const> bytes) {
    auto change = codec::decode(bytes);
    if (!change)
        return std::unexpected(change.error());
    ChangeInfo info;
    info.actor = change->actor;
    info.seq = change->seq;
    info.start_op = change->start_op;
    info.deps = std::move(change->deps);
    info.op_count = change->ops.size();
    info.hash = sha256(bytes);
    return info;
}

// Requires every dependency to be applied already: the index from dependency_index is dereferenced
// without a check. Local commits meet this because their dependencies are the current heads.
void Document::Impl::record_change(std::span<std::uint8_t const> bytes, ChangeHash const& hash,
                                   codec::Change const& change, std::uint32_t actor,
                                   std::span<std::uint32_t const> others, std::uint64_t last_op) {
    std::vector<std::uint32_t> deps;
    deps.reserve(change.deps.size());
    for (auto const& dep : change.deps)
        deps.push_back(*dependency_index(dep));
    record_change(bytes, hash, change, actor, others, last_op, deps);
}

// `heads` is kept sorted, and `head_index` holds each head's store index at the same position.
// Both are erased at the same offset so they stay parallel. A hash that is not a head is ignored.
void Document::Impl::remove_head(ChangeHash const& hash) {
    auto it = std::lower_bound(heads.begin(), heads.end(), hash);
    if (it != heads.end() && *it == hash) {
        head_index.erase(head_index.begin() + (it - heads.begin()));
        heads.erase(it);
    }
}

// Inserts at the sorted position in both parallel vectors. A hash that is already a head is not
// added twice.
void Document::Impl::add_head(ChangeHash const& hash, std::uint32_t index) {
    auto it = std::lower_bound(heads.begin(), heads.end(), hash);
    if (it == heads.end() || *it != hash) {
        head_index.insert(head_index.begin() + (it - heads.begin()), index);
        heads.insert(it, hash);
    }
}

// Searches the few heads first and falls back to the full hash index. Returns nothing when the
// change has not been applied, which apply_encoded treats as a missing dependency.
std::optional<std::uint32_t> Document::Impl::dependency_index(ChangeHash const& hash) const {
    auto it = std::lower_bound(heads.begin(), heads.end(), hash);
    if (it != heads.end() && *it == hash)
        return head_index[static_cast<std::size_t>(it - heads.begin())];
    return change_index(hash);
}

// Heads update: every dependency stops being a head and the new change becomes one. For example,
// heads {A, B} and a change C depending on A give heads {B, C}.
void Document::Impl::record_change(std::span<std::uint8_t const> bytes, ChangeHash const& hash,
                                   codec::Change const& change, std::uint32_t actor,
                                   std::span<std::uint32_t const> others, std::uint64_t last_op,
                                   std::span<std::uint32_t const> deps) {
    for (auto const& dep : change.deps)
        remove_head(dep);
    // Every change starts after every counter of its ancestry (local commits by
    // construction, remote ones by check_remote), so its last operation is also the
    // greatest counter of its ancestry.
    std::uint32_t const index =
        changes.append(hash, detail::ChangeView{actor, change.seq, change.start_op, last_op, deps,
                                                others, bytes.subspan(codec::ops_offset(bytes))});
    // Made findable by hash only after the store holds it, because the index reads hashes back
    // from the store.
    by_hash.insert(changes, index);
    add_head(hash, index);
    // The sequence number is set, not maxed; check_remote has already required it to be exactly
    // one past the previous value.
    actor_seq[actor] = change.seq;
    actor_max_op[actor] = std::max(actor_max_op[actor], last_op);
    max_op = std::max(max_op, last_op);
}

// Rebuilds the full encoded change into `out`, clearing it first so callers can reuse one buffer.
// The header is rebuilt from stored fields (version, author bytes, varint seq and start_op,
// dependency hashes, other actors' bytes), followed by the operation bytes kept verbatim. rollback
// decodes the result again with codec::decode.
detail::ChangeView Document::Impl::encode_change(std::uint32_t index,
                                                 std::vector<std::uint8_t>& out) const {
    auto const view = changes.view(index);
    out.clear();
    out.push_back(1); // format version
    out.insert(out.end(), actors[view.actor].bytes.begin(), actors[view.actor].bytes.end());
    codec::append_varint(out, view.seq);
    codec::append_varint(out, view.start_op);
    codec::append_varint(out, view.deps.size());
    for (std::uint32_t dep : view.deps) {
        auto const& h = changes.hash(dep).bytes;
        out.insert(out.end(), h.begin(), h.end());
    }
    codec::append_varint(out, view.others.size());
    for (std::uint32_t other : view.others)
        out.insert(out.end(), actors[other].bytes.begin(), actors[other].bytes.end());
    out.insert(out.end(), view.ops.begin(), view.ops.end());
    return view;
}

// Open addressing with linear probing over a power-of-two table (rebuild sizes it 256, then
// doubles), so `& mask` wraps the probe. insert keeps the load at most 4/5, so an empty slot
// always ends a search for an absent hash.
std::optional<std::uint32_t> ChangeIndex::find(detail::ChangeStore const& changes,
                                               ChangeHash const& hash) const {
    if (m_slots.empty())
        return std::nullopt;
    std::size_t const mask = m_slots.size() - 1;
    std::uint32_t const t = tag(hash);
    for (std::size_t i = ChangeHashHasher{}(hash)&mask;; i = (i + 1) & mask) {
        std::uint32_t const slot = m_slots[i];
        if (slot == k_empty)
            return std::nullopt;
        // Wide slots hold a bare store index, so every occupied slot costs a hash comparison.
        if (m_wide) {
            if (changes.hash(slot) == hash)
                return slot;
        } else if ((slot >> 24) == t && changes.hash(slot & k_narrow_limit) == hash) {
            return slot & k_narrow_limit;
        }
    }
}

// Clears the table to `size` empty slots and re-inserts store indexes 0 to count-1. Callers pass
// the index being inserted as `count`, so that entry is placed afterwards by the caller.
void ChangeIndex::rebuild(detail::ChangeStore const& changes, std::uint32_t count,
                          std::size_t size) {
    // Every change before `count` is in the index: put them back in the order stored,
    // which reads their hashes front to back instead of at random.
    m_slots.assign(size, k_empty);
    m_used = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        insert(changes, i);
}

void ChangeIndex::insert(detail::ChangeStore const& changes, std::uint32_t index) {
    // A narrow slot packs a tag above bit 24 and the index below it, so an index reaching
    // k_narrow_limit no longer fits. The table switches to wide slots once and is rewritten at the
    // same size without tags.
    if (!m_wide && index >= k_narrow_limit) {
        m_wide = true;
        rebuild(changes, index, m_slots.size());
    }
    // Hashes are uniform, so linear probing stays short up to a high load.
    if ((m_used + 1) * 5 > m_slots.size() * 4)
        rebuild(changes, index, m_slots.empty() ? 256 : m_slots.size() * 2);
    // Worked example of the load rule above: with 256 slots and 204 entries, (204+1)*5 = 1025 >
    // 1024, so the 205th entry doubles the table to 512. An empty table grows to 256 on its first
    // insert.
    std::size_t const mask = m_slots.size() - 1;
    ChangeHash const& hash = changes.hash(index);
    std::size_t i = ChangeHashHasher{}(hash)&mask;
    // There is no duplicate check: each index must be inserted only once, as record_change does.
    while (m_slots[i] != k_empty)
        i = (i + 1) & mask;
    // In narrow mode the tag lets find skip most slots without reading a hash from the store.
    m_slots[i] = m_wide ? index : (tag(hash) << 24 | index);
    ++m_used;
}

// ---- local commits

bool Document::has_pending() const {
    return !m_impl->tx_ops.empty();
}

// Returns nothing without changing anything when no operations are pending.
std::expected<std::optional<ChangeHash>, std::string> Document::commit() {
    Impl& d = *m_impl;
    if (d.tx_ops.empty())
        return std::nullopt;
    // A change no reader would accept must never be stored: the edit is undone instead.
    auto refuse = [&](std::string text) -> std::expected<std::optional<ChangeHash>, std::string> {
        // rollback returns early on an empty transaction, so one placeholder op forces it to
        // rebuild the state from the stored changes. This undoes the writes already applied and
        // resets max_op to tx_start - 1.
        if (d.tx_ops.empty())
            d.tx_ops.resize(1); // rollback() undoes a non-empty transaction
        rollback();
        return std::unexpected(std::move(text));
    };
    if (d.tx_ops.size() > codec::k_max_ops)
        return refuse(fmt::format("The edit is too large to store: it makes {} operations, at "
                                  "most {} fit in one change; it was undone",
                                  d.tx_ops.size(), codec::k_max_ops));
    if (d.max_op + 1 >= codec::k_max_counter)
        return refuse("The document's operation counters are used up, so no further edit can be "
                      "stored; the edit was undone");
    codec::Change change;
    // Actor index 0 is always this document's own actor: its id, its sequence number, and the
    // actor passed to record_change below.
    change.actor = d.actors[0];
    change.seq = d.actor_seq[0] + 1;
    change.start_op = d.tx_start;
    // A local change depends on exactly the current heads, all of which are applied, so
    // record_change can resolve them unchecked.
    change.deps.assign(d.heads.begin(), d.heads.end());
    // Document actor indexes become indexes into the change's own actor table.
    std::map<std::uint32_t, std::uint32_t> table{{0, 0}};
    std::vector<std::uint32_t> others;
    auto translate = [&](codec::Ref& ref) {
        // A counter of 0 names no operation (the root object, or the start of a list), so its
        // actor is left as is. apply_ready maps such refs to actor 0.
        if (ref.counter == 0)
            return;
        auto [it, added] = table.try_emplace(ref.actor, static_cast<std::uint32_t>(table.size()));
        if (added) {
            change.others.push_back(d.actors[ref.actor]);
            others.push_back(ref.actor);
        }
        ref.actor = it->second;
    };
    change.ops = std::move(d.tx_ops);
    // The moved-from vector is cleared explicitly so has_pending() reports false from here on.
    d.tx_ops.clear();
    for (auto& op : change.ops) {
        translate(op.obj);
        translate(op.elem);
    }
    auto const bytes = codec::encode(change);
    if (bytes.size() > codec::k_max_change_bytes) {
        // The ops are put back so refuse rolls back a non-empty transaction.
        d.tx_ops = std::move(change.ops);
        return refuse(fmt::format("The edit is too large to store: it takes {:.1f} MiB, at most "
                                  "{} MiB fit in one change; it was undone",
                                  static_cast<double>(bytes.size()) / (1 << 20),
                                  codec::k_max_change_bytes >> 20));
    }
    auto const hash = sha256(bytes);
    // The last operation counter is d.max_op, which the transaction's writes have already
    // advanced. The change is recorded before the sink runs, so a sink failure does not remove it.
    d.record_change(bytes, hash, change, 0, others, d.max_op);
    if (d.sink) {
        if (auto r = d.sink(hash, bytes); !r)
            return std::unexpected(r.error());
    }
    return hash;
}

void Document::rollback() {
    Impl& d = *m_impl;
    if (d.tx_ops.empty())
        return;
    d.tx_ops.clear();
    // Frees the undone transaction's counters, so the next transaction starts at the same
    // tx_start.
    d.max_op = d.tx_start - 1;
    // Rebuild the state from the changes: simple, and rollbacks are rare.
    d.reset_state();
    std::vector<std::uint8_t> bytes;
    // Replays every stored change in store order, which is dependency-first. Change-local actor
    // indexes are mapped back to document indexes through actor_index.
    for (std::uint32_t i = 0; i < d.changes.size(); ++i) {
        d.encode_change(i, bytes);
        auto change = codec::decode(bytes);
        std::vector<std::uint32_t> table{d.actor_index.at(change->actor)};
        for (auto const& other : change->others)
            table.push_back(d.actor_index.at(other));
        std::uint64_t op_id = change->start_op;
        for (auto& op : change->ops) {
            op.obj.actor = op.obj.counter == 0 ? 0 : table[op.obj.actor];
            op.elem.actor = op.elem.counter == 0 ? 0 : table[op.elem.actor];
            d.apply_op(op, Id{op_id, table[0]});
            // Each op takes op_width counters. For example, start_op 10 with op widths 3 and 1
            // gives ids 10 and 13.
            op_id += codec::op_width(op);
        }
    }
    // Bumped even though the content may equal what was committed, because the undone writes had
    // already changed what readers saw.
    ++d.revision;
}

void Document::set_commit_sink(CommitSink sink) {
    m_impl->sink = std::move(sink);
}

std::vector<ChangeHash> Document::heads() const {
    return {m_impl->heads.begin(), m_impl->heads.end()};
}

// `heads` is sorted, so equal head sets give equal text.
std::string Document::heads_text() const {
    std::string out;
    for (auto const& h : m_impl->heads) {
        if (!out.empty())
            out.push_back(',');
        out += h.to_hex();
    }
    return out;
}

std::uint64_t Document::revision() const {
    return m_impl->revision;
}

bool Document::has_change(ChangeHash const& hash) const {
    return m_impl->knows(hash);
}

std::size_t Document::change_count() const {
    return m_impl->changes.size();
}

std::size_t Document::waiting_change_count() const {
    return m_impl->waiting.size();
}

std::vector<ChangeHash> Document::missing_dependencies() const {
    std::vector<ChangeHash> out;
    // Keys of waiting_on are hashes that some waiting change still needs. Those that are waiting
    // themselves have arrived, so they are left out.
    for (auto const& [hash, dependents] : m_impl->waiting_on)
        if (!m_impl->waiting.contains(hash))
            out.push_back(hash);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::vector<std::uint8_t>>
Document::changes_since(std::span<ChangeHash const> have) const {
    Impl const& d = *m_impl;
    // Marks `have` and all of its ancestors by a depth-first walk over the stored dependency
    // indexes. A change reached twice is skipped by the `known` check.
    std::vector<bool> known(d.changes.size(), false);
    std::vector<std::uint32_t> stack;
    for (auto const& h : have)
        if (auto index = d.change_index(h))
            stack.push_back(*index);
    while (!stack.empty()) {
        std::uint32_t const i = stack.back();
        stack.pop_back();
        if (known[i])
            continue;
        known[i] = true;
        auto const view = d.changes.view(i);
        stack.insert(stack.end(), view.deps.begin(), view.deps.end());
    }
    std::vector<std::vector<std::uint8_t>> out;
    // Store order places every change after its dependencies, so the output can be applied in
    // sequence. For example, with chain A←B←C and have = [B], only C is returned.
    for (std::uint32_t i = 0; i < d.changes.size(); ++i) {
        if (known[i])
            continue;
        std::vector<std::uint8_t> bytes;
        d.encode_change(i, bytes);
        out.push_back(std::move(bytes));
    }
    return out;
}

void Document::visit_changes(
    std::function<void(ChangeHash const&, std::span<std::uint8_t const>,
                       std::span<std::uint32_t const>)> const& visit) const {
    Impl const& d = *m_impl;
    std::vector<std::uint8_t> bytes;
    // The store's view lasts only until the store is read again, and the visitor may read
    // it (changes_since, a nested visit): the visitor gets copies of its own.
    std::vector<std::uint32_t> deps;
    for (std::uint32_t i = 0; i < d.changes.size(); ++i) {
        auto const view = d.encode_change(i, bytes);
        // Copies the dependency positions out of the view before the visitor can read the store.
        deps.assign(view.deps.begin(), view.deps.end());
        visit(d.changes.hash(i), bytes, deps);
    }
}

// ---- changes from other replicas

std::expected<void, std::string>
Document::Impl::check_remote(codec::Change const& change, std::vector<codec::Op> const& ops,
                             std::uint32_t actor, std::span<std::uint32_t const> deps) const {
    auto who = [&] { return change.actor.to_hex(); };
    // The sequence number must be exactly one past the last one seen from this actor. A number at
    // or below it is a second, different change with a used number (an identical one was skipped
    // as known). A higher number means a gap: last 4 and incoming 6 reports that nothing holds
    // change 5.
    if (change.seq != actor_seq[actor] + 1)
        return std::unexpected(
            actor_seq[actor] >= change.seq
                ? fmt::format("actor {} wrote two different changes numbered {}", who(), change.seq)
                : fmt::format("change {} of actor {} depends on nothing that holds change {}",
                              change.seq, who(), change.seq - 1));
    // Old changes are read a compressed group at a time: dependencies in hash order would
    // read a group per dependency, so many are visited in stored order.
    std::span<std::uint32_t const> stored_order = deps;
    // Store indexes sort into stored order. The sorted copy goes into scratch so the caller's span
    // stays untouched.
    if (deps.size() > 8) {
        check_scratch.deps.assign(deps.begin(), deps.end());
        std::sort(check_scratch.deps.begin(), check_scratch.deps.end());
        stored_order = check_scratch.deps;
    }
    std::uint64_t deps_max_op = 0;
    for (std::uint32_t dep : stored_order)
        deps_max_op = std::max(deps_max_op, changes.last_op(dep));
    // Counters must exceed every counter in the dependencies and in this actor's earlier changes.
    // record_change relies on this when it takes the change's last op as the greatest counter of
    // its ancestry.
    if (change.start_op <= deps_max_op || change.start_op <= actor_max_op[actor])
        return std::unexpected(
            fmt::format("change {} of actor {} reuses operation counters it has already seen",
                        change.seq, who()));
    // For example, with deps_max_op 100 the change may start at most k_max_counter_jump counters
    // later.
    if (change.start_op - deps_max_op > codec::k_max_counter_jump)
        return std::unexpected(fmt::format(
            "change {} of actor {} starts its operation counters far beyond its dependencies",
            change.seq, who()));

    // Objects and elements this change creates, for the ops after them (scratch kept by the
    // document, so that checking a change allocates nothing).
    auto& created_objects = check_scratch.created_objects;
    auto& created_elems = check_scratch.created_elems;
    auto& created_counts = check_scratch.created_counts;
    auto& created_counts_map = check_scratch.created_counts_map;
    created_objects.clear();
    created_elems.clear();
    created_counts.clear();
    created_counts_map.clear();
    // Counts the elements this change inserts into each object. A linear vector serves up to 16
    // objects. After that, all entries move into the map, and the non-empty map is used from then
    // on.
    auto created_count = [&](Id obj_id) -> std::uint64_t& {
        if (created_counts_map.empty()) {
            for (auto& [id, count] : created_counts)
                if (id == obj_id)
                    return count;
            if (created_counts.size() < 16)
                return created_counts.emplace_back(obj_id, 0).second;
            created_counts_map.insert(created_counts.begin(), created_counts.end());
            created_counts.clear();
        }
        return created_counts_map[obj_id];
    };
    // An object counts as existing if the document has it or if an earlier op of this change
    // created it. New objects carry this actor and op ids in increasing order, so created_objects
    // is sorted by counter.
    auto type_of = [&](Id id) -> std::optional<ObjType> {
        if (Obj const* obj = object(id))
            return obj->type;
        if (id.actor != actor)
            return std::nullopt;
        auto it =
            std::lower_bound(created_objects.begin(), created_objects.end(), id.counter,
                             [](auto const& entry, std::uint64_t c) { return entry.first < c; });
        if (it == created_objects.end() || it->first != id.counter)
            return std::nullopt;
        return it->second;
    };
    // Runs in created_elems are sorted by starting counter. upper_bound finds the last run
    // starting at or before the element, which must lie within it and in the same object. For
    // example, a text insert at op 20 of width 5 creates elements 20 to 24: element 23 matches, 25
    // does not.
    auto elem_exists = [&](Id obj_id, Id elem) {
        if (Obj const* obj = object(obj_id); obj && store.find(obj->seq, elem))
            return true;
        if (elem.actor != actor)
            return false;
        auto it =
            std::upper_bound(created_elems.begin(), created_elems.end(), elem.counter,
                             [](std::uint64_t c, auto const& entry) { return c < entry.counter; });
        if (it == created_elems.begin())
            return false;
        --it;
        return it->obj == obj_id && elem.counter < it->counter + it->count;
    };
    auto fail = [&](std::string_view what) {
        return std::unexpected(fmt::format("change {} of actor {} {}", change.seq, who(), what));
    };

    using codec::OpKind;
    std::uint64_t op_id = change.start_op;
    // Every op is checked before any is applied, so a rejected change applies none of its ops.
    for (auto const& op : ops) {
        Id const obj_id{op.obj.counter, op.obj.actor};
        auto const type = type_of(obj_id);
        if (!type)
            return fail("names an object that does not exist");
        bool type_ok = false;
        switch (op.kind) {
        case OpKind::PutMap:
        case OpKind::DeleteMap:
            type_ok = *type == ObjType::Map;
            break;
        case OpKind::Insert:
        case OpKind::PutList:
            type_ok = *type == ObjType::List;
            break;
        case OpKind::InsertText:
            type_ok = *type == ObjType::Text;
            break;
        // Removal works on both lists and texts, never on maps.
        case OpKind::DeleteList:
            type_ok = *type != ObjType::Map;
            break;
        }
        if (!type_ok)
            return fail("applies an operation to an object of the wrong kind");
        Id const elem{op.elem.counter, op.elem.actor};
        switch (op.kind) {
        case OpKind::Insert:
        case OpKind::InsertText:
            // An anchor counter of 0 inserts at the start and names no element.
            if (elem.counter != 0 && !elem_exists(obj_id, elem))
                return fail("inserts after an element that does not exist");
            created_elems.push_back({op_id, obj_id, codec::op_width(op)});
            created_count(obj_id) += codec::op_width(op);
            break;
        case OpKind::PutList:
            if (!elem_exists(obj_id, elem))
                return fail("sets an element that does not exist");
            break;
        case OpKind::DeleteList: {
            Obj const* obj = object(obj_id);
            // The bound is checked before the per-element loop, so a huge count is refused without
            // running that loop count times.
            std::uint64_t bound = obj ? obj->seq.total() : 0;
            bound += created_count(obj_id);
            if (op.count > bound)
                return fail("removes more elements than the list holds");
            // Removal covers elem.counter to elem.counter+count-1 of the same actor, each of which
            // must exist.
            for (std::uint64_t k = 0; k < op.count; ++k)
                if (!elem_exists(obj_id, Id{elem.counter + k, elem.actor}))
                    return fail("removes an element that does not exist");
            break;
        }
        default:
            break;
        }
        // Only these op kinds can carry an object value. Recording it lets later ops in the same
        // change target the new object.
        if ((op.kind == OpKind::PutMap || op.kind == OpKind::Insert ||
             op.kind == OpKind::PutList) &&
            op.value.is_object)
            created_objects.emplace_back(op_id, op.value.type);
        op_id += codec::op_width(op);
    }
    return {};
}

// Every dependency must already be applied; the index is dereferenced unchecked. This holds for
// waiting changes released once their missing count reaches zero.
std::expected<void, std::string> Document::Impl::apply_ready(std::span<std::uint8_t const> bytes,
                                                             codec::Change& change,
                                                             ChangeHash const& hash) {
    std::vector<std::uint32_t> deps;
    deps.reserve(change.deps.size());
    for (auto const& dep : change.deps)
        deps.push_back(*dependency_index(dep));
    return apply_ready(bytes, change, hash, deps);
}

std::expected<void, std::string> Document::Impl::apply_ready(std::span<std::uint8_t const> bytes,
                                                             codec::Change& change,
                                                             ChangeHash const& hash,
                                                             std::span<std::uint32_t const> deps) {
    // The change's actor table becomes document indexes: slot 0 is the author and the others
    // follow. Ops are rewritten in place, which is why the change is taken by non-const reference.
    std::uint32_t const actor = intern_actor(change.actor);
    std::vector<std::uint32_t>& table = scratch_table;
    table.assign(1, actor);
    for (auto const& other : change.others)
        table.push_back(intern_actor(other));
    for (auto& op : change.ops) {
        op.obj.actor = op.obj.counter == 0 ? 0 : table[op.obj.actor];
        op.elem.actor = op.elem.counter == 0 ? 0 : table[op.elem.actor];
    }
    if (auto r = check_remote(change, change.ops, actor, deps); !r)
        return r;
    std::uint64_t op_id = change.start_op;
    for (auto const& op : change.ops) {
        apply_op(op, Id{op_id, actor});
        op_id += codec::op_width(op);
    }
    // op_id has moved one past the last id, so the last op is op_id - 1. For example, start 10
    // with widths 3 and 1 ends at 14, giving last_op 13.
    record_change(bytes, hash, change, actor, std::span(table).subspan(1), op_id - 1, deps);
    return {};
}

std::expected<void, std::string>
Document::Impl::apply_encoded(std::span<std::uint8_t const> bytes) {
    return apply_encoded(bytes, sha256(bytes));
}

std::expected<void, std::string> Document::Impl::apply_encoded(std::span<std::uint8_t const> bytes,
                                                               ChangeHash const& hash) {
    // A change delivered again, whether applied or waiting, is accepted as a no-op. The empty
    // check skips the waiting lookup in the usual case.
    if (knows(hash) || (!waiting.empty() && waiting.contains(hash)))
        return {};
    // The decoded change is scratch kept by the document: its vectors keep their capacity
    // from one change to the next.
    codec::Change* change = &scratch_change;
    if (auto decoded = codec::decode_into(bytes, *change); !decoded)
        return std::unexpected(decoded.error());
    std::size_t missing = 0;
    std::vector<std::uint32_t>& deps = scratch_deps;
    deps.clear();
    // Dependencies that are not yet applied are only counted here, so the change can wait on all
    // of them at once.
    for (auto const& dep : change->deps) {
        if (auto index = dependency_index(dep))
            deps.push_back(*index);
        else
            ++missing;
    }
    if (missing > 0) {
        // The caller's span does not outlive the call, so a waiting change keeps its own copy of
        // the bytes and of the decoded change.
        std::vector<std::uint8_t> owned(bytes.begin(), bytes.end());
        for (auto const& dep : change->deps)
            if (!knows(dep))
                waiting_on[dep].push_back(hash);
        // `missing` is decremented as each dependency is applied. The change becomes ready when it
        // reaches zero.
        waiting.emplace(hash, WaitingChange{std::move(owned), *change, missing});
        return {};
    }
    if (auto r = apply_ready(bytes, *change, hash, deps); !r)
        return r;

    // Changes that waited for this one may be ready now.
    std::expected<void, std::string> result;
    // Worklist of newly applied hashes. Each one can release changes waiting on it, and those in
    // turn release their own dependents.
    std::vector<ChangeHash> applied{hash};
    while (!applied.empty()) {
        ChangeHash const done = applied.back();
        applied.pop_back();
        auto it = waiting_on.find(done);
        if (it == waiting_on.end())
            continue;
        std::vector<ChangeHash> dependents = std::move(it->second);
        waiting_on.erase(it);
        for (auto const& dependent : dependents) {
            auto w = waiting.find(dependent);
            // A dependent that still lacks other dependencies stays waiting.
            if (w == waiting.end() || --w->second.missing > 0)
                continue;
            WaitingChange ready = std::move(w->second);
            waiting.erase(w);
            // Only the first error is kept. A failed change is not pushed to the worklist, so
            // changes depending on it keep waiting.
            if (auto r = apply_ready(ready.bytes, ready.change, dependent); !r) {
                if (result)
                    result = std::unexpected(r.error());
                continue;
            }
            applied.push_back(dependent);
        }
    }
    return result;
}

std::expected<void, std::string> Document::apply_change(std::span<std::uint8_t const> encoded) {
    // Pending local writes become a change before the remote one applies. An error from applying
    // takes precedence over an error from that commit.
    auto committed = commit();
    auto applied = m_impl->apply_encoded(encoded);
    if (!applied)
        return applied;
    if (!committed)
        return std::unexpected(committed.error());
    return {};
}

std::expected<void, std::string>
Document::apply_hashed_change(std::span<std::uint8_t const> encoded, ChangeHash const& hash) {
    auto committed = commit();
    auto applied = m_impl->apply_encoded(encoded, hash);
    if (!applied)
        return applied;
    if (!committed)
        return std::unexpected(committed.error());
    return {};
}

std::expected<void, std::string>
Document::apply_changes(std::span<std::vector<std::uint8_t> const> encoded) {
    auto committed = commit();
    std::expected<void, std::string> result;
    for (auto const& bytes : encoded) {
        auto r = m_impl->apply_encoded(bytes);
        // Each change is applied independently and the first error is kept. Later changes still
        // apply, and a commit error is reported only when all of them succeeded.
        if (!r && result)
            result = std::unexpected(r.error());
    }
    if (result && !committed)
        return std::unexpected(committed.error());
    return result;
}

} // namespace doc
