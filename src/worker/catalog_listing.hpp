#pragma once

// The later steps of a catalog listing, taken by the worker between requests: first the
// details (columns, keys, indexes), then the exact counts a batch at a time, relations on
// screen first. Each step is short, so a request that arrives waits at most for one step.
// Internal to the worker library; worker thread only.

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/uuid.hpp"
#include "worker/messages.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace dbc {

// How many relations one step counts: few enough that a user's request waits little, enough
// that a pipeline or multi-statement batch saves round trips.
inline constexpr std::size_t k_count_step = 32;

class CatalogListingJob {
public:
    // Starts after the names-first listing `names` of the connection `connection_id`.
    CatalogListingJob(Uuid connection_id, std::uint64_t listing, Catalog const& names);

    Uuid const& connection_id() const { return m_connection_id; }
    std::uint64_t listing() const { return m_listing; }

    // Takes the next step on `connection` and returns what it found; the last step's RowCounts
    // is marked last. All counts share the budget that a listing's counts have always had.
    WorkerResponse step(DbConnection& connection);
    // The empty last RowCounts of a listing ended before its end.
    RowCounts abandon() const;
    // Moves these relations ahead of the others still to count.
    void count_first(std::vector<RelationRef> const& relations);

private:
    std::vector<RelationRef> next_batch();

    Uuid m_connection_id;
    std::uint64_t m_listing = 0;
    bool m_details_pending = true;
    std::deque<RelationRef> m_to_count;
    std::deque<RelationRef> m_first;
    // schema NUL table of every relation to count, and of those counted or tried.
    std::unordered_set<std::string> m_countable;
    std::unordered_set<std::string> m_done;
    std::chrono::milliseconds m_spent{0};
};

} // namespace dbc
