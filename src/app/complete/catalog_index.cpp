/*
 * Builds a search index from a Catalog. It keeps the schema names in catalog order and one
 * flattened entry per relation, each holding its folded name, its schema's index and its columns.
 * The entries are sorted by folded name, then by schema index. prefix_range relies on that order
 * to binary-search a typed prefix, and find_relation narrows its search through prefix_range
 * before scoring spellings. All lookups are const, so the index does not change after
 * construction.
 */
#include "app/complete/catalog_index.hpp"

#include <algorithm>

namespace dbc::complete {

CatalogIndex::CatalogIndex(Catalog const& catalog, EngineKind dialect, std::string default_schema)
    : m_dialect(dialect) {
    // Counts relations first so the vector is allocated once.
    std::size_t count = 0;
    for (auto const& schema : catalog)
        count += schema.tables.size();
    m_relations.reserve(count);
    m_schemas.reserve(catalog.size());
    for (auto const& schema : catalog) {
        auto const index = static_cast<std::uint32_t>(m_schemas.size());
        m_schemas.push_back(schema.name);
        if (schema.name == default_schema)
            m_default_schema = index;
        for (auto const& table : schema.tables) {
            IndexedRelation r;
            r.schema = index;
            r.name = table.name;
            r.folded = fold(table.name);
            r.kind = table.kind;
            r.columns.reserve(table.columns.size());
            for (auto const& column : table.columns)
                r.columns.push_back({column.name, column.data_type});
            m_relations.push_back(std::move(r));
        }
    }
    // Applies when no schema matched by name and none was asked for: a catalog with a single
    // schema makes that schema the default, and with two or more there is none.
    if (!m_default_schema && default_schema.empty() && m_schemas.size() == 1)
        m_default_schema = 0;
    // Sorting by schema index after the folded name puts same-named relations in catalog schema
    // order, which decides ties in find_relation.
    std::ranges::sort(m_relations, [](IndexedRelation const& a, IndexedRelation const& b) {
        if (a.folded != b.folded)
            return a.folded < b.folded;
        return a.schema < b.schema;
    });
}

std::optional<std::uint32_t> CatalogIndex::find_schema(std::string_view name) const {
    std::optional<std::uint32_t> loose;
    for (std::uint32_t i = 0; i < m_schemas.size(); ++i) {
        if (m_schemas[i] == name)
            return i;
        // An exact spelling anywhere returns at once. Otherwise the first schema whose folded name
        // matches is kept.
        if (!loose && fold(m_schemas[i]) == fold(name))
            loose = i;
    }
    return loose;
}

std::pair<std::size_t, std::size_t>
CatalogIndex::prefix_range(std::string_view folded_prefix) const {
    auto const first = std::ranges::lower_bound(
        m_relations, folded_prefix, {},
        [](IndexedRelation const& r) -> std::string_view { return r.folded; });
    auto last = first;
    // The end of the run sharing the prefix: the prefix's successor bounds it.
    if (folded_prefix.empty()) {
        // An empty prefix matches every relation.
        last = m_relations.end();
    } else {
        last = std::partition_point(first, m_relations.end(), [&](IndexedRelation const& r) {
            return std::string_view(r.folded).starts_with(folded_prefix);
        });
    }
    return {static_cast<std::size_t>(first - m_relations.begin()),
            static_cast<std::size_t>(last - m_relations.begin())};
}

IndexedRelation const* CatalogIndex::find_relation(std::string_view schema,
                                                   std::string_view name) const {
    std::optional<std::uint32_t> schema_index;
    if (!schema.empty()) {
        schema_index = find_schema(schema);
        if (!schema_index)
            return nullptr;
    }
    auto const [first, last] = prefix_range(fold(name));
    IndexedRelation const* best = nullptr;
    int best_score = -1;
    std::string const folded = fold(name);
    // Relations with exactly the folded name sort first within the prefix run, so the first longer
    // name ends the scan.
    for (std::size_t i = first; i < last; ++i) {
        IndexedRelation const& r = m_relations[i];
        if (r.folded != folded)
            break;
        if (schema_index && r.schema != *schema_index)
            continue;
        // Exact spelling scores 2 and the default schema scores 1. Looking up Orders, a relation
        // spelled Orders in another schema (2) beats orders in the default schema (1). On a tie
        // the earlier one in schema order is kept.
        int const score = (r.name == name ? 2 : 0) + (r.schema == m_default_schema ? 1 : 0);
        if (score > best_score) {
            best = &r;
            best_score = score;
        }
    }
    return best;
}

std::string default_schema_of(ConnectionProfile const& profile) {
    switch (dialect_of(profile)) {
    case EngineKind::Sqlite:
        return "main";
    case EngineKind::Postgres:
        return "public";
    case EngineKind::Mysql:
        return profile.database;
    }
    // Reached only for an EngineKind outside the three handled, which gives an empty default
    // schema.
    return {};
}

} // namespace dbc::complete
