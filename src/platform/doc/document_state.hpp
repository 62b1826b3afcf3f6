#pragma once

// The inside of a Document: objects, sequences, the change graph and the open
// transaction. Only document*.cpp include this.

#include "platform/doc/change_codec.hpp"
#include "platform/doc/change_store.hpp"
#include "platform/doc/document.hpp"
#include "platform/doc/sequence.hpp"

#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace doc {

using detail::Id;

struct IdHash {
    std::size_t operator()(Id id) const {
        return std::hash<std::uint64_t>{}(id.counter * 31 + id.actor);
    }
};

struct ChangeHashHasher {
    std::size_t operator()(ChangeHash const& h) const {
        std::size_t v;
        std::memcpy(&v, h.bytes.data(), sizeof v);
        return v;
    }
};

struct ObjRef {
    ObjType type = ObjType::Map;
    Id id;

    bool operator==(ObjRef const&) const = default;
};

using StoredValue = std::variant<Scalar, ObjRef>;

struct MapSlot {
    Id id;
    bool deleted = false;
    StoredValue value;
};

struct ListSlot {
    Id id;
    StoredValue value;
};

struct Obj {
    ObjType type = ObjType::Map;
    std::map<std::string, MapSlot, std::less<>> map; // Map
    detail::Sequence seq;                            // List, Text
    std::vector<ListSlot> slots;                     // List: element values
};

// Change hash -> position in the change store, open addressing over the store's own
// hashes (4 bytes a slot instead of a node per change).
class ChangeIndex {
public:
    std::optional<std::uint32_t> find(detail::ChangeStore const& changes,
                                      ChangeHash const& hash) const;
    // Adds the change at `index`, which must not be present yet; every change before it
    // must be in the index.
    void insert(detail::ChangeStore const& changes, std::uint32_t index);
    std::size_t memory_usage() const { return m_slots.capacity() * sizeof(std::uint32_t); }

private:
    static constexpr std::uint32_t k_empty = 0xFFFFFFFFu;
    // Up to 2^24 - 1 changes a slot holds a byte of the change's hash above the change's
    // position, so that a probe reads the hash itself (far away in memory) only when that
    // byte matches; beyond, slots hold bare positions.
    static constexpr std::uint32_t k_narrow_limit = (1u << 24) - 1;
    static std::uint32_t tag(ChangeHash const& hash) { return hash.bytes[8]; }
    void rebuild(detail::ChangeStore const& changes, std::uint32_t count, std::size_t size);
    std::vector<std::uint32_t> m_slots;
    std::size_t m_used = 0;
    bool m_wide = false;
};

struct WaitingChange {
    std::vector<std::uint8_t> bytes;
    codec::Change change;
    std::size_t missing = 0;
};

struct Document::Impl {
    explicit Impl(ActorId actor);

    // actors: index 0 is this document's own actor
    std::vector<ActorId> actors;
    std::map<ActorId, std::uint32_t> actor_index;
    std::vector<std::uint64_t> actor_seq;    // last sequence number applied, per actor
    std::vector<std::uint64_t> actor_max_op; // greatest counter used, per actor

    detail::SequenceStore store;
    std::unordered_map<Id, std::unique_ptr<Obj>, IdHash> objects;
    std::uint64_t max_op = 0;
    std::uint64_t revision = 0;

    detail::ChangeStore changes; // in the order applied
    ChangeIndex by_hash;
    std::optional<std::uint32_t> change_index(ChangeHash const& hash) const {
        return by_hash.find(changes, hash);
    }
    bool knows(ChangeHash const& hash) const { return by_hash.find(changes, hash).has_value(); }
    // The encoded bytes of the change at `index`, rebuilt byte for byte into `out`; the
    // returned view is valid until the store is read again.
    detail::ChangeView encode_change(std::uint32_t index, std::vector<std::uint8_t>& out) const;
    std::vector<ChangeHash> heads;         // sorted; few
    std::vector<std::uint32_t> head_index; // their positions, in the same order
    void remove_head(ChangeHash const& hash);
    void add_head(ChangeHash const& hash, std::uint32_t index);
    // change_index for a dependency: most often a head, found without the index.
    std::optional<std::uint32_t> dependency_index(ChangeHash const& hash) const;

