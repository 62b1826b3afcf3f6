/*
 * Converts a Change to and from its binary form. encode streams the fields through Writer in the
 * header's layout without checking them. decode_into reads the same layout through Reader, which
 * turns every short read or bad number into an error string carrying the byte position. It checks
 * each rule as it goes, while a running next_id tracks the id the next operation will get.
 * ops_offset jumps straight to the operation count of bytes already known to be valid.
 */
#include "platform/doc/change_codec.hpp"

#include "platform/doc/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace doc::codec {

namespace {

constexpr std::uint8_t k_version = 1;

class Writer {
public:
    void byte(std::uint8_t b) { m_out.push_back(b); }
    // Base-128 with the low bits first: seven bits per byte, and the high bit set on every byte
    // but the last, so 300 becomes 0xAC 0x02.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            m_out.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        m_out.push_back(static_cast<std::uint8_t>(v));
    }
    template <std::size_t N> void bytes(std::array<std::uint8_t, N> const& b) {
        m_out.insert(m_out.end(), b.begin(), b.end());
    }
    void string(std::string_view s) {
        varint(s.size());
        m_out.insert(m_out.end(), s.begin(), s.end());
    }
    void ref(Ref const& r) {
        varint(r.actor);
        varint(r.counter);
    }
    void value(OpValue const& v) {
        // An object value carries no payload; its tag is 7 plus the object type, and read_value
        // undoes this by subtracting 7.
        if (v.is_object) {
            byte(static_cast<std::uint8_t>(7 + static_cast<int>(v.type)));
            return;
        }
        std::visit(
            [&](auto const& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, Null>) {
                    byte(0);
                } else if constexpr (std::is_same_v<T, bool>) {
                    byte(s ? 2 : 1);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    byte(3);
                    auto const u = static_cast<std::uint64_t>(s);
                    // Zig-zag: shifting left, and for negatives flipping every bit, maps 0, -1, 1,
                    // -2 to 0, 1, 2, 3, so small magnitudes of either sign stay short; -2 gives
                    // 0xFF…FC xor all ones = 3.
                    varint((u << 1) ^ (s < 0 ? ~std::uint64_t{0} : 0));
                } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                    byte(4);
                    varint(s);
                } else if constexpr (std::is_same_v<T, double>) {
                    byte(5);
                    auto bits = std::bit_cast<std::uint64_t>(s);
                    for (int i = 0; i < 8; ++i, bits >>= 8)
                        byte(static_cast<std::uint8_t>(bits));
                } else {
                    byte(6);
                    string(s);
                }
            },
            v.scalar);
    }
    std::vector<std::uint8_t> take() { return std::move(m_out); }

private:
    std::vector<std::uint8_t> m_out;
};

class Reader {
public:
    explicit Reader(std::span<std::uint8_t const> in) : m_in(in) {}

    std::size_t remaining() const { return m_in.size() - m_pos; }
    std::size_t position() const { return m_pos; }

    std::expected<std::uint8_t, std::string> byte() {
        if (remaining() < 1)
            return truncated();
        return m_in[m_pos++];
    }
    // Reads at most ten bytes, at shifts 0 to 63. The tenth byte lands at bit 63, where only its
    // lowest bit fits, so any other value bit there is refused; a tenth byte that still continues
    // ends the loop as too long.
    std::expected<std::uint64_t, std::string> varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (remaining() < 1)
                return truncated();
            std::uint8_t const b = m_in[m_pos++];
            if (shift == 63 && (b & 0x7E) != 0)
                return fail("a number is too large");
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            // A final zero byte after continuation bytes adds nothing, as in 0x80 0x00 for 0,
            // which the single byte 0x00 already encodes.
            if ((b & 0x80) == 0) {
                // One byte form per number, so that a change has exactly one encoding.
                if (b == 0 && shift > 0)
                    return fail("a number is not in its shortest form");
                return v;
            }
        }
        return fail("a number is too long");
    }
    template <std::size_t N> std::expected<std::array<std::uint8_t, N>, std::string> bytes() {
        if (remaining() < N)
            return truncated();
        std::array<std::uint8_t, N> out{};
        std::memcpy(out.data(), m_in.data() + m_pos, N);
        m_pos += N;
        return out;
    }
    std::expected<std::string, std::string> string(char const* what) {
        auto const len = varint();
        if (!len)
            return std::unexpected(len.error());
        // The length is checked against what is left before the string is built, so a huge claimed
        // length fails instead of allocating.
        if (*len > remaining())
            return fail(fmt::format("the length of a {} runs past the end", what));
        std::string s(reinterpret_cast<char const*>(m_in.data() + m_pos), *len);
        m_pos += *len;
        if (!utf8::count(s))
            return fail(fmt::format("a {} is not valid UTF-8", what));
        return s;
    }

    // Both error helpers report m_pos as it stands at the failure, which is usually just past the
    // offending bytes.
    std::unexpected<std::string> fail(std::string_view what) const {
        return std::unexpected(fmt::format("malformed change: {} (at byte {})", what, m_pos));
    }
    std::unexpected<std::string> truncated() const {
        return std::unexpected(
            fmt::format("malformed change: it ends in the middle (at byte {})", m_pos));
    }

