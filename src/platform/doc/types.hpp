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

// The scalar held by `value`, or nothing when it is absent or an object. Returns a copy:
// `value` is usually a temporary from Document::get.
inline std::optional<Scalar> scalar_of(std::optional<Value> const& value) {
    if (!value)
        return std::nullopt;
    auto const* scalar = std::get_if<Scalar>(&*value);
    if (scalar == nullptr)
        return std::nullopt;
    return *scalar;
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

// The text of a string scalar, or nothing for any other value (a copy, as above).
inline std::optional<std::string> string_of(std::optional<Value> const& value) {
    if (!value)
        return std::nullopt;
    auto const* scalar = std::get_if<Scalar>(&*value);
    auto const* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
    if (text == nullptr)
        return std::nullopt;
    return *text;
}

} // namespace doc
