/*
 * Serves the palette's history. Queries that begin with the history prefix are searched in the
 * local history page by page. Each match becomes a result keyed to the "open" action of a history
 * resource, which offers opening the entry or running it again. Page cursors carry the history's
 * generation and the query, so a page asked for after the history changed is refused. Workspace
 * actions add turning recording on or off and clearing it.
 */
#include "app/history_resources.hpp"

#include "actions/payload_json.hpp"
#include "app/display_name.hpp"
#include "app/resources.hpp"

#include <fmt/format.h>

#include <ctime>

namespace dbc {

namespace {

using actions::ActionSpec;
using actions::Execution;
using actions::InteractionClass;

// Builds a fixed action whose payload is the encoded operation, then sets its interaction class
// and execution.
ActionSpec operation(std::string verb, std::string label, DbClientOperation const& op,
                     InteractionClass interaction, Execution execution) {
    auto spec = ActionSpec::fixed(std::move(verb), std::move(label), encode_operation(op));
    spec.interaction(interaction).execution(execution);
    return spec;
}

// Only A to Z are lowered; other bytes, UTF-8 ones included, pass unchanged, so the prefix match
// ignores case only for ASCII letters.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A history cursor's query: the prefix, then the words as typed.
std::string cursor_query(std::string_view words) {
    return std::string(k_history_query_prefix) + std::string(words);
}

} // namespace

// Skips leading spaces and tabs, then matches the prefix letter by letter in any case. The words
// are everything after the prefix, spaces included; no prefix means no words.
std::optional<std::string_view> history_query_words(std::string_view query) {
    auto const first = query.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    query.remove_prefix(first);
    if (query.size() < k_history_query_prefix.size())
        return std::nullopt;
    for (std::size_t i = 0; i < k_history_query_prefix.size(); ++i) {
        if (fold(query[i]) != k_history_query_prefix[i])
            return std::nullopt;
    }
    return query.substr(k_history_query_prefix.size());
}

std::string history_subtitle(HistoryEntry const& entry) {
    // started_ms counts milliseconds, so dividing by 1000 drops the fraction. When local time
    // conversion fails, the time field stays empty.
    std::time_t const seconds = static_cast<std::time_t>(entry.started_ms / 1000);
    std::tm local{};
    char time_text[32] = "";
    if (::localtime_r(&seconds, &local) != nullptr)
        std::strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M", &local);
    // A failed run shows its error after a cross in place of the summary.
    std::string const outcome = entry.error ? "✕ " + *entry.error : entry.summary;
    return fmt::format("{} · {} · {}", visible_name(entry.connection_name), time_text,
                       visible_name(outcome));
}

std::expected<search::SearchPage, std::string>
history_search_page(LocalHistory const& history, std::string_view query, std::size_t limit,
                    std::optional<search::SearchCursor> const& cursor) {
    auto const words = history_query_words(query);
    if (!words)
        return std::unexpected("not a history query");
    std::size_t offset = 0;
    std::uint64_t const generation = history.generation();
    // A cursor counts only when it comes from this generation and from the same words rebuilt as
    // the query; otherwise the page is refused rather than shifted.
    if (cursor) {
        if (cursor->generation != generation || cursor->query != cursor_query(*words))
            return std::unexpected("the history changed since this page");
        offset = cursor->offset;
    }
    auto const matches = history.search(*words, offset, limit);
    search::SearchPage page;
    page.total = matches.total;
    for (auto const& entry : matches.entries) {
        search::SearchResult result;
        result.key = search::action_key(
            {std::string(k_history_resource_prefix) + entry.id, std::string("open")});
        result.provider = std::string(k_search_provider);
        result.title = visible_name(one_line_sql(entry.sql, k_history_title_chars));
        result.subtitle = history_subtitle(entry);
        // Above anything the other streams find for the same words: the user asked for runs.
        result.score = 1000.0;
        page.results.push_back(std::move(result));
    }
    // A next cursor exists only while entries remain. With a total of 45, an offset of 20 and 20
    // entries found, 40 < 45, so the next page starts at 40.
    if (offset + matches.entries.size() < matches.total)
        page.next =
            search::SearchCursor{generation, cursor_query(*words), offset + matches.entries.size()};
    return page;
}

bool is_history_cursor(search::SearchCursor const& cursor) {
    return cursor.query.starts_with(k_history_query_prefix);
}

bool history_cursor_is_current(LocalHistory const& history, search::SearchCursor const& cursor) {
    return is_history_cursor(cursor) && cursor.generation == history.generation();
}

std::optional<actions::Resource> history_entry_resource(LocalHistory const& history,
                                                        std::string_view resource_id) {
    // Ids without the history prefix, and entries removed since, give no resource.
    if (!resource_id.starts_with(k_history_resource_prefix))
        return std::nullopt;
    std::string const id(resource_id.substr(k_history_resource_prefix.size()));
    auto entry = history.find(id);
    if (!entry)
        return std::nullopt;
    actions::Resource r{std::string(resource_id),
                        "database.history-run",
                        visible_name(one_line_sql(entry->sql, k_history_title_chars)),
                        {}};
    r.actions.push_back(operation("open", "Open in editor", db_operation::OpenHistoryEntry{id},
                                  InteractionClass::Reveal, Execution::Immediate));
    // No confirmation of the palette's own: running goes through the confirmation check, which
    // holds what needs it in the same box as the editor's Run.
    r.actions.push_back(operation("run", "Run again", db_operation::RunHistoryEntry{id},
                                  InteractionClass::Act, Execution::Tracked));
    return r;
}

void add_history_actions(LocalHistory const& history, actions::Resource& workspace) {
    bool const on = history.enabled();
    // The toggle offers the opposite of the current state: while recording is on, it is
    // history_off carrying 0.
    workspace.actions.push_back(operation(
        on ? "history_off" : "history_on", on ? "Turn off query history" : "Turn on query history",
        db_operation::SetQueryHistory{on ? 0u : 1u}, InteractionClass::Act, Execution::Immediate));
    auto clear = operation("clear_history", "Clear history", db_operation::ClearHistory{},
                           InteractionClass::Act, Execution::Immediate);
    // Marked destructive because it forgets the recorded runs.
    clear.destructive();
    workspace.actions.push_back(std::move(clear));
}

} // namespace dbc
