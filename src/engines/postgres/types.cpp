#include "engines/postgres/types.hpp"

#include "engines/postgres/errors.hpp"
#include "engines/postgres/pg_result.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include <fmt/format.h>
#include <libpq-fe.h>

namespace dbc::postgres {

namespace {

// Kinds follow the catalog: typtype names enums, pseudo-types, domains, composites and ranges;
// an array is any type of the array category with an element type.
constexpr char const* k_lookup_types =
    "SELECT t.oid, t.typname, t.typtype, t.typcategory, t.typelem"
    " FROM pg_catalog.pg_type t WHERE t.oid OPERATOR(pg_catalog.=) ANY ($1::pg_catalog.oid[])";

TypeKind kind_of(char typtype, char category, Oid element) {
    switch (typtype) {
    case 'e':
        return TypeKind::Enum;
    case 'p':
        return TypeKind::Pseudo;
    case 'd':
        return TypeKind::Domain;
    case 'c':
        return TypeKind::Composite;
    case 'r':
    case 'm':
        return TypeKind::Range;
    default:
        break;
    }
    if (category == 'A' && element != 0)
        return TypeKind::Array;
    return TypeKind::Simple;
}

Oid parse_oid(char const* text) {
    Oid value = 0;
    std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

PgType const* find_builtin(Oid oid) {
    static std::unordered_map<Oid, PgType> const table = [] {
        std::unordered_map<Oid, PgType> map;
        for (auto const& b : builtin_types())
            map.emplace(b.oid, PgType{b.oid, b.name, b.kind, b.element});
        return map;
    }();
    auto found = table.find(oid);
    return found == table.end() ? nullptr : &found->second;
}

} // namespace

PgType const* TypeCache::find(Oid oid) const {
    if (auto const* builtin = find_builtin(oid))
        return builtin;
    auto found = m_looked_up.find(oid);
    return found == m_looked_up.end() ? nullptr : &found->second;
}

std::expected<bool, std::string> TypeCache::resolve(pg_conn* conn, std::span<Oid const> wanted) {
    std::vector<Oid> missing;
    for (Oid oid : wanted)
        if (!find(oid) && std::find(missing.begin(), missing.end(), oid) == missing.end())
            missing.push_back(oid);
    bool queried = false;
    // Two rounds at most: the types themselves, then the element types of arrays among them.
    for (int round = 0; round < 2 && !missing.empty(); ++round) {
        std::string list = "{";
        for (std::size_t i = 0; i < missing.size(); ++i)
            list += fmt::format("{}{}", i ? "," : "", missing[i]);
        list += "}";
        char const* values[] = {list.c_str()};
        PgResult result(
            PQexecParams(conn, k_lookup_types, 1, nullptr, values, nullptr, nullptr, 0));
        queried = true;
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            return std::unexpected(result_error_text(result.get(), conn));
        std::vector<Oid> next;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            PgType type;
            type.oid = parse_oid(PQgetvalue(result.get(), row, 0));
            type.name = PQgetvalue(result.get(), row, 1);
            Oid const element = parse_oid(PQgetvalue(result.get(), row, 4));
            type.kind = kind_of(PQgetvalue(result.get(), row, 2)[0],
                                PQgetvalue(result.get(), row, 3)[0], element);
            if (type.kind == TypeKind::Array) {
                type.element = element;
                if (!find(element))
                    next.push_back(element);
            }
            m_looked_up.emplace(type.oid, std::move(type));
        }
        std::erase_if(next, [&](Oid oid) { return find(oid) != nullptr; });
        missing = std::move(next);
    }
    return queried;
}

} // namespace dbc::postgres
