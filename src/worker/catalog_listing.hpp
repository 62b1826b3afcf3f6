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
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dbc {

// How many relations one step counts: few enough that a user's request waits little, enough
// that a pipeline or multi-statement batch saves round trips.
inline constexpr std::size_t k_count_step = 32;

// Each relation's change mark by schema NUL name, from one names-first listing.
using RelationMarks = std::unordered_map<std::string, std::string>;

RelationMarks marks_of(Catalog const& names);

// The relations of `names` whose columns, keys or indexes may differ from what the listing
// with the marks `before` found, after `statement` ran: those that are new, whose mark changed
// or is empty, and those the statement names (a word of it equal to the name, ASCII letters
// in either case). Nothing when everything must be listed again: a relation of `before` is
// gone (a rename or a drop changes the keys of the relations that refer to it), the statement
// runs a procedure or a prepared statement (CALL, EXECUTE: SQL it does not show), or more than
// half of the relations changed, when one pass over all costs less.
std::optional<std::vector<RelationRef>>
relations_to_refresh(RelationMarks const& before, Catalog const& names, std::string_view statement);

class CatalogListingJob {
public:
    // Starts after the names-first listing `names` of the connection `connection_id`. With
    // `only`, the details step lists those relations alone and they are counted first.
    CatalogListingJob(Uuid connection_id, std::uint64_t listing, Catalog const& names,
                      std::optional<std::vector<RelationRef>> only = std::nullopt);

    Uuid const& connection_id() const { return m_connection_id; }
    std::uint64_t listing() const { return m_listing; }

    // Takes the next step on `connection` and returns what it found; the last step's RowCounts
    // is marked last. All counts share the budget that a listing's counts have always had.
    WorkerResponse step(DbConnection& connection);
    // The empty last RowCounts of a listing ended before its end.
    RowCounts abandon() const;
    // Moves these relations ahead of the others still to count.
    void count_first(std::vector<RelationRef> const& relations);
    // The details step ran and listed what it was to list.
    bool details_listed() const { return m_details_listed; }

private:
    std::vector<RelationRef> next_batch();

    Uuid m_connection_id;
    std::uint64_t m_listing = 0;
    bool m_details_pending = true;
    bool m_details_listed = false;
    std::optional<std::vector<RelationRef>> m_only;
    std::deque<RelationRef> m_to_count;
    std::deque<RelationRef> m_first;
    // schema NUL table of every relation to count, and of those counted or tried.
    std::unordered_set<std::string> m_countable;
    std::unordered_set<std::string> m_done;
    std::chrono::milliseconds m_spent{0};
};

} // namespace dbc