    std::unordered_map<ChangeHash, WaitingChange, ChangeHashHasher> waiting;
    std::unordered_map<ChangeHash, std::vector<ChangeHash>, ChangeHashHasher> waiting_on;

    codec::Change scratch_change; // the change being applied
    std::vector<std::uint32_t> scratch_deps;
    std::vector<std::uint32_t> scratch_table;
    // What check_remote() learns of the change it checks: objects and elements the change
    // creates, by the counter of the creating op (ops of one change have increasing
    // counters, so these stay sorted), and the number of elements it creates per object (a
    // short list, turned into a map when a change inserts into many objects).
    struct CheckScratch {
        struct CreatedElems {
            std::uint64_t counter;
            Id obj;
            std::uint64_t count;
        };
        std::vector<std::pair<std::uint64_t, ObjType>> created_objects;
        std::vector<CreatedElems> created_elems;
        std::vector<std::pair<Id, std::uint64_t>> created_counts;
        std::unordered_map<Id, std::uint64_t, IdHash> created_counts_map;
        std::vector<std::uint32_t> deps; // the dependencies' positions, sorted
    };
    mutable CheckScratch check_scratch;

    std::vector<codec::Op> tx_ops; // refs carry document actor indexes
    std::uint64_t tx_start = 0;
    CommitSink sink;

    bool greater(Id a, Id b) const;
    std::uint32_t intern_actor(ActorId const& actor);
    ObjId to_public(Id id) const;
    std::optional<Id> to_internal(ObjId const& id) const;
    Obj* object(Id id) const;
    Obj* object(ObjId const& id) const;
    Value to_value(StoredValue const& v) const;
    void reset_state();

    std::expected<Obj*, std::string> object_of_type(ObjId const& id, ObjType type) const;
    std::expected<void, std::string> check_scalar(Scalar const& value) const;
    // Checked operations with their value still to fill in: writing `key` of `map`, acting on
    // element `index` of `list` (PutList, DeleteList), inserting at `index` of `list`.
    std::expected<codec::Op, std::string> map_put_op(ObjId const& map, std::string_view key);
    std::expected<codec::Op, std::string> element_op(ObjId const& list, std::size_t index,
                                                     codec::OpKind kind);
    std::expected<codec::Op, std::string> insert_op(ObjId const& list, std::size_t index);
    // Runs a checked operation (or passes on its error) with `value`, or with a new object.
    std::expected<void, std::string> write_scalar(std::expected<codec::Op, std::string> op,
                                                  Scalar value);
    std::expected<ObjId, std::string> write_object(std::expected<codec::Op, std::string> op,
                                                   ObjType type);

    // Applies one operation (refs in document actor indexes) whose id is `op_id`; the
    // operation has been checked.
    void apply_op(codec::Op const& op, Id op_id);
    // Runs a local operation: applies it and adds it to the open transaction.
    Id run_local(codec::Op op);

    // `deps` are the positions of the change's dependencies, all applied.
    std::expected<void, std::string> check_remote(codec::Change const& change,
                                                  std::vector<codec::Op> const& ops,
                                                  std::uint32_t actor,
                                                  std::span<std::uint32_t const> deps) const;
    std::expected<void, std::string> apply_ready(std::span<std::uint8_t const> bytes,
                                                 codec::Change& change, ChangeHash const& hash);
    std::expected<void, std::string> apply_ready(std::span<std::uint8_t const> bytes,
                                                 codec::Change& change, ChangeHash const& hash,
                                                 std::span<std::uint32_t const> deps);
    // Adds an applied change: `bytes` its encoding, `actor` and `others` its actors as
    // document actor indexes, `last_op` the id of its last operation, `deps` the positions
    // of its dependencies.
    void record_change(std::span<std::uint8_t const> bytes, ChangeHash const& hash,
                       codec::Change const& change, std::uint32_t actor,
                       std::span<std::uint32_t const> others, std::uint64_t last_op);
    void record_change(std::span<std::uint8_t const> bytes, ChangeHash const& hash,
                       codec::Change const& change, std::uint32_t actor,
                       std::span<std::uint32_t const> others, std::uint64_t last_op,
                       std::span<std::uint32_t const> deps);
    std::expected<void, std::string> apply_encoded(std::span<std::uint8_t const> bytes);
    std::expected<void, std::string> apply_encoded(std::span<std::uint8_t const> bytes,
                                                   ChangeHash const& hash);
};

} // namespace doc
