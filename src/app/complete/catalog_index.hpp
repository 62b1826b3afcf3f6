#pragma once

// The connected catalog as completion reads it: relations sorted by their folded names, so a
// typed prefix is a binary search, each with its columns; built once per catalog version and
// read-only afterwards (any thread may read it). No Qt.

#include "app/complete/completion_match.hpp"
#include "engines/catalog.hpp"
#include "engines/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::complete {

struct IndexedColumn {
    std::string name;
    std::string data_type;
};

struct IndexedRelation {
    std::uint32_t schema = 0; // into CatalogIndex::schemas()
    std::string name;
    std::string folded;
    TableKind kind = TableKind::Table;
    std::vector<IndexedColumn> columns;
};

class CatalogIndex {
public:
    CatalogIndex() = default;
    // `default_schema` is the one whose relations a statement names without a schema; empty
    // means the only schema when there is one.
    CatalogIndex(Catalog const& catalog, EngineKind dialect, std::string default_schema);

    EngineKind dialect() const { return m_dialect; }
    std::vector<std::string> const& schemas() const { return m_schemas; }
    std::vector<IndexedRelation> const& relations() const { return m_relations; }
    // Index of the default schema, if the catalog holds it.
    std::optional<std::uint32_t> default_schema() const { return m_default_schema; }
    std::optional<std::uint32_t> find_schema(std::string_view name) const;

    // The relation a statement means by [schema.]name: the exact spelling first, then ignoring
    // ASCII case; without a schema, the default schema's first, then any schema's.
    IndexedRelation const* find_relation(std::string_view schema, std::string_view name) const;

    // Relations whose folded name starts with `folded_prefix`, in name order: [first, last).
    std::pair<std::size_t, std::size_t> prefix_range(std::string_view folded_prefix) const;

private:
    EngineKind m_dialect = EngineKind::Sqlite;
    std::vector<std::string> m_schemas;
    std::optional<std::uint32_t> m_default_schema;
    std::vector<IndexedRelation> m_relations; // by (folded, schema)
};

// The schema a connection's statements use without naming one: "main" for SQLite, "public"
// for PostgreSQL, the connected database for MySQL.
std::string default_schema_of(ConnectionProfile const& profile);

} // namespace dbc::complete