private:
    std::span<std::uint8_t const> m_in;
    std::size_t m_pos = 0;
};

// Evaluates expr into a new local named var and returns its error from the enclosing function when
// it holds no value; it works only in functions that return a std::expected.
#define DBC_TRY(var, expr)                                                                         \
    auto var = (expr);                                                                             \
    if (!var)                                                                                      \
        return std::unexpected(std::move(var.error()));

std::expected<OpValue, std::string> read_value(Reader& in) {
    DBC_TRY(tag, in.byte());
    OpValue v;
    switch (*tag) {
    case 0:
        v.scalar = Null{};
        break;
    case 1:
        v.scalar = false;
        break;
    case 2:
        v.scalar = true;
        break;
    case 3: {
        DBC_TRY(u, in.varint());
        // Undoes the zig-zag: ~(u&1)+1 negates the low bit, giving all ones for odd u, so u = 3
        // gives 1 xor all ones = -2.
        v.scalar = static_cast<std::int64_t>((*u >> 1) ^ (~(*u & 1) + 1));
        break;
    }
    case 4: {
        DBC_TRY(u, in.varint());
        v.scalar = *u;
        break;
    }
    case 5: {
        DBC_TRY(b, in.bytes<8>());
        std::uint64_t bits = 0;
        // The bytes were written low first, so the loop starts at the last byte and shifts each
        // earlier one in below it.
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | (*b)[i];
        v.scalar = std::bit_cast<double>(bits);
        break;
    }
    case 6: {
        DBC_TRY(s, in.string("string value"));
        v.scalar = std::move(*s);
        break;
    }
    case 7:
    case 8:
    case 9:
        v.is_object = true;
        v.type = static_cast<ObjType>(*tag - 7);
        break;
    default:
        return in.fail(fmt::format("unknown value tag {}", *tag));
    }
    return v;
}

} // namespace

// Writes fields in the order decode_into reads them and validates nothing; the dependency order,
// distinct actors and counter ranges that the decoder demands must already hold, or the bytes will
// not decode.
std::vector<std::uint8_t> encode(Change const& change) {
    Writer out;
    out.byte(k_version);
    out.bytes(change.actor.bytes);
    out.varint(change.seq);
    out.varint(change.start_op);
    out.varint(change.deps.size());
    for (auto const& d : change.deps)
        out.bytes(d.bytes);
    out.varint(change.others.size());
    for (auto const& a : change.others)
        out.bytes(a.bytes);
    out.varint(change.ops.size());
    for (auto const& op : change.ops) {
        out.byte(static_cast<std::uint8_t>(op.kind));
        out.ref(op.obj);
        switch (op.kind) {
        case OpKind::PutMap:
            out.string(op.key);
            out.value(op.value);
            break;
        case OpKind::DeleteMap:
            out.string(op.key);
            break;
        case OpKind::Insert:
        case OpKind::PutList:
            out.ref(op.elem);
            out.value(op.value);
            break;
        case OpKind::InsertText:
            out.ref(op.elem);
            out.string(op.text);
            break;
        case OpKind::DeleteList:
            out.ref(op.elem);
            out.varint(op.count);
            break;
        }
    }
    return out.take();
}

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Does no bounds or format checks, so the bytes must already have passed decode. After the 17
// bytes of version and author, it steps over seq and start_op, then skips 32 bytes per dependency
// and 16 per other actor by reading their counts. With one-byte seq and start_op, one dependency
// and no others, this gives 17+1+1+1+32+1 = 53.
std::size_t ops_offset(std::span<std::uint8_t const> bytes) {
    std::size_t pos = 17; // version, author
    auto varint = [&] {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            std::uint8_t const b = bytes[pos++];
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return v;
        }
    };
    varint(); // seq
    varint(); // start_op
    pos += 32 * varint();
    pos += 16 * varint();
    return pos;
}

