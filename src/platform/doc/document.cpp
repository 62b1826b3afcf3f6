/*
 * Holds a document's in-memory state and its local editing calls. Impl interns actor ids as small
 * indexes, with index 0 the document's own actor. It maps public ObjIds to internal Ids and keeps
 * objects keyed by Id, with the root map at Id{0,0}. Readers look an object up and turn stored
 * values into public ones. Writers build a codec::Op through map_put_op, element_op or insert_op,
 * check the value, and hand the op to run_local, which numbers it, applies it through apply_op and
 * queues it in tx_ops. Conflicting writes are settled by greater, so the op with the larger id
 * wins.
 */
#include "platform/doc/document_state.hpp"

#include "platform/doc/utf8.hpp"

#include <fmt/format.h>

namespace doc {

namespace {

// Gives an object type a name for error messages; the trailing return covers a value outside the
// three enum cases.
char const* type_name(ObjType type) {
    switch (type) {
    case ObjType::Map:
        return "map";
    case ObjType::List:
        return "list";
    case ObjType::Text:
        return "text";
    }
    return "object";
}

} // namespace

// The store orders ids through greater, using a lambda that captures this; Impl lives behind a
// unique_ptr in Document, so moving a Document keeps that pointer valid. The own actor is interned
// first so that it gets index 0, which actor_id and run_local rely on.
Document::Impl::Impl(ActorId actor) : store([this](Id a, Id b) { return greater(a, b); }) {
    intern_actor(actor);
    reset_state();
}

// Higher counter wins; on equal counters the actors' full ids are compared, not their indexes, so
// every replica picks the same winner whatever order it interned actors in. For example, {5, any
// actor} beats {4, any actor}.
bool Document::Impl::greater(Id a, Id b) const {
    if (a.counter != b.counter)
        return a.counter > b.counter;
    return actors[a.actor] > actors[b.actor];
}

// Returns the existing index, or appends the actor with zeroed actor_seq and actor_max_op entries,
// keeping the three vectors the same length and indexed alike.
std::uint32_t Document::Impl::intern_actor(ActorId const& actor) {
    auto [it, added] = actor_index.try_emplace(actor, static_cast<std::uint32_t>(actors.size()));
    if (added) {
        actors.push_back(actor);
        actor_seq.push_back(0);
        actor_max_op.push_back(0);
    }
    return it->second;
}

// A counter of 0 stands for the root, so any id with counter 0 becomes ObjId::root().
ObjId Document::Impl::to_public(Id id) const {
    if (id.counter == 0)
        return ObjId::root();
    return ObjId{id.counter, actors[id.actor]};
}

// An actor this document never saw gives nullopt rather than being interned, so lookups of its
// objects fail.
std::optional<Id> Document::Impl::to_internal(ObjId const& id) const {
    if (id.is_root())
        return Id{0, 0};
    auto it = actor_index.find(id.actor);
    if (it == actor_index.end())
        return std::nullopt;
    return Id{id.counter, it->second};
}

Obj* Document::Impl::object(Id id) const {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second.get();
}

Obj* Document::Impl::object(ObjId const& id) const {
    auto internal = to_internal(id);
    return internal ? object(*internal) : nullptr;
}

// Object references become public Object handles; any other stored value must hold a Scalar.
Value Document::Impl::to_value(StoredValue const& v) const {
    if (auto const* ref = std::get_if<ObjRef>(&v))
        return Object{ref->type, to_public(ref->id)};
    return std::get<Scalar>(v);
}

// Clears all objects and sequence state, then recreates the empty root map at Id{0,0}; the actor
// tables are kept.
void Document::Impl::reset_state() {
    objects.clear();
    store.clear();
    auto root = std::make_unique<Obj>();
    root->type = ObjType::Map;
    objects.emplace(Id{0, 0}, std::move(root));
}

std::expected<Obj*, std::string> Document::Impl::object_of_type(ObjId const& id,
                                                                ObjType type) const {
    Obj* obj = object(id);
    if (obj == nullptr)
        return std::unexpected(fmt::format("the document has no object {}", id.to_string()));
    if (obj->type != type)
        return std::unexpected(fmt::format("object {} is a {}, not a {}", id.to_string(),
                                           type_name(obj->type), type_name(type)));
    return obj;
}

// utf8::count gives an empty result for invalid UTF-8. Only string scalars are checked.
std::expected<void, std::string> Document::Impl::check_scalar(Scalar const& value) const {
    if (auto const* s = std::get_if<std::string>(&value); s && !utf8::count(*s))
        return std::unexpected("the text is not valid UTF-8");
    return {};
}

// Expects op.obj to name an existing object. An object value creates the new object under the op's
// own id, so an object's id is the id of the op that made it. Every op counts as one revision.
void Document::Impl::apply_op(codec::Op const& op, Id op_id) {
    using codec::OpKind;
    Obj* obj = object(Id{op.obj.counter, op.obj.actor});
    auto stored_value = [&](codec::OpValue const& v) -> StoredValue {
        if (!v.is_object)
            return v.scalar;
        auto created = std::make_unique<Obj>();
        created->type = v.type;
        objects.emplace(op_id, std::move(created));
        return ObjRef{v.type, op_id};
    };
    ++revision;
    switch (op.kind) {
    case OpKind::PutMap:
    // A delete is stored as a slot flagged deleted with a Null value, so a later put with a
    // greater id can still win, and a concurrent put with a smaller id that arrives afterwards
    // cannot bring the key back.
    case OpKind::DeleteMap: {
        StoredValue value = op.kind == OpKind::PutMap ? stored_value(op.value) : Scalar{Null{}};
        auto it = obj->map.find(op.key);
        if (it == obj->map.end()) {
            obj->map.emplace(op.key,
                             MapSlot{op_id, op.kind == OpKind::DeleteMap, std::move(value)});
        } else if (greater(op_id, it->second.id)) {
            it->second = MapSlot{op_id, op.kind == OpKind::DeleteMap, std::move(value)};
        }
        break;
    }
    // The value goes into slots, and the sequence element holds that slot's index; PutList and get
    // find the value again through elem().value(). An elem counter of 0 means an insert at the
    // head.
    case OpKind::Insert: {
        auto slot = static_cast<std::uint32_t>(obj->slots.size());
        obj->slots.push_back(ListSlot{op_id, stored_value(op.value)});
        std::optional<Id> after;
        if (op.elem.counter != 0)
            after = Id{op.elem.counter, op.elem.actor};
        store.insert_run(obj->seq, after, op_id, 1, [&](std::size_t) { return slot; });
        break;
    }
    // The callback decodes the next code point of op.text on each call, so a text element holds
    // the code point itself, not a slot index; text() writes it back with utf8::append.
    case OpKind::InsertText: {
        std::optional<Id> after;
        if (op.elem.counter != 0)
            after = Id{op.elem.counter, op.elem.actor};
        std::size_t pos = 0;
        store.insert_run(obj->seq, after, op_id, op.count, [&](std::size_t) {
            return static_cast<std::uint32_t>(*utf8::next(op.text, pos));
        });
        break;
    }
    // The element stays where it is; only its slot is replaced, and only when op_id is greater
    // than the slot's current id.
    case OpKind::PutList: {
        auto loc = store.find(obj->seq, Id{op.elem.counter, op.elem.actor});
        ListSlot& slot = obj->slots[loc->elem().value()];
        StoredValue value = stored_value(op.value);
        if (greater(op_id, slot.id))
            slot = ListSlot{op_id, std::move(value)};
        break;
    }
    // Removes op.count elements whose counters follow one another from op.elem, all of one actor,
    // matching how splice_text groups ids.
    case OpKind::DeleteList:
        for (std::uint64_t k = 0; k < op.count; ++k) {
            auto loc = store.find(obj->seq, Id{op.elem.counter + k, op.elem.actor});
            store.remove(obj->seq, *loc);
        }
        break;
    }
}

// Local ops take counter max_op + 1 and actor index 0. tx_start keeps the first counter of the
// open transaction. max_op then grows by codec::op_width, so the next op's counter comes after
// every counter this op used.
Id Document::Impl::run_local(codec::Op op) {
    Id const op_id{max_op + 1, 0};
    if (tx_ops.empty())
        tx_start = op_id.counter;
    apply_op(op, op_id);
    max_op += codec::op_width(op);
    tx_ops.push_back(std::move(op));
    return op_id;
}

// ---- Document: construction

Document::Document() : Document(ActorId::random()) {}
Document::Document(ActorId actor) : m_impl(std::make_unique<Impl>(actor)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// The own actor is always interned first, in Impl's constructor.
ActorId Document::actor_id() const {
    return m_impl->actors[0];
}

// ---- reading

std::optional<Value> Document::get(ObjId const& map, std::string_view key) const {
    Obj const* obj = m_impl->object(map);
    if (obj == nullptr || obj->type != ObjType::Map)
        return std::nullopt;
    auto it = obj->map.find(key);
    if (it == obj->map.end() || it->second.deleted)
        return std::nullopt;
    return m_impl->to_value(it->second.value);
}

// index counts only visible elements; visible_at steps over removed ones to find the element.
std::optional<Value> Document::get(ObjId const& list, std::size_t index) const {
    Obj const* obj = m_impl->object(list);
    if (obj == nullptr || obj->type != ObjType::List || index >= obj->seq.visible())
        return std::nullopt;
    auto loc = m_impl->store.visible_at(obj->seq, index);
    return m_impl->to_value(obj->slots[loc.elem().value()].value);
}

std::optional<ObjType> Document::object_type(ObjId const& obj) const {
    Obj const* o = m_impl->object(obj);
    if (o == nullptr)
        return std::nullopt;
    return o->type;
}

// An unknown object has length 0. Lists and text report visible elements; a map is walked, deleted
// keys included, and only the keys not deleted are counted.
std::size_t Document::length(ObjId const& obj) const {
    Obj const* o = m_impl->object(obj);
    if (o == nullptr)
        return 0;
    if (o->type != ObjType::Map)
        return o->seq.visible();
    std::size_t n = 0;
    for (auto const& [key, slot] : o->map)
        n += slot.deleted ? 0 : 1;
    return n;
}

std::vector<std::string> Document::keys(ObjId const& map) const {
    std::vector<std::string> out;
    Obj const* o = m_impl->object(map);
    if (o == nullptr || o->type != ObjType::Map)
        return out;
    for (auto const& [key, slot] : o->map)
        if (!slot.deleted)
            out.push_back(key);
    return out;
}

// Walks every element of every block, skipping removed ones. The reserve uses the visible count
// because each code point takes at least one byte.
std::string Document::text(ObjId const& text) const {
    std::string out;
    Obj const* o = m_impl->object(text);
    if (o == nullptr || o->type != ObjType::Text)
        return out;
    out.reserve(o->seq.visible());
    for (auto const& block : o->seq.blocks())
        for (detail::Elem const& e : block->elems)
            if (!e.removed())
                utf8::append(out, e.value());
    return out;
}

// ---- writing

namespace {

codec::Ref ref_of(Id id) {
    return codec::Ref{id.actor, id.counter};
}

std::unexpected<std::string> index_error(std::size_t index, std::size_t length) {
    return std::unexpected(
        fmt::format("index {} is beyond the end of the list (length {})", index, length));
}

} // namespace

// The object and key are checked before the op is built. to_internal cannot fail here, because
// object_of_type has just found the object through the same conversion.
std::expected<codec::Op, std::string> Document::Impl::map_put_op(ObjId const& map,
                                                                 std::string_view key) {
    auto obj = object_of_type(map, ObjType::Map);
    if (!obj)
        return std::unexpected(obj.error());
    if (!utf8::count(key))
        return std::unexpected("the map key is not valid UTF-8");
    codec::Op op;
    op.kind = codec::OpKind::PutMap;
    op.obj = ref_of(*to_internal(map));
    op.key = std::string(key);
    return op;
}

// The target must be an existing visible element, so index must be below the length. op.elem names
// the element by id rather than by position, so concurrent edits still address the same element.
std::expected<codec::Op, std::string>
Document::Impl::element_op(ObjId const& list, std::size_t index, codec::OpKind kind) {
    auto obj = object_of_type(list, ObjType::List);
    if (!obj)
        return std::unexpected(obj.error());
    if (index >= (*obj)->seq.visible())
        return index_error(index, (*obj)->seq.visible());
    codec::Op op;
    op.kind = kind;
    op.obj = ref_of(*to_internal(list));
    op.elem = ref_of(store.visible_at((*obj)->seq, index).elem().id());
    return op;
}

// index may equal the length, which appends. anchor_for gives the element to insert after; when it
// gives none, op.elem is left unset and apply_op treats the insert as going at the head.
std::expected<codec::Op, std::string> Document::Impl::insert_op(ObjId const& list,
                                                                std::size_t index) {
    auto obj = object_of_type(list, ObjType::List);
    if (!obj)
        return std::unexpected(obj.error());
    if (index > (*obj)->seq.visible())
        return index_error(index, (*obj)->seq.visible());
    codec::Op op;
    op.kind = codec::OpKind::Insert;
    op.obj = ref_of(*to_internal(list));
    if (auto anchor = store.anchor_for((*obj)->seq, index))
        op.elem = ref_of(*anchor);
    return op;
}

// An error from building the op is returned before the value is checked, and nothing is applied on
// either failure.
std::expected<void, std::string>
Document::Impl::write_scalar(std::expected<codec::Op, std::string> op, Scalar value) {
    if (!op)
        return std::unexpected(op.error());
    if (auto r = check_scalar(value); !r)
        return r;
    op->value.scalar = std::move(value);
    run_local(std::move(*op));
    return {};
}

// The new object's public id is the id of the op that created it.
std::expected<ObjId, std::string>
Document::Impl::write_object(std::expected<codec::Op, std::string> op, ObjType type) {
    if (!op)
        return std::unexpected(op.error());
    op->value.is_object = true;
    op->value.type = type;
    return to_public(run_local(std::move(*op)));
}

std::expected<void, std::string> Document::put(ObjId const& map, std::string_view key,
                                               Scalar value) {
    return m_impl->write_scalar(m_impl->map_put_op(map, key), std::move(value));
}

std::expected<ObjId, std::string> Document::put_object(ObjId const& map, std::string_view key,
                                                       ObjType type) {
    return m_impl->write_object(m_impl->map_put_op(map, key), type);
}

// Deleting a key that is missing or already deleted succeeds and emits no op.
std::expected<void, std::string> Document::delete_key(ObjId const& map, std::string_view key) {
    auto obj = m_impl->object_of_type(map, ObjType::Map);
    if (!obj)
        return std::unexpected(obj.error());
    auto it = (*obj)->map.find(key);
    if (it == (*obj)->map.end() || it->second.deleted)
        return {};
    codec::Op op;
    op.kind = codec::OpKind::DeleteMap;
    op.obj = ref_of(*m_impl->to_internal(map));
    op.key = std::string(key);
    m_impl->run_local(std::move(op));
    return {};
}

std::expected<void, std::string> Document::put(ObjId const& list, std::size_t index, Scalar value) {
    return m_impl->write_scalar(m_impl->element_op(list, index, codec::OpKind::PutList),
                                std::move(value));
}

std::expected<ObjId, std::string> Document::put_object(ObjId const& list, std::size_t index,
                                                       ObjType type) {
    return m_impl->write_object(m_impl->element_op(list, index, codec::OpKind::PutList), type);
}

std::expected<void, std::string> Document::insert(ObjId const& list, std::size_t index,
                                                  Scalar value) {
    return m_impl->write_scalar(m_impl->insert_op(list, index), std::move(value));
}

std::expected<ObjId, std::string> Document::insert_object(ObjId const& list, std::size_t index,
                                                          ObjType type) {
    return m_impl->write_object(m_impl->insert_op(list, index), type);
}

std::expected<void, std::string> Document::remove(ObjId const& list, std::size_t index) {
    auto op = m_impl->element_op(list, index, codec::OpKind::DeleteList);
    if (!op)
        return std::unexpected(op.error());
    op->count = 1;
    m_impl->run_local(std::move(*op));
    return {};
}

// Positions count code points. The range test uses remove > length - pos so that pos + remove
// cannot overflow. Invalid UTF-8 is rejected before any op is applied, so a failed splice changes
// nothing.
std::expected<void, std::string> Document::splice_text(ObjId const& text, std::size_t pos,
                                                       std::size_t remove,
                                                       std::string_view insert) {
    auto found = m_impl->object_of_type(text, ObjType::Text);
    if (!found)
        return std::unexpected(found.error());
    Obj* obj = *found;
    std::size_t const length = obj->seq.visible();
    if (pos > length || remove > length - pos)
        return std::unexpected(
            fmt::format("the range {}..{} is beyond the end of the text (length {})", pos,
                        pos + remove, length));
    auto const insert_count = utf8::count(insert);
    if (!insert_count)
        return std::unexpected("the text is not valid UTF-8");
    codec::Ref const obj_ref = ref_of(*m_impl->to_internal(text));

    // Steps from the block and offset of pos across block ends, skipping tombstones, until remove
    // ids are gathered; the range check guarantees there are enough visible elements.
    if (remove > 0) {
        // Gather the ids first: the removal ops below change visibility as they go.
        std::vector<Id> ids;
        ids.reserve(remove);
        auto loc = m_impl->store.visible_at(obj->seq, pos);
        auto const& blocks = obj->seq.blocks();
        std::size_t bi = loc.block->pos;
        std::size_t off = loc.offset;
        while (ids.size() < remove) {
            auto const& elems = blocks[bi]->elems;
            if (off >= elems.size()) {
                ++bi;
                off = 0;
                continue;
            }
            if (!elems[off].removed())
                ids.push_back(elems[off].id());
            ++off;
        }
        // One op per run of consecutive ids of one actor.
        for (std::size_t i = 0; i < ids.size();) {
            std::size_t j = i + 1;
            while (j < ids.size() && ids[j].actor == ids[i].actor &&
                   ids[j].counter == ids[i].counter + (j - i))
                ++j;
            codec::Op op;
            op.kind = codec::OpKind::DeleteList;
            op.obj = obj_ref;
            op.elem = ref_of(ids[i]);
            op.count = j - i;
            m_impl->run_local(std::move(op));
            i = j;
        }
    }
    // The anchor is taken after the deletions have run, so pos now counts only the characters left
    // before the removed range.
    if (*insert_count > 0) {
        codec::Op op;
        op.kind = codec::OpKind::InsertText;
        op.obj = obj_ref;
        if (auto anchor = m_impl->store.anchor_for(obj->seq, pos))
            op.elem = ref_of(*anchor);
        op.text = std::string(insert);
        op.count = *insert_count;
        m_impl->run_local(std::move(op));
    }
    return {};
}

// An estimate: the 64 bytes added per object, per map key and per waiting change stand in for
// container overhead.
std::size_t Document::memory_usage() const {
    Impl const& d = *m_impl;
    std::size_t bytes = sizeof(Impl) + d.store.memory_usage();
    bytes += d.objects.size() * (sizeof(Obj) + 64);
    for (auto const& [id, obj] : d.objects) {
        bytes += obj->slots.capacity() * sizeof(ListSlot);
        bytes += obj->map.size() * (sizeof(MapSlot) + 64);
    }
    bytes += d.changes.memory_usage();
    bytes += d.by_hash.memory_usage();
    for (auto const& [hash, w] : d.waiting)
        bytes += sizeof(WaitingChange) + w.bytes.capacity() + 64;
    return bytes;
}

} // namespace doc
