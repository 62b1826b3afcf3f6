#pragma once

// The binary form of a change. A change lists the ids of other operations as (actor,
// counter) where the actor is an index into the change's own actor table: 0 is the
// change's author, 1… the other actors in `others`.
//
//   byte     format version (1)
//   16 bytes author actor id
//   varint   seq, start_op
//   varint   number of dependencies, then 32-byte hashes in strictly ascending order
//   varint   number of other actors, then 16-byte ids (distinct, none the author)
//   varint   number of operations (at least one), then each operation:
//     byte   kind
//     ref    object (counter 0 = the root map)
//     PutMap:     string key, value          DeleteMap:  string key
//     Insert:     ref after (0 = head), value
//     InsertText: ref after, string (UTF-8, one element per scalar value)
//     PutList:    ref element, value         DeleteList: ref first element, varint count
//   ref      varint actor index, varint counter
//   string   varint byte length, bytes (UTF-8)
//   value    byte tag: 0 null, 1 false, 2 true, 3 signed (zig-zag varint), 4 unsigned
//            varint, 5 double (8 bytes little-endian), 6 string, 7 new map, 8 new list,
//            9 new text
// Operation ids: the first operation has id start_op; an InsertText of n scalar values
// takes n consecutive ids, every other operation one.

#include "platform/doc/types.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace doc::codec {

struct Ref {
    std::uint32_t actor = 0;
    std::uint64_t counter = 0;

    bool operator==(Ref const&) const = default;
};

enum class OpKind : std::uint8_t {
    PutMap = 1,
    DeleteMap = 2,
    Insert = 3,
    InsertText = 4,
    PutList = 5,
    DeleteList = 6,
};

struct OpValue {
    bool is_object = false;
    ObjType type = ObjType::Map; // when is_object
    Scalar scalar;               // otherwise
};

struct Op {
    OpKind kind = OpKind::PutMap;
    Ref obj;
    std::string key;         // PutMap, DeleteMap
    Ref elem;                // Insert, InsertText: after; PutList, DeleteList: target
    std::uint64_t count = 1; // ids taken (InsertText) or elements deleted (DeleteList)
    OpValue value;           // PutMap, Insert, PutList
    std::string text;        // InsertText
};

// Number of operation ids an operation takes.
inline std::uint64_t op_width(Op const& op) {
    return op.kind == OpKind::InsertText ? op.count : 1;
}

struct Change {
    ActorId actor;
    std::uint64_t seq = 0;
    std::uint64_t start_op = 0;
    std::vector<ChangeHash> deps; // sorted ascending
    std::vector<ActorId> others;
    std::vector<Op> ops;
};

// Largest operation counter a change may reach; keeps counter arithmetic far from overflow.
inline constexpr std::uint64_t k_max_counter = std::uint64_t{1} << 62;
// Largest encoded change: what one log record holds. A local commit refuses a larger one,
// so no writer stores a change that readers refuse.
inline constexpr std::size_t k_max_change_bytes = std::size_t{64} << 20;
// Most operations in one change; bounds the memory one decoded change takes (an operation
// in memory is far larger than its few encoded bytes). Commit refuses more.
inline constexpr std::uint64_t k_max_ops = std::uint64_t{1} << 20;
// How far beyond the counters of its dependencies a change may start. An honest writer
// starts right after them; a change that jumps further is refused, so that a crafted change
// cannot push every later writer's counters to the end of their range.
inline constexpr std::uint64_t k_max_counter_jump = std::uint64_t{1} << 32;

std::vector<std::uint8_t> encode(Change const& change);
// Where the operations (their count first) start in the bytes of a valid change.
std::size_t ops_offset(std::span<std::uint8_t const> bytes);
void append_varint(std::vector<std::uint8_t>& out, std::uint64_t v);
// Strict: rejects truncation, trailing bytes, bad tags, invalid UTF-8, unsorted or
// duplicate dependencies, actor indexes out of range and references to operations that
// cannot precede the operation naming them. Error texts start with "malformed change: ".
std::expected<Change, std::string> decode(std::span<std::uint8_t const> bytes);
// decode into `change`, reusing its vectors; on failure `change` holds no valid change.
std::expected<void, std::string> decode_into(std::span<std::uint8_t const> bytes, Change& change);

} // namespace doc::codec
