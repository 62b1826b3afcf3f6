/*
 * Updates the session's catalog as the later steps of a listing arrive, and keeps a lazy lookup
 * from schema and relation name to catalog position. That lookup is rebuilt only when
 * catalog_version moves past the version it was built for. merge_names carries columns, keys,
 * indexes and counts over from the previous catalog when a listing starts, and begin_listing
 * records which listing is current. apply_catalog_details and apply_row_counts drop any response
 * whose connection or listing is not the current one. grouped_count formats numbers for display.
 */
#include "app/catalog_progress.hpp"

#include "app/session.hpp"

namespace dbc {

namespace {

// The NUL separator keeps schema "ab" with table "c" distinct from schema "a" with table "bc".
// Plain concatenation would give both the key "abc".
std::string relation_key(std::string_view schema, std::string_view table) {
    std::string key;
    key.reserve(schema.size() + table.size() + 1);
    key.append(schema);
    key.push_back('\0');
    key.append(table);
    return key;
}

// Rebuilds only when the positions were never built or the catalog version moved on. On duplicate
// names, emplace keeps the first position.
void ensure_positions(DbSession& session) {
    auto& progress = session.catalog_progress;
    if (progress.positions_built && progress.positions_version == session.catalog_version)
        return;
    progress.positions.clear();
    for (std::uint32_t s = 0; s < session.catalog.size(); ++s) {
        auto const& schema = session.catalog[s];
        for (std::uint32_t r = 0; r < schema.tables.size(); ++r)
            progress.positions.emplace(relation_key(schema.name, schema.tables[r].name),
                                       std::pair{s, r});
    }
    progress.positions_version = session.catalog_version;
    progress.positions_built = true;
}

// Current only when there is an active profile, it is the response's connection, and the listing
// number still matches.
bool current_step(DbSession const& session, Uuid const& connection_id, std::uint64_t listing) {
    auto const* profile = session.active_profile();
    return profile && profile->id == connection_id && session.catalog_progress.listing == listing;
}

} // namespace

// The returned pointer goes into session.catalog. It is valid only until that catalog is replaced
// or its vectors change size.
TableInfo* find_relation(DbSession& session, std::string_view schema, std::string_view table) {
    ensure_positions(session);
    auto const found = session.catalog_progress.positions.find(relation_key(schema, table));
    if (found == session.catalog_progress.positions.end())
        return nullptr;
    return &session.catalog[found->second.first].tables[found->second.second];
}

Catalog merge_names(Catalog names, Catalog previous) {
    // `previous` is owned by value here, so pointers into it stay valid while `names` takes its
    // records.
    std::unordered_map<std::string, TableInfo*> before;
    for (auto& schema : previous)
        for (auto& table : schema.tables)
            before.emplace(relation_key(schema.name, table.name), &table);
    for (auto& schema : names) {
        for (auto& table : schema.tables) {
            auto const found = before.find(relation_key(schema.name, table.name));
            // A relation whose kind changed, such as a table that became a view, keeps nothing
            // from before.
            if (found == before.end() || found->second->kind != table.kind)
                continue;
            TableInfo& old = *found->second;
            table.columns = std::move(old.columns);
            table.foreign_keys = std::move(old.foreign_keys);
            table.indexes = std::move(old.indexes);
            // Counted moments ago: a better guess than the engine's statistics.
            if (old.row_count)
                table.row_estimate = old.row_count;
            else if (!table.row_estimate)
                table.row_estimate = old.row_estimate;
        }
    }
    return names;
}

// `follows` marks whether details and counts are still due. The positions are left alone because
// they are keyed to the catalog version, not the listing.
void begin_listing(DbSession& session, std::uint64_t listing, bool follows) {
    auto& progress = session.catalog_progress;
    progress.listing = listing;
    progress.details_pending = follows;
    progress.counting = follows;
    progress.asked_first.clear();
}

namespace {

// The relations that changed take their new records; their estimates and counts stay. The
// catalog keeps its shape, so the positions stay valid.
void apply_partial_details(DbSession& session, Catalog changed) {
    bool applied = false;
    for (auto& schema : changed) {
        for (auto& table : schema.tables) {
            TableInfo* shown = find_relation(session, schema.name, table.name);
            if (!shown || shown->kind != table.kind)
                continue;
            shown->columns = std::move(table.columns);
            shown->foreign_keys = std::move(table.foreign_keys);
            shown->indexes = std::move(table.indexes);
            applied = true;
        }
    }
    // The version moves on only when a record actually changed, so unchanged partial responses
    // cause no redraw.
    if (!applied)
        return;
    ++session.catalog_version;
    // Same shape: the positions of the version before hold for this one.
    session.catalog_progress.positions_version = session.catalog_version;
}

} // namespace

void apply_catalog_details(DbSession& session, CatalogDetails response) {
    if (!current_step(session, response.connection_id, response.listing))
        return;
    // Cleared before either branch, so a partial, empty or applied response all end the wait.
    session.catalog_progress.details_pending = false;
    if (response.partial) {
        apply_partial_details(session, std::move(response.catalog));
        return;
    }
    // The details may have failed: the names stay.
    if (response.catalog.empty() && !session.catalog.empty())
        return;
    // Estimates (and any count already in) come over from the names.
    for (auto& schema : response.catalog) {
        for (auto& table : schema.tables) {
            // Lookups still use the old catalog's positions here, because the replacement happens
            // only after this loop.
            if (TableInfo const* shown = find_relation(session, schema.name, table.name)) {
                table.row_estimate = shown->row_estimate;
                if (!table.row_count)
                    table.row_count = shown->row_count;
            }
        }
    }
    session.catalog = std::move(response.catalog);
    // The new version no longer matches positions_version, so the next lookup rebuilds positions
    // for the new shape.
    ++session.catalog_version;
}

void apply_row_counts(DbSession& session, RowCounts response) {
    if (!current_step(session, response.connection_id, response.listing))
        return;
    // The final batch ends counting even when it carries no usable counts.
    if (response.last)
        session.catalog_progress.counting = false;
    for (auto& count : response.counts) {
        // Missing counts are skipped, and relations no longer in the catalog are ignored.
        if (!count.rows)
            continue;
        if (TableInfo* table = find_relation(session, count.relation.schema, count.relation.table))
            table->row_count = count.rows;
    }
}

std::string grouped_count(std::int64_t rows) {
    // Negative values are returned ungrouped, so -1234 stays "-1234".
    if (rows < 0)
        return std::to_string(rows);
    std::string const digits = std::to_string(rows);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before every digit that has a multiple of three digits after it. For
        // 1234567 (7 digits), that happens at i=1 and i=4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string estimate_text(std::int64_t rows) {
    return "≈ " + grouped_count(rows);
}

} // namespace dbc
