#pragma once

// What the engine knows about a column's type: its name, its kind and, for arrays, the element
// type, for the built-in types, from a compiled table. Other types (an extension's, enums,
// composites) need no lookup: their results are fetched as the server's text.

#include "engines/catalog.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dbc::postgres {

using Oid = std::uint32_t;

enum class TypeKind : std::uint8_t { Simple, Array, Enum, Range, Domain, Composite, Pseudo };

struct PgType {
    Oid oid = 0;
    std::string name;
    TypeKind kind = TypeKind::Simple;
    Oid element = 0; // the element type of an array, else 0
};

struct BuiltinType {
    Oid oid;
    char const* name;
    TypeKind kind;
    Oid element;
};

// Sorted by OID.
std::span<BuiltinType const> builtin_types();

// OIDs of the built-in types the decoder handles by itself.
namespace oids {
inline constexpr Oid Bool = 16;
inline constexpr Oid Bytea = 17;
inline constexpr Oid Name = 19;
inline constexpr Oid Int8 = 20;
inline constexpr Oid Int2 = 21;
inline constexpr Oid Int4 = 23;
inline constexpr Oid Text = 25;
inline constexpr Oid ObjectId = 26;
inline constexpr Oid Json = 114;
inline constexpr Oid Float4 = 700;
inline constexpr Oid Float8 = 701;
inline constexpr Oid Money = 790;
inline constexpr Oid Bpchar = 1042;
inline constexpr Oid Varchar = 1043;
inline constexpr Oid Date = 1082;
inline constexpr Oid Time = 1083;
inline constexpr Oid Timestamp = 1114;
inline constexpr Oid Timestamptz = 1184;
inline constexpr Oid Numeric = 1700;
inline constexpr Oid Uuid = 2950;
inline constexpr Oid Jsonb = 3802;
} // namespace oids

// The built-in type of that OID, or null.
PgType const* builtin_type(Oid oid);

// The badge class of a column type from its catalog category (pg_type.typcategory) and, for
// numbers, the built-in type it is or stands for (a domain's base type): integers, floats and
// decimals share the category N.
TypeClass type_class_of_category(char category, Oid base);

} // namespace dbc::postgres
