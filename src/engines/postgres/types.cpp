/*
 * Looks up built-in PostgreSQL types by OID and maps a catalog type category to a badge class. The
 * lookup table is built on the first call from the builtin_types list and is never changed
 * afterwards, so the pointers builtin_type returns stay valid for the rest of the program.
 * type_class_of_category needs no table: the category letter decides, and for numbers and bytea
 * the base OID does.
 */
#include "engines/postgres/types.hpp"

#include <unordered_map>

namespace dbc::postgres {

PgType const* builtin_type(Oid oid) {
    static std::unordered_map<Oid, PgType> const table = [] {
        std::unordered_map<Oid, PgType> map;
        for (auto const& b : builtin_types())
            map.emplace(b.oid, PgType{b.oid, b.name, b.kind, b.element});
        return map;
    }();
    // An OID missing from the built-in table, such as an extension's type or an enum, yields null.
    auto found = table.find(oid);
    return found == table.end() ? nullptr : &found->second;
}

TypeClass type_class_of_category(char category, Oid base) {
    switch (category) {
    case 'B':
        return TypeClass::Boolean;
    case 'D': // date, time, timestamp and their zoned forms
    case 'T': // interval
        return TypeClass::Temporal;
    case 'S': // text, varchar, bpchar, name, citext
        return TypeClass::Text;
    case 'N':
        // Category N alone cannot tell integers, floats and decimals apart, so the base type
        // decides; a domain over int4 passes Int4 as its base and reads as Integer.
        switch (base) {
        case oids::Int2:
        case oids::Int4:
        case oids::Int8:
        case oids::ObjectId:
            return TypeClass::Integer;
        case oids::Float4:
        case oids::Float8:
            return TypeClass::Real;
        case oids::Numeric:
        case oids::Money:
            return TypeClass::Decimal;
        default: // regclass and the other reg* types read as names
            return TypeClass::Other;
        }
    case 'U':
        // Category U covers many types; only bytea becomes Blob.
        return base == oids::Bytea ? TypeClass::Blob : TypeClass::Other;
    default:
        return TypeClass::Other;
    }
}

} // namespace dbc::postgres