std::expected<Change, std::string> decode(std::span<std::uint8_t const> bytes) {
    Change change;
    if (auto r = decode_into(bytes, change); !r)
        return std::unexpected(std::move(r.error()));
    return change;
}

// Clears the vectors first so that reused storage keeps its capacity; on failure, whatever was
// read so far stays in change.
std::expected<void, std::string> decode_into(std::span<std::uint8_t const> bytes, Change& change) {
    Reader in(bytes);
    change.deps.clear();
    change.others.clear();
    change.ops.clear();
    DBC_TRY(version, in.byte());
    if (*version != k_version)
        return in.fail(fmt::format("unsupported format version {}", *version));
    DBC_TRY(actor, in.bytes<16>());
    change.actor.bytes = *actor;
    DBC_TRY(seq, in.varint());
    DBC_TRY(start_op, in.varint());
    // Counter 0 is reserved for the root map and the list head, so seq and the first operation id
    // must both be at least 1.
    if (*seq == 0)
        return in.fail("the sequence number is 0");
    if (*start_op == 0 || *start_op >= k_max_counter)
        return in.fail("the first operation counter is out of range");
    change.seq = *seq;
    change.start_op = *start_op;

    DBC_TRY(dep_count, in.varint());
    // Each dependency needs 32 more bytes, so a count larger than the remaining bytes allow fails
    // here, before reserve acts on a forged count.
    if (*dep_count > in.remaining() / 32)
        return in.fail("the dependency count runs past the end");
    change.deps.reserve(*dep_count);
    for (std::uint64_t i = 0; i < *dep_count; ++i) {
        DBC_TRY(hash, in.bytes<32>());
        ChangeHash h{*hash};
        // Strictly ascending: a hash not greater than the one before it, a duplicate included, is
        // refused.
        if (!change.deps.empty() && !(change.deps.back() < h))
            return in.fail("the dependencies are not in ascending order");
        change.deps.push_back(h);
    }

    DBC_TRY(other_count, in.varint());
    if (*other_count > in.remaining() / 16)
        return in.fail("the actor count runs past the end");
    change.others.reserve(*other_count);
    for (std::uint64_t i = 0; i < *other_count; ++i) {
        DBC_TRY(other, in.bytes<16>());
        ActorId a{*other};
        change.others.push_back(a);
    }
    // Checks that all actors, the author included, are distinct. With up to eight others, pairs
    // are compared in place, with j == size standing for the author; with more, a sorted copy that
    // includes the author is scanned for equal neighbours.
    if (*other_count > 0 && *other_count <= 8) {
        // Few actors (the usual case): compared pairwise, without a copy.
        for (std::size_t i = 0; i < change.others.size(); ++i)
            for (std::size_t j = i + 1; j <= change.others.size(); ++j)
                if (change.others[i] ==
                    (j == change.others.size() ? change.actor : change.others[j]))
                    return in.fail("an actor is listed twice");
    } else if (*other_count > 8) {
        std::vector<ActorId> sorted = change.others;
        sorted.push_back(change.actor);
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return in.fail("an actor is listed twice");
    }
    // Index 0 is the author and 1 to others.size() are the listed actors, so every valid index is
    // below this.
    std::uint64_t const actor_count = change.others.size() + 1;

    DBC_TRY(op_count, in.varint());
    if (*op_count == 0)
        return in.fail("it has no operations");
    // No operation encodes in fewer than 4 bytes (kind, two reference varints and at least one
    // more byte), so this check bounds the count by the input length.
    if (*op_count > in.remaining() / 4)
        return in.fail("the operation count runs past the end");
    if (*op_count > k_max_ops)
        return in.fail("it has more operations than one change may hold");
    // An op takes far more memory than its smallest encoding: reserve little up front.
    change.ops.reserve(std::min<std::uint64_t>(*op_count, 64));

    // The id the next operation receives; every reference must name a counter below it.
    std::uint64_t next_id = change.start_op;
    auto read_ref = [&](Ref& ref, char const* what) -> std::expected<void, std::string> {
        DBC_TRY(a, in.varint());
        DBC_TRY(c, in.varint());
        if (*a >= actor_count)
            return in.fail(fmt::format("the {} names an unknown actor", what));
        if (*c >= next_id)
            return in.fail(fmt::format("the {} names an operation that cannot precede it", what));
        // Counter 0 stands for the root or the head and must pair with actor index 0, so each has
        // exactly one encoding.
        if (*c == 0 && *a != 0)
            return in.fail(fmt::format("the {} is malformed", what));
        ref = Ref{static_cast<std::uint32_t>(*a), *c};
        return {};
    };

    for (std::uint64_t i = 0; i < *op_count; ++i) {
        Op op;
        DBC_TRY(kind, in.byte());
        if (*kind < 1 || *kind > 6)
            return in.fail(fmt::format("unknown operation kind {}", *kind));
        op.kind = static_cast<OpKind>(*kind);
        if (auto r = read_ref(op.obj, "object"); !r)
            return std::unexpected(r.error());
        switch (op.kind) {
        case OpKind::PutMap:
        case OpKind::DeleteMap: {
            DBC_TRY(key, in.string("map key"));
            op.key = std::move(*key);
            if (op.kind == OpKind::PutMap) {
                DBC_TRY(value, read_value(in));
                op.value = std::move(*value);
            }
            break;
        }
        case OpKind::Insert:
        case OpKind::PutList:
        case OpKind::InsertText:
        case OpKind::DeleteList: {
            if (auto r = read_ref(op.elem, "element"); !r)
                return std::unexpected(r.error());
            // Insert and InsertText may follow the head (counter 0); PutList and DeleteList must
            // name a real element.
            if (op.kind != OpKind::Insert && op.kind != OpKind::InsertText && op.elem.counter == 0)
                return in.fail("a list operation names no element");
            if (op.kind == OpKind::Insert || op.kind == OpKind::PutList) {
                DBC_TRY(value, read_value(in));
                op.value = std::move(*value);
            } else if (op.kind == OpKind::InsertText) {
                DBC_TRY(text, in.string("text"));
                // in.string has already validated the text, so the count is present; each scalar
                // value takes its own id, so a three-letter text takes three ids.
                auto const n = utf8::count(*text);
                if (*n == 0)
                    return in.fail("a text insertion is empty");
                op.text = std::move(*text);
                op.count = *n;
            } else {
                DBC_TRY(count, in.varint());
                // count may not exceed next_id - elem.counter, which read_ref keeps positive; with
                // next_id 10 and counter 7, count may be 1 to 3.
                if (*count == 0 || *count > next_id - op.elem.counter)
                    return in.fail("a deletion's element count is out of range");
                op.count = *count;
            }
            break;
        }
        }
        if (op.obj.counter == 0 && op.kind != OpKind::PutMap && op.kind != OpKind::DeleteMap)
            return in.fail("a list operation names the root map");
        // Advances by one, or by the scalar count of an InsertText; the bound keeps later counter
        // arithmetic clear of overflow.
        next_id += op_width(op);
        if (next_id >= k_max_counter)
            return in.fail("the operation counters run out of range");
        change.ops.push_back(std::move(op));
    }
    // A valid change ends exactly after its last operation, so the same change cannot arrive with
    // extra bytes attached.
    if (in.remaining() != 0)
        return in.fail("unexpected bytes after the last operation");
    return {};
}

} // namespace doc::codec
