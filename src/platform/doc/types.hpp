#pragma once

// Value types of the workspace document: actor ids, change hashes, object ids and the
// scalar and object values that maps and lists hold.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace doc {

// The identity of one writer of a document: 16 random bytes. Every open document gets a
// fresh one unless it is given.
struct ActorId {
    std::array<std::uint8_t, 16> bytes{};

    static ActorId random();
    // 32 lower-case hex digits.
    std::string to_hex() const;
    // Accepts exactly 32 hex digits in either letter case.
    static std::optional<ActorId> from_hex(std::string_view hex);

    auto operator<=>(ActorId const&) const = default;
};

// SHA-256 of a change's encoded bytes.
struct ChangeHash {
    std::array<std::uint8_t, 32> bytes{};

    std::string to_hex() const;
    static std::optional<ChangeHash> from_hex(std::string_view hex);

    auto operator<=>(ChangeHash const&) const = default;
};

enum class ObjType : std::uint8_t { Map, List, Text };

// Names an object of one document: the id of the operation that created it, or the root
// map (counter 0). Stable across replicas, so an id read on one replica names the same
// object on every other replica that has the creating change.
struct ObjId {
    std::uint64_t counter = 0;
    ActorId actor{};

    static ObjId root() { return {}; }
    bool is_root() const { return counter == 0; }
    // "root" or "<counter>@<actor hex>".
    std::string to_string() const;

    auto operator<=>(ObjId const&) const = default;
};

struct Null {
    auto operator<=>(Null const&) const = default;
};

// A scalar value. Integers keep their signedness: a signed 5 and an unsigned 5 differ.
using Scalar = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string>;

// A reference to a nested object, as read from a map key or a list element.
struct Object {
    ObjType type = ObjType::Map;
    ObjId id;

    auto operator<=>(Object const&) const = default;
};

// What a map key or list element holds.
using Value = std::variant<Scalar, Object>;

// The scalar held by `value`, or null when it is absent or an object. The pointer points
// into `value`, so a temporary (straight from Document::get) gets the copying overload.
inline Scalar const* scalar_of(std::optional<Value> const& value) {
    return value ? std::get_if<Scalar>(&*value) : nullptr;
}
inline std::optional<Scalar> scalar_of(std::optional<Value>&& value) {
    if (auto const* scalar = scalar_of(value))
        return *scalar;
    return std::nullopt;
}

// The id of the object held by `value` when it is an object of `type`.
inline std::optional<ObjId> object_of(std::optional<Value> const& value, ObjType type) {
    if (!value)
        return std::nullopt;
    auto const* object = std::get_if<Object>(&*value);
    if (object == nullptr || object->type != type)
        return std::nullopt;
    return object->id;
}

// The text of a string scalar, or null for any other value; as above, a temporary gets a
// copy.
inline std::string const* string_of(std::optional<Value> const& value) {
    auto const* scalar = scalar_of(value);
    return scalar ? std::get_if<std::string>(scalar) : nullptr;
}
inline std::optional<std::string> string_of(std::optional<Value>&& value) {
    if (auto const* text = string_of(value))
        return *text;
    return std::nullopt;
}

} // namespace doc
