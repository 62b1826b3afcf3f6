#pragma once

// The collaborative document: an operation-based CRDT of maps, lists, scalars and text.
//
// Every write is an operation with a unique id (counter, actor). Maps keep, per key, the
// value of the operation with the greatest id (last writer wins). Lists and texts are
// replicated growable arrays: an element is inserted after another element by id and
// removal leaves a tombstone, so concurrent edits keep every insertion. Writes collect in
// the open transaction; commit() turns them into one change (actor, sequence number,
// first operation counter, the hashes of the changes it depends on, operations), hashed
// with SHA-256. The heads are the hashes of the changes no other change depends on.
// Applying the same set of changes in any order gives the same document and heads.
// Changes whose dependencies are missing wait and are applied when they arrive.
//
// Text positions and lengths count Unicode scalar values; texts are read and written as
// UTF-8. Not thread-safe, not even for const calls (reading old changes fills caches): a
// document belongs to one thread (the UI thread).

#include "platform/doc/types.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doc {

// The header of one encoded change, as decoded by inspect_change().
struct ChangeInfo {
    ActorId actor;
    std::uint64_t seq = 0;      // 1 for an actor's first change
    std::uint64_t start_op = 0; // counter of its first operation
    std::vector<ChangeHash> deps;
    std::size_t op_count = 0;
    ChangeHash hash;
};

// Decodes and checks one encoded change without applying it. Malformed input gives a
// clear error text; the decoder never trusts a length it has not checked.
std::expected<ChangeInfo, std::string> inspect_change(std::span<std::uint8_t const> bytes);

class Document {
public:
    // A new empty document with a random actor id.
    Document();
    explicit Document(ActorId actor);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(Document const&) = delete;
    Document& operator=(Document const&) = delete;

    ActorId actor_id() const;

    // ---- reading (total: an unknown object, a wrong kind or a missing key reads as absent)

    std::optional<Value> get(ObjId const& map, std::string_view key) const;
    std::optional<Value> get(ObjId const& list, std::size_t index) const;
    // The kind of an object, or nothing when this document has no such object.
    std::optional<ObjType> object_type(ObjId const& obj) const;
    // Map: number of keys; list: number of elements; text: number of scalar values.
    std::size_t length(ObjId const& obj) const;
    // Keys of a map in byte order.
    std::vector<std::string> keys(ObjId const& map) const;
    // The characters of a text object as UTF-8; empty when it is not a text object.
    std::string text(ObjId const& text) const;

    // ---- writing (into the open transaction; errors name what was wrong)

    std::expected<void, std::string> put(ObjId const& map, std::string_view key, Scalar value);
    std::expected<ObjId, std::string> put_object(ObjId const& map, std::string_view key,
                                                 ObjType type);
    std::expected<void, std::string> delete_key(ObjId const& map, std::string_view key);

    // Replaces the element at `index`.
    std::expected<void, std::string> put(ObjId const& list, std::size_t index, Scalar value);
    std::expected<ObjId, std::string> put_object(ObjId const& list, std::size_t index,
                                                 ObjType type);
    // Inserts before the element at `index`; `index` == length appends.
    std::expected<void, std::string> insert(ObjId const& list, std::size_t index, Scalar value);
    std::expected<ObjId, std::string> insert_object(ObjId const& list, std::size_t index,
                                                    ObjType type);
    std::expected<void, std::string> remove(ObjId const& list, std::size_t index);

    // Deletes `remove` scalar values at `pos` and inserts `insert` (UTF-8) there.
    std::expected<void, std::string> splice_text(ObjId const& text, std::size_t pos,
                                                 std::size_t remove, std::string_view insert);

    // ---- transactions and changes

    // True while the open transaction holds operations.
    bool has_pending() const;
    // Closes the open transaction into a change and hands it to the commit sink. Returns
    // the new change's hash, or nothing when the transaction was empty. The change is part
    // of the document even when the sink fails; the sink's error is returned. A change that
    // could not be stored or read back (larger than one change may be, or with counters at
    // the end of their range) is refused: the transaction is undone and an error returned.
    std::expected<std::optional<ChangeHash>, std::string> commit();
    // Undoes the open transaction's operations.
    void rollback();

    // Called with every change committed locally, encoded. A stored document installs one
    // that appends the change to its log.
    using CommitSink = std::function<std::expected<void, std::string>(
        ChangeHash const& hash, std::span<std::uint8_t const> encoded)>;
    void set_commit_sink(CommitSink sink);

    // Sorted hashes of the changes that no other change depends on.
    std::vector<ChangeHash> heads() const;
    // The heads as text: hex hashes joined by ",", stable for equal heads.
    std::string heads_text() const;
    // Increases whenever the visible content changes (local writes, rollbacks, merged
    // changes); lets a reader skip re-reading an unchanged document.
    std::uint64_t revision() const;

    bool has_change(ChangeHash const& hash) const;
    // Number of changes applied.
    std::size_t change_count() const;
    // Received changes waiting for dependencies that have not arrived.
    std::size_t waiting_change_count() const;
    // Sorted hashes of the changes that waiting changes depend on and that have not
    // arrived (not even as waiting changes themselves).
    std::vector<ChangeHash> missing_dependencies() const;

    // Encoded changes that are not ancestors of `have` (all of them for empty `have`), in
    // an order in which they can be applied. Unknown hashes in `have` are ignored.
    std::vector<std::vector<std::uint8_t>> changes_since(std::span<ChangeHash const> have) const;

    // Every applied change in the order applied (dependencies first): its hash, encoded
    // bytes, and the positions in that order of its dependencies (in the change's order).
    void visit_changes(
        std::function<void(ChangeHash const& hash, std::span<std::uint8_t const> bytes,
                           std::span<std::uint32_t const> dep_positions)> const& visit) const;

    // Applies encoded changes from another replica. Commits the open transaction first.
    // Known changes are skipped; changes with missing dependencies wait. A malformed
    // change is rejected with an error text and changes nothing; the others still apply.
    std::expected<void, std::string> apply_change(std::span<std::uint8_t const> encoded);
    std::expected<void, std::string>
    apply_changes(std::span<std::vector<std::uint8_t> const> encoded);
    // apply_change for a caller that has just computed `hash` = SHA-256 of `encoded` (the
    // storage, which hashes every change it rebuilds from a snapshot).
    std::expected<void, std::string> apply_hashed_change(std::span<std::uint8_t const> encoded,
                                                         ChangeHash const& hash);

    // Bytes of memory held by the document's state (objects, elements, indexes, changes);
    // an estimate for benchmarks.
    std::size_t memory_usage() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Replaces the whole text of `text` with `new_text` by the smallest splice: the common
// prefix and suffix (on scalar-value boundaries) stay, only the span between is rewritten.
// Writes into the open transaction and does not commit.
std::expected<void, std::string> splice_text_diffed(Document& doc, ObjId const& text,
                                                    std::string_view new_text);

} // namespace doc
