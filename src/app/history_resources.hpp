#pragma once

// The local history in the palette: a query that starts with "history:" is answered from the
// history (the runs whose SQL holds the other words, newest first), each run being a resource
// "history-entry:{id}" with "Open in editor" (what choosing it does) and "Run again". The runs
// are never put into the search catalog: there may be ten thousand of them, and they are found
// by their SQL text only. Any thread (the provider's contract); LocalHistory guards itself.

#include "doc/local_history.hpp"
#include "platform/search/provider.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {

inline constexpr std::string_view k_history_query_prefix = "history:";
inline constexpr std::string_view k_history_resource_prefix = "history-entry:";
inline constexpr std::size_t k_history_title_chars = 96;

// The words after "history:" (any case, leading space allowed); none for another query.
std::optional<std::string_view> history_query_words(std::string_view query);

// "{connection} · {YYYY-MM-DD HH:MM} · {summary}" or "… · ✕ {error}", the time local.
std::string history_subtitle(HistoryEntry const& entry);

// A page of runs for a "history:" query; the cursor's generation is the history's, so a run
// recorded or a clearing makes older cursors stale.
std::expected<search::SearchPage, std::string>
history_search_page(LocalHistory const& history, std::string_view query, std::size_t limit,
                    std::optional<search::SearchCursor> const& cursor);
bool history_cursor_is_current(LocalHistory const& history, search::SearchCursor const& cursor);
// Only cursors made by history_search_page.
bool is_history_cursor(search::SearchCursor const& cursor);

// The resource of a run, by its resource id; none when it is not a run or no longer kept.
std::optional<actions::Resource> history_entry_resource(LocalHistory const& history,
                                                        std::string_view resource_id);

// The workspace's history actions: "Turn off query history" or "Turn on query history", and
// "Clear history" (destructive: the palette asks first).
void add_history_actions(LocalHistory const& history, actions::Resource& workspace);

} // namespace dbc
