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
    auto found = table.find(oid);
    return found == table.end() ? nullptr : &found->second;
}

} // namespace dbc::postgres
