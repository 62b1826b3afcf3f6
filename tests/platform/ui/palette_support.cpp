/*
 * Builds the palette fixtures: published database resources with their actions and search entries,
 * a fake provider serving them, a task runner that records starts and polls, and an app whose
 * action sink records what it receives. FakeProvider::publish turns the records from
 * workspace_resources into search entries keyed by each resource's opening action. lookup_resource
 * answers from the listed resources first, then from the published ones. RecordingTasks starts
 * only operation-type actions and keeps at most one tracked task, which a test ends by setting
 * finished or by polling with cancel.
 */
#include "palette_support.hpp"

namespace dbc::ui::testing {

using actions::ActionSpec;
using actions::EncodedAction;
using actions::Resource;

// Wraps text as an operation-type action, the only type RecordingTasks starts.
EncodedAction operation(std::string text) {
    return {std::string(k_operation_type), std::move(text)};
}

// Wraps text as an edit-type action; TestApp registers a decoder for this type that always fails.
EncodedAction edit(std::string text) {
    return {std::string(k_edit_type), std::move(text)};
}

namespace {

// Builds an action with one text parameter that encodes to prefix plus text, for both the
// structured-args path and the raw-text path. If args has no "value" text, the prefix alone is
// encoded. The type and prefix are copied into the lambda, since the spec outlives this call.
ActionSpec text_action(std::string verb, std::string label, std::string_view type,
                       actions::TextParameter parameter, std::string prefix) {
    auto build = [type = std::string(type), prefix](std::string_view text) {
        return EncodedAction{type, prefix + std::string(text)};
    };
    return ActionSpec::with_text(
        std::move(verb), std::move(label), std::string(type), std::move(parameter),
        [build](
            actions::ActionArgs const& args) -> std::expected<EncodedAction, actions::ActionError> {
            return build(args.text("value").value_or(""));
        },
        [build](std::string_view text) -> std::expected<EncodedAction, actions::ActionError> {
            return build(text);
        });
}

// Returns a fixed operation-type action marked Tracked, so that RecordingTasks answers its start
// with pending.
ActionSpec tracked(std::string verb, std::string label, std::string payload) {
    auto spec = ActionSpec::fixed(std::move(verb), std::move(label), operation(std::move(payload)));
    spec.execution(actions::Execution::Tracked);
    return spec;
}

// Same as tracked, but left at the default execution.
ActionSpec immediate(std::string verb, std::string label, std::string payload) {
    return ActionSpec::fixed(std::move(verb), std::move(label), operation(std::move(payload)));
}

} // namespace

// Eight entries: two connections, a table, two of its columns, a query result, the transaction and
// a saved query. Each pairs a resource with the verb its search entry opens, a title, a subtitle
// and the text searched. destructive() marks the action just pushed, which is why back() is used.
std::vector<FakeProvider::Published> workspace_resources() {
    std::vector<FakeProvider::Published> out;
    for (std::string name : {"Chinook", "Warehouse"}) {
        Resource r{"connection:" + name, "database.connection", name, {}};
        r.actions.push_back(tracked("connect", "Connect", "connect " + name));
        r.actions.push_back(
            ActionSpec::fixed("remove", "Remove saved connection", edit("remove " + name)));
        r.actions.back().destructive();
        r.actions.push_back(text_action("rename", "Rename", k_edit_type,
                                        {"Connection name", "", false}, "rename " + name + " to "));
        out.push_back(
            {r, "connect", name, "localhost:5432/" + name, name + " localhost:5432/" + name});
    }
    out.push_back({Resource{"relation/main/tracks",
                            "database.table",
                            "tracks",
                            {tracked("browse", "Browse rows", "browse tracks")}},
                   "browse", "tracks", "main.tracks", "main tracks Table"});
    // Both columns open the same "browse tracks" operation as the table.
    for (std::string column : {"TrackId", "Name"}) {
        out.push_back({Resource{"column/main/tracks/" + column,
                                "database.column",
                                column,
                                {tracked("browse", "Browse rows", "browse tracks")}},
                       "browse", column, "main.tracks · INTEGER",
                       "main tracks " + column + " INTEGER"});
    }
    {
        Resource r{"query-result/7", "database.query-result", "3 rows", {}};
        r.actions.push_back(immediate("show", "Show query result", "show 7"));
        r.actions.push_back(tracked("export_csv", "Export CSV", "export 7"));
        out.push_back({r, "show", "Current query result", "3 rows", "query result 3 rows"});
    }
    {
        Resource r{"transaction", "database.transaction", "Transaction", {}};
        r.actions.push_back(tracked("begin", "Begin transaction", "BEGIN"));
        r.actions.push_back(tracked("commit", "Commit transaction", "COMMIT"));
        r.actions.back().destructive();
        r.actions.push_back(tracked("rollback", "Roll back transaction", "ROLLBACK"));
        r.actions.back().destructive();
        out.push_back(
            {r, "begin", "Transaction", "Active database", "transaction begin commit rollback"});
    }
    {
        Resource r{"saved-query:q1", "database.saved-query", "Top artists", {}};
        r.actions.push_back(tracked("run", "Run saved query", "run top artists"));
        r.actions.back().destructive();
        r.actions.push_back(ActionSpec::fixed("remove", "Remove saved query", edit("remove q1")));
        r.actions.back().destructive();
        out.push_back({r, "run", "Top artists", "Collaborative saved query", "Top artists"});
    }
    return out;
}

// The query action is destructive and tracked. When not connected it is still listed, but marked
// unavailable with a reason code and a message.
Resource workspace_resource(bool connected) {
    Resource r{"database", "database.workspace", "Database", {}};
    auto query =
        text_action("query", "Run SQL", k_operation_type, {"SQL query", "SELECT …", true}, "sql ");
    query.destructive().execution(actions::Execution::Tracked);
    if (!connected)
        query.unavailable("not_connected", "Open a saved connection before running SQL");
    r.actions.push_back(std::move(query));
    r.actions.push_back(text_action("save_query", "Save current query", k_edit_type,
                                    {"Query name", "Saved query", false}, "save "));
    return r;
}

// Replaces everything published before: m_resources is cleared and the catalog's entries are
// swapped for the new ones. Each entry's key is built from the resource id and its opening verb.
// For a repeated id the later resource is kept. A catalog refusal is thrown as runtime_error.
void FakeProvider::publish(std::vector<Published> resources) {
    std::vector<search::SearchEntry> entries;
    m_resources.clear();
    for (auto& p : resources) {
        entries.push_back({search::action_key({p.resource.id, p.opens}), "Database", p.title,
                           p.subtitle, p.search_text});
        // The id is copied before the resource is moved into the map, because the move leaves
        // p.resource.id unspecified.
        std::string id = p.resource.id;
        m_resources.insert_or_assign(std::move(id), std::move(p.resource));
    }
    auto replaced = m_catalog.replace_entries(std::move(entries));
    if (!replaced)
        throw std::runtime_error(replaced.error());
}

// Serves only the first page: any cursor or a zero limit gives nothing, and otherwise m_listed is
// returned whole, whatever the limit. Published resources are never listed here.
std::vector<Resource> FakeProvider::list_resources(std::optional<std::string> const& cursor,
                                                   std::size_t limit) const {
    if (cursor || limit == 0)
        return {};
    return m_listed;
}

// Every call counts in m_lookups, misses included. A listed resource wins over a published one
// with the same id.
std::optional<Resource> FakeProvider::lookup_resource(std::string_view id) const {
    ++m_lookups;
    for (auto const& r : m_listed) {
        if (r.id == id)
            return r;
    }
    if (auto it = m_resources.find(id); it != m_resources.end())
        return it->second;
    return std::nullopt;
}

// Search, its stats and cursor checks all answer from the catalog filled by publish.
std::expected<search::SearchPage, std::string>
FakeProvider::search_page(std::string_view query, std::size_t limit,
                          std::optional<search::SearchCursor> const& cursor) const {
    return m_catalog.query_page(query, limit, cursor);
}

search::SearchStats FakeProvider::search_stats() const {
    return m_catalog.stats();
}

bool FakeProvider::search_cursor_is_current(search::SearchCursor const& cursor) const {
    return m_catalog.cursor_is_current(cursor);
}

// Other action types are declined without being recorded. A recorded start fails with refuse_with
// if it is set. Otherwise an untracked start succeeds at once, and a tracked one replaces any
// earlier remembered task and answers pending.
actions::TaskAnswer RecordingTasks::start_task(actions::TaskId const& id,
                                               actions::EncodedAction const& action,
                                               actions::TaskMode mode) {
    if (action.type_name != k_operation_type)
        return actions::TaskAnswer::not_handled();
    starts.push_back({action, mode});
    if (refuse_with)
        return actions::TaskAnswer::error(*refuse_with);
    if (mode == actions::TaskMode::Untracked)
        return actions::TaskAnswer::success();
    m_tracked = id;
    return actions::TaskAnswer::pending();
}

// Every poll is recorded with its cancel flag. A poll for any id other than the remembered one
// stays pending. Cancel takes precedence over finished, and either answer forgets the task, so
// later polls for it stay pending.
actions::TaskAnswer RecordingTasks::poll_task(actions::TaskId const& id, bool cancel) {
    polls.emplace_back(id, cancel);
    if (!m_tracked || *m_tracked != id)
        return actions::TaskAnswer::pending();
    if (cancel) {
        m_tracked.reset();
        return actions::TaskAnswer::cancelled(id, 0, "Cancellation requested for this query");
    }
    if (finished) {
        m_tracked.reset();
        return actions::TaskAnswer::success(id, 0);
    }
    return actions::TaskAnswer::pending();
}

// The edit decoder always returns a decode error, so any edit payload fails to decode. A failed
// registration throws. The sink appends each action it receives to sunk.
TestApp::TestApp() {
    auto registered = m_registry.register_decoder(
        std::string(k_edit_type),
        [](std::string_view) -> std::expected<actions::TypedActionPtr, actions::ActionError> {
            return std::unexpected(actions::ActionError::decode("not decoded in these tests"));
        });
    if (!registered)
        throw std::runtime_error(registered.error());
    set_action_sink([this](actions::EncodedAction const& action) { sunk.push_back(action); });
}

} // namespace dbc::ui::testing
