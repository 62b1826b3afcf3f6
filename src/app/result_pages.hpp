#pragma once

// The rows of a query result past its first page. A result cut at the row limit keeps its
// statement open on the worker; "Load more rows" (the palette, a key, the results strip,
// scrolling to the end, Control+End) reads the next page from it, and the result on screen grows
// in place. Rows are held up to a memory bound; past it, loading stops and the strip says so.
// UI thread only.

#include "engines/result.hpp"
#include "worker/messages.hpp"
#include "worker/query_key.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dbc {

struct DbSession;

inline constexpr std::size_t k_more_rows_page = 5000;
// What the rows of one result may take. 1,000,000 rows of ten narrow columns fit below it.
inline constexpr std::uint64_t k_result_memory_bound = 250ull * 1024 * 1024;
inline constexpr char const* k_load_more_rows_label = "Load more rows";

// The state of the query result on screen past its first page.
struct ResultPaging {
    // The query whose result is open on the worker; nothing once its rows ran out, it failed,
    // or another request closed it.
    std::optional<QueryKey> open;
    // The result it belongs to (its result generation): with several results of a script, only
    // while that one is on screen can it grow.
    std::uint64_t result = 0;
    // A page was asked for and has not arrived.
    bool fetching = false;
    // Bytes the held rows take (ResultRows::held_bytes).
    std::uint64_t held_bytes = 0;
    // Loading stopped at the memory bound.
    bool memory_full = false;
    // The current cell goes to the last row when the page arrives (Control+End).
    bool follow_end = false;
    // Counts the pages applied, so the grid can tell that its rows grew.
    std::uint64_t pages = 0;
    // What the rows of a result may take before loading stops.
    std::uint64_t memory_bound = k_result_memory_bound;
};

// A new query result was taken: its paging starts over, open when the answer says so.
void start_result_paging(DbSession& session, QueryFinished const& response);
// Any other answer to a request: the worker closed the open result before serving it.
void note_other_answer(DbSession& session);

// The result on screen is open, no page is on its way, no query runs and memory is left.
bool can_load_more(DbSession const& session);
// Asks for the next page; true when asked. The fetch counts as the running query, so Cancel
// (Control+Period, the task row) stops it.
bool load_more_rows(DbSession& session);
// Appends the page to the result on screen, or says why the rest cannot come.
void apply_more_rows(DbSession& session, MoreRows response);

// "Showing the first {n} rows: memory limit" once loading stopped at the bound.
std::optional<std::string> result_limit_note(DbSession const& session);

} // namespace dbc
