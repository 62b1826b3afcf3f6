/*
 * Handles the rows of a query result beyond its first page. start_result_paging resets
 * ResultPaging when a new result is taken. load_more_rows asks the worker for the next
 * k_more_rows_page rows and records the fetch as the running query. apply_more_rows appends the
 * arriving page, or drops it when another result went on screen meanwhile. note_other_answer
 * forgets the open statement once another request has closed it on the worker, and memory_full
 * ends loading when the held bytes reach the bound.
 */
#include "app/result_pages.hpp"

#include "app/connection_loss.hpp"
#include "app/export/export_run.hpp"
#include "app/queries.hpp"
#include "app/session.hpp"

#include <fmt/format.h>

#include <utility>

namespace dbc {

namespace {

// running_query is cleared only while it still names this fetch, so a query started in between
// stays recorded.
void stop_fetching(DbSession& session, QueryKey const& key) {
    ResultPaging& paging = session.result_paging;
    paging.fetching = false;
    if (session.running_query == key)
        session.running_query.reset();
}

} // namespace

void start_result_paging(DbSession& session, QueryFinished const& response) {
    ResultPaging& paging = session.result_paging;
    // pages keeps counting across results so the grid always sees a change, and a memory_bound set
    // earlier survives the reset instead of returning to the default.
    std::uint64_t const pages = paging.pages + 1;
    std::uint64_t const bound = paging.memory_bound;
    paging = ResultPaging{};
    paging.pages = pages;
    paging.memory_bound = bound;
    paging.result = session.result_generation;
    // The only place `open` is set; `result` ties the paging to the result generation on screen
    // right now.
    if (response.stream_open)
        paging.open = QueryKey{response.connection_id, response.generation};
    if (session.query_result)
        paging.held_bytes = session.query_result->rows.held_bytes();
}

void note_other_answer(DbSession& session) {
    ResultPaging& paging = session.result_paging;
    // While a page is on its way the key is kept, because apply_more_rows matches the arriving
    // page against it.
    if (!paging.open || paging.fetching)
        return;
    paging.open.reset();
}

bool can_load_more(DbSession const& session) {
    ResultPaging const& paging = session.result_paging;
    // For example, when a script's second result is shown, paging.result no longer equals
    // result_generation, so the first result cannot grow.
    return paging.open && !paging.fetching && !paging.memory_full && !session.running_query &&
           session.query_result && paging.result == session.result_generation && session.connected;
}

bool load_more_rows(DbSession& session) {
    if (!can_load_more(session))
        return false;
    ResultPaging& paging = session.result_paging;
    QueryKey const key = *paging.open;
    paging.fetching = true;
    session.running_query = key;
    session.status = AppStatus::working(fmt::format(
        "Loading more rows… {} rows", grouped_count(session.query_result->rows.size())));
    session.worker.send(MoreRowsRequest{key.connection_id, key.generation, k_more_rows_page});
    return true;
}

void apply_more_rows(DbSession& session, MoreRows response) {
    QueryKey const key{response.connection_id, response.generation};
    ResultPaging& paging = session.result_paging;
    // A cancel aimed at this fetch is consumed whether or not the page is still wanted.
    bool const cancelled = session.cancel_requested == key;
    if (cancelled)
        session.cancel_requested.reset();
    bool const asked = paging.fetching && paging.open == key;
    // Another result of the script was put on screen meanwhile: the page has nowhere to go, and
    // the statement has moved past it.
    bool const ours = asked && session.query_result && paging.result == session.result_generation;
    // follow_end is cleared on every page answer and set again only when this page was ours and
    // brought rows.
    bool const follow = std::exchange(paging.follow_end, false);
    if (asked)
        stop_fetching(session, key);
    if (asked && !ours) {
        paging.open.reset();
        session.status = AppStatus::ready();
    }
    auto const* profile = session.active_profile();
    // The link and transaction state are refreshed for the active profile even when the page
    // itself is dropped.
    if (profile && profile->id == response.connection_id) {
        Outcome const outcome =
            response.error ? Outcome(std::unexpected(*response.error)) : Outcome(QueryResult{});
        bool const lost = apply_link_change(session, response.link, outcome);
        session.transaction = lost ? TransactionState::None : response.transaction;
    }
    if (!ours)
        return;
    QueryResult& result = *session.query_result;
    bool const got_rows = !response.rows.empty();
    result.rows.append(std::move(response.rows));
    paging.held_bytes = result.rows.held_bytes();
    ++paging.pages;
    if (!response.open)
        paging.open.reset();
    // Rows may still follow when the statement was stopped on the way.
    result.truncated = response.open || response.error.has_value();
    // Only a statement still open can fill memory: with the default 250 MiB bound, a page that
    // brings held_bytes to 250 MiB or more sets memory_full, and can_load_more then refuses.
    if (response.open && paging.held_bytes >= paging.memory_bound)
        paging.memory_full = true;
    paging.follow_end = follow && got_rows;
    if (cancelled) {
        session.status = AppStatus::ready();
        ++session.cancellations_done;
    } else if (response.error) {
        session.status = AppStatus::failed(*response.error);
    } else {
        session.status = AppStatus::done(result_summary(result));
    }
}

std::optional<std::string> result_limit_note(DbSession const& session) {
    // No note unless loading actually stopped at the bound and a result is on screen.
    if (!session.result_paging.memory_full || !session.query_result)
        return std::nullopt;
    return fmt::format("Showing the first {} rows: memory limit",
                       grouped_count(session.query_result->rows.size()));
}

} // namespace dbc
