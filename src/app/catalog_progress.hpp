#pragma once

// The later steps of a catalog listing as they arrive: the details replace the names-first
// catalog, the exact counts replace the estimates one relation at a time. UI thread only.

#include "engines/catalog.hpp"
#include "worker/messages.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dbc {

struct DbSession;

// Where the session is in the listing of the active connection's catalog.
struct CatalogProgress {
    // The listing the session's catalog comes from; steps of any other are dropped.
    std::uint64_t listing = 0;
    bool details_pending = false;
    bool counting = false;
    // The relations last asked to be counted first.
    std::vector<RelationRef> asked_first;

    // (schema index, relation index) by schema NUL relation, for the catalog version it was
    // built from.
    std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> positions;
    std::uint64_t positions_version = 0;
    bool positions_built = false;
};

// The relation of the catalog by schema and name; null when it is not there.
TableInfo* find_relation(DbSession& session, std::string_view schema, std::string_view table);

// A listing starts with the names (Connected or QueryFinished). `previous` is the catalog it
// replaces: a relation still there keeps its columns, keys and indexes until the details
// arrive, and its exact count as the estimate until it is counted again. The records move
// over from `previous`, which is left without them: nothing the size of the catalog is copied.
Catalog merge_names(Catalog names, Catalog previous);

void begin_listing(DbSession& session, std::uint64_t listing, bool follows);
void apply_catalog_details(DbSession& session, CatalogDetails response);
void apply_row_counts(DbSession& session, RowCounts response);

// "12,400": digits grouped by thousands.
std::string grouped_count(std::int64_t rows);
// "≈ 12,400": the estimate's mark and its digits grouped by thousands.
std::string estimate_text(std::int64_t rows);

} // namespace dbc
