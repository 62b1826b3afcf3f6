/*
 * Keeps the command palette's index of actions over the session: saved connections, the active
 * database with its schemas, relations and columns, the current query result, transaction
 * commands, the run log and saved queries. refresh runs on the UI thread and builds again only
 * when a length-prefixed fingerprint of its inputs changes. Small inputs are built at once under
 * the write lock. Large catalogs are copied into a Pending a step per call and built on a separate
 * thread, then installed by install_pending. Readers take m_lock shared, the workspace and
 * data-edit resources are built on request from state copied under it, and replaced indexes are
 * destroyed on a reaper thread.
 */
#include "app/resources.hpp"

#include "actions/payload_json.hpp"
#include "app/connection_loss.hpp"
#include "app/display_name.hpp"
#include "app/history_resources.hpp"
#include "app/queries.hpp"
#include "app/result_pages.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace dbc {

namespace {

using actions::ActionArgs;
using actions::ActionSpec;
using actions::EncodedAction;
using actions::Execution;
using actions::InteractionClass;
using actions::Resource;

// The argument name that with_text's argument encoder reads the action's one text from.
std::string_view const k_value_argument = "value";

// Strips ASCII whitespace from both ends, e.g. "  SELECT 1\n" gives first 2 and last 9, so the
// 8-character view "SELECT 1".
std::string_view trim(std::string_view text) {
    auto const first = text.find_first_not_of(" \t\r\n\f\v");
    // A blank or empty text has no first non-space character, so it returns empty before last
    // would also be npos and the substring length would be meaningless.
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Operation verbs that only reveal state are class 2; every other operation verb is class 1.
ActionSpec operation(std::string verb, std::string label, DbClientOperation const& op,
                     InteractionClass interaction, Execution execution) {
    // A fixed action carries its encoded operation as its whole payload; only the interaction
    // class and the execution mode differ between acting and revealing.
    auto spec = ActionSpec::fixed(std::move(verb), std::move(label), encode_operation(op));
    spec.interaction(interaction).execution(execution);
    return spec;
}

// Acting steps run tracked, as class-Act interactions.
ActionSpec acting(std::string verb, std::string label, DbClientOperation const& op) {
    return operation(std::move(verb), std::move(label), op, InteractionClass::Act,
                     Execution::Tracked);
}

// Revealing steps run immediately, as class-Reveal interactions.
ActionSpec revealing(std::string verb, std::string label, DbClientOperation const& op) {
    return operation(std::move(verb), std::move(label), op, InteractionClass::Reveal,
                     Execution::Immediate);
}

// A parameterised action whose payload is built from its one text ("value" when it comes as
// an argument; a missing argument is the empty text).
template <typename Build>
ActionSpec with_text(std::string verb, std::string label, std::string_view type_name,
                     actions::TextParameter parameter, Build build) {
    // Each encoder lambda holds its own copy of build. The text form passes the typed text through
    // unchanged, and the argument form reads the "value" argument.
    actions::TextEncoder from_text =
        [build](std::string_view text) -> std::expected<EncodedAction, actions::ActionError> {
        return build(text);
    };
    actions::ArgsEncoder from_args =
        [build](ActionArgs const& args) -> std::expected<EncodedAction, actions::ActionError> {
        return build(args.text(k_value_argument).value_or(std::string_view{}));
    };
    return ActionSpec::with_text(std::move(verb), std::move(label), std::string(type_name),
                                 std::move(parameter), std::move(from_args), std::move(from_text));
}

// Generations appear in decimal in resource ids and in fingerprint items.
std::string generation_text(std::uint64_t generation) {
    return fmt::format("{}", generation);
}

// For example, generation 7 with summary "3 rows · 1.2 ms" gives "Query 7 · 3 rows · 1.2 ms".
std::string history_label(RunRecord const& record) {
    return fmt::format("Query {} · {}", record.generation, record.summary);
}

// An empty database name falls back to a fixed label, and that label also goes into the database
// resource's id.
std::string database_label(ConnectionProfile const& profile) {
    return profile.database.empty() ? std::string("Connected database") : profile.database;
}

// Writes each item as its length, a colon, then the item itself, so different splits of the same
// characters differ: "ab","c" gives "2:ab1:c" while "a","bc" gives "1:a2:bc".
class Fingerprint {
public:
    void add(std::string_view item) {
        fmt::format_to(std::back_inserter(m_text), "{}:", item.size());
        m_text += item;
    }
    // Joins the parts into a reused scratch buffer and adds them as one length-prefixed item. Only
    // the ":" parts that callers pass separate the fields inside an item.
    template <typename... Parts> void add_parts(Parts const&... parts) {
        m_scratch.clear();
        (m_scratch.append(parts), ...);
        add(m_scratch);
    }
    // Items already in the fingerprint's form.
    void append_items(std::string_view items) { m_text += items; }
    // Moves the text out, so this is the last call on a fingerprint.
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
    std::string m_scratch;
};

std::string_view flag(bool on) {
    return on ? "true" : "false";
}

} // namespace

// The connection's subtitle serves both as its search subtitle and as a fingerprint field, so a
// change in location text changes the fingerprint.
std::string location_text(ConnectionProfile const& profile) {
    return connection_subtitle(profile);
}

// Walks the whole catalog: every schema name, each relation with its kind label, and each column
// with its type. Nothing else about a relation enters, so row counts do not change it.
std::string catalog_fingerprint(Catalog const& catalog) {
    Fingerprint f;
    for (auto const& schema : catalog) {
        f.add(schema.name);
        for (auto const& relation : schema.tables) {
            f.add_parts(std::string_view("relation:"), relation.name, std::string_view(":"),
                        table_kind_label(relation.kind));
            for (auto const& column : relation.columns) {
                f.add_parts(std::string_view("column:"), column.name, std::string_view(":"),
                            column.data_type);
            }
        }
    }
    return f.take();
}

// The full-catalog form. refresh uses the overload below with a version marker, which avoids
// reading every name.
std::string resource_fingerprint(ResourceInputs const& inputs) {
    return resource_fingerprint(inputs, catalog_fingerprint(inputs.session->catalog));
}

// Covers everything build displays: heads text, the active id and its connected flag, each
// profile, the catalog items, saved queries, the current result, every run-log record and document
// mode. Any change there changes the text and leads to a rebuild.
std::string resource_fingerprint(ResourceInputs const& inputs, std::string_view catalog_items) {
    DbSession const& session = *inputs.session;
    Fingerprint f;
    f.add_parts(std::string_view("heads:"), inputs.heads_text);
    auto const* active = session.active_profile();
    // With no active profile the item reads "active:none:connected:…".
    f.add_parts(std::string_view("active:"), active ? active->id.to_string() : std::string("none"),
                std::string_view(":connected:"), flag(session.connected));
    for (auto const& profile : session.profiles) {
        f.add_parts(std::string_view("connection:"), profile.id.to_string(), std::string_view(":"),
                    profile.name, std::string_view(":"), location_text(profile),
                    std::string_view(":"), flag(profile.connected));
    }
    // Appended as given, with no length prefix of its own.
    f.append_items(catalog_items);
    for (auto const& query : inputs.saved_queries) {
        f.add_parts(std::string_view("saved-query:"), query.id.to_string(), std::string_view(":"),
                    query.name, std::string_view(":"), query.sql);
    }
    // The load-more flag is part of the result item, because it decides whether the result
    // resource offers "load_more".
    if (session.query_result) {
        f.add_parts(std::string_view("query-result:"), generation_text(session.result_generation),
                    std::string_view(":"), result_summary(*session.query_result),
                    std::string_view(":"), flag(can_load_more(session)));
    }
    for (auto const& record : session.run_log.records()) {
        f.add_parts(std::string_view("history:"), record.connection_id.to_string(),
                    std::string_view(":"), generation_text(record.generation),
                    std::string_view(":"), record.summary);
    }
    // Document mode decides whether connections offer remove and rename.
    f.add_parts(std::string_view("connection-mutations:"), flag(inputs.document_mode));
    // The editor text is not an input: only the workspace resource reads it, and that is
    // built on request.
    return f.take();
}

// One search entry per resource passed through build's add; the history container is the only
// resource without an entry.
struct ResourceIndex::Built {
    std::vector<Resource> resources;
    std::vector<search::SearchEntry> entries;
};

// A copy of everything build reads, so the build thread never touches the DbSession.
struct ResourceIndex::Snapshot {
    std::vector<ConnectionProfile> profiles;
    std::vector<Uuid> builtin_ids;
    bool document_mode = false;
    std::optional<ConnectionProfile> active;
    bool connected = false;
    // Of the active connection, while connected.
    Catalog catalog;
    // Set only when the active profile is connected and a result is on screen.
    std::optional<std::string> result_summary;
    bool result_returns_rows = false;
    // The result on screen can read further rows from its open statement.
    bool result_can_load_more = false;
    std::uint64_t result_generation = 0;
    // Only the active connection's run records.
    std::vector<RunRecord> history;
    std::vector<SavedQuery> saved_queries;
};

struct ResourceIndex::Pending {
    // Of the inputs the snapshot was taken from; refresh compares it on later calls to decide
    // whether to take the small inputs again.
    std::string fingerprint;
    Snapshot inputs;
    // While the catalog is copied in steps (UI thread): the session it comes from, its version
    // (a new version starts the copy again) and where the next step starts. A copy that spans
    // frames is exact because every change of names or columns makes a new version; the row
    // counts that change meanwhile are not part of the index.
    DbSession const* session = nullptr;
    std::uint64_t catalog_version = 0;
    std::size_t next_schema = 0;
    std::size_t next_relation = 0;
    // Once set, the UI thread leaves inputs alone and refresh returns early, which keeps this
    // Pending alive while the thread reads it.
    bool started = false;
    // Written by the build thread before `done`; read by the UI thread after it.
    std::vector<Resource> resources;
    IdIndex by_id;
    search::SearchCatalog catalog;
    std::optional<std::string> error;
    // Stored with release after every result field is written; loaded with acquire before they are
    // read.
    std::atomic<bool> done{false};
    std::thread thread;
};

namespace {
// One browse action per relation, shared by its columns.
std::vector<ActionSpec> browse_actions(std::string const& active_id, std::string const& schema,
                                       std::string const& relation) {
    // Relations copy this vector and may extend it; columns reuse it unchanged, so opening a
    // column browses its relation.
    return {
        acting("browse", "Browse rows", db_operation::BrowseTable{active_id, schema, relation})};
}
} // namespace

// The catalog, result and history are taken only while the active profile is connected. With
// with_catalog false the catalog stays empty for copy_catalog_step to fill.
ResourceIndex::Snapshot ResourceIndex::snapshot(ResourceInputs const& inputs, bool with_catalog) {
    DbSession const& session = *inputs.session;
    Snapshot out;
    out.profiles = session.profiles;
    for (auto const& profile : inputs.builtin_profiles)
        out.builtin_ids.push_back(profile.id);
    out.document_mode = inputs.document_mode;
    if (auto const* active = session.active_profile()) {
        out.active = *active;
        out.connected = session.connected;
        if (session.connected) {
            if (with_catalog)
                out.catalog = session.catalog;
            if (session.query_result) {
                out.result_summary = result_summary(*session.query_result);
                out.result_returns_rows = session.query_result->returns_rows;
                out.result_generation = session.result_generation;
                out.result_can_load_more = can_load_more(session);
            }
            for (auto const* record : session.run_log.for_connection(active->id))
                out.history.push_back(*record);
        }
    }
    // Saved queries are taken whether or not anything is connected.
    out.saved_queries.assign(inputs.saved_queries.begin(), inputs.saved_queries.end());
    return out;
}

// Resources come in a fixed order: connections; then, when connected, the database, each schema
// followed by its relations and their columns, the result, the transaction, the history container
// and its entries; then saved queries.
ResourceIndex::Built ResourceIndex::build(Snapshot const& session) {
    Built out;
    auto const* active = session.active ? &*session.active : nullptr;
    std::string const active_id = active ? active->id.to_string() : std::string();

    // Each resource gets a search entry keyed by its id and the verb of the action the entry
    // opens. Labels, titles and subtitles pass through visible_name, while the search text does
    // not.
    auto add = [&](Resource resource, std::string_view opens, std::string title,
                   std::string subtitle, std::string search_text) {
        search::SearchEntry entry;
        entry.key = search::action_key({resource.id, std::string(opens)});
        entry.provider = std::string(k_search_provider);
        // Names from the document and the server are shown, never obeyed (display_name.hpp);
        // the search text keeps them as typed.
        entry.title = visible_name(title);
        entry.subtitle = visible_name(subtitle);
        resource.label = visible_name(resource.label);
        entry.search_text = std::move(search_text);
        out.entries.push_back(std::move(entry));
        out.resources.push_back(std::move(resource));
    };

    for (auto const& profile : session.profiles) {
        std::string const id = profile.id.to_string();
        // Connection ids are "connection:" followed by the profile's UUID text.
        Resource r{"connection:" + id, "database.connection", profile.name, {}};
        r.actions.push_back(acting("connect", "Connect", db_operation::Connect{id}));
        // Built-in profiles never get remove or rename, even in document mode.
        bool const builtin = std::find(session.builtin_ids.begin(), session.builtin_ids.end(),
                                       profile.id) != session.builtin_ids.end();
        if (session.document_mode && !builtin) {
            auto remove = ActionSpec::fixed("remove", "Remove saved connection",
                                            encode_action(remove_connection_action(profile.id)));
            remove.destructive();
            r.actions.push_back(std::move(remove));
            // The UUID is captured by value, so the encoder does not refer to the loop's profile
            // after build returns.
            Uuid const uuid = profile.id;
            r.actions.push_back(with_text(
                "rename", "Rename", k_action_type_name, {"Connection name", "", false},
                [uuid](std::string_view name) {
                    return encode_action(rename_connection_action(uuid, std::string(name)));
                }));
        }
        // Sample profiles get neither edit nor duplicate.
        if (!profile.is_sample) {
            r.actions.push_back(
                revealing("edit", "Edit connection…", db_operation::EditConnection{id}));
            r.actions.push_back(revealing("duplicate", "Duplicate connection",
                                          db_operation::DuplicateConnection{id}));
        }
        std::string const location = location_text(profile);
        // The search text is the profile name followed by its location text, so a search can match
        // either.
        add(std::move(r), "connect", profile.name, location, profile.name + " " + location);
    }

    if (active && session.connected) {
        std::string const label = database_label(*active);
        // The id ends in the label, so a profile with no database name gets an id ending in the
        // fallback label.
        add(Resource{fmt::format("database/{}/{}", active_id, label),
                     "database.database",
                     label,
                     {revealing("focus", "Show database",
                                db_operation::FocusCatalog{active_id, std::nullopt})}},
            "focus", label, "Active database", label);
        for (auto const& schema : session.catalog) {
            add(Resource{fmt::format("schema/{}/{}", active_id, schema.name),
                         "database.schema",
                         schema.name,
                         {revealing("focus", "Show schema",
                                    db_operation::FocusCatalog{active_id, schema.name}),
                          acting("create_from_csv", std::string(k_create_table_from_csv_label),
                                 db_operation::CreateTableFromCsv{active_id, schema.name})}},
                "focus", schema.name, "Schema in " + label, schema.name);
            for (auto const& relation : schema.tables) {
                // Every kind other than TableKind::Table counts as a view: it is typed
                // "database.view" and offers no CSV import.
                bool const view = relation.kind != TableKind::Table;
                auto const browse = browse_actions(active_id, schema.name, relation.name);
                auto relation_actions = browse;
                if (!view)
                    relation_actions.push_back(
                        acting("import_csv", std::string(k_import_csv_label),
                               db_operation::ImportCsv{active_id, schema.name, relation.name}));
                // Ids are "relation/<active>/<schema>/<relation>". The search text adds the kind
                // label, so the kind's label words find it.
                add(Resource{fmt::format("relation/{}/{}/{}", active_id, schema.name,
                                         relation.name),
                             view ? "database.view" : "database.table", relation.name,
                             std::move(relation_actions)},
                    "browse", relation.name, schema.name + "." + relation.name,
                    fmt::format("{} {} {}", schema.name, relation.name,
                                table_kind_label(relation.kind)));
                // Column ids extend the relation's id with the column name; searching matches
                // schema, relation, column and type.
                for (auto const& column : relation.columns) {
                    add(Resource{fmt::format("column/{}/{}/{}/{}", active_id, schema.name,
                                             relation.name, column.name),
                                 "database.column", column.name, browse},
                        "browse", column.name,
                        fmt::format("{}.{} · {}", schema.name, relation.name, column.data_type),
                        fmt::format("{} {} {} {}", schema.name, relation.name, column.name,
                                    column.data_type));
                }
            }
        }
        if (session.result_summary) {
            std::string const& summary = *session.result_summary;
            // The id carries the result generation, so each accepted result gets a new id and
            // older ids no longer resolve.
            Resource r{fmt::format("query-result/{}/{}", active_id, session.result_generation),
                       "database.query-result",
                       summary,
                       {}};
            r.actions.push_back(
                revealing("show", "Show query result",
                          db_operation::ShowResult{active_id, session.result_generation}));
            // Only a result with rows can be exported.
            if (session.result_returns_rows) {
                r.actions.push_back(
                    acting("export_csv", "Export CSV",
                           db_operation::ExportCsv{active_id, session.result_generation}));
            }
            // Offered only while the result's statement can still read further rows.
            if (session.result_can_load_more)
                r.actions.push_back(
                    acting("load_more", k_load_more_rows_label,
                           db_operation::LoadMoreRows{active_id, session.result_generation}));
            add(std::move(r), "show", "Current query result", summary, "query result " + summary);
        }
        {
            // The three commands are plain RunQuery statements on the active connection; commit
            // and rollback are marked destructive.
            Resource r{"transaction/" + active_id, "database.transaction", "Transaction", {}};
            r.actions.push_back(
                acting("begin", "Begin transaction", db_operation::RunQuery{active_id, "BEGIN"}));
            r.actions.push_back(acting("commit", "Commit transaction",
                                       db_operation::RunQuery{active_id, "COMMIT"}));
            r.actions.back().destructive();
            r.actions.push_back(acting("rollback", "Roll back transaction",
                                       db_operation::RunQuery{active_id, "ROLLBACK"}));
            r.actions.back().destructive();
            add(std::move(r), "begin", "Transaction", "Active database",
                "transaction begin commit rollback");
        }
        // The history container has no search entry.
        out.resources.push_back(Resource{
            "query-history/" + active_id, "database.query-history", "Local query history", {}});
        // Walks the active connection's records in the order the snapshot took them.
        for (auto const* record = session.history.data();
             record != session.history.data() + session.history.size(); ++record) {
            std::string const entry_label = history_label(*record);
            // Entry ids carry the run's generation.
            Resource r{fmt::format("query-history-entry/{}/{}", active_id, record->generation),
                       "database.query-history-entry",
                       entry_label,
                       {}};
            r.actions.push_back(acting("run", "Run historical query",
                                       db_operation::RunHistory{active_id, record->generation}));
            // Running a past statement again is marked destructive.
            r.actions.back().destructive();
            add(std::move(r), "run", entry_label, "Local only — never shared with collaborators",
                fmt::format("query {} {}", record->generation, record->summary));
        }
    }

    // Saved queries appear even without an active profile, and then their RunQuery carries an
    // empty connection id.
    for (auto const& query : session.saved_queries) {
        Resource r{"saved-query:" + query.id.to_string(), "database.saved-query", query.name, {}};
        std::string const query_id = query.id.to_string();
        r.actions.push_back(
            revealing("open", "Open in editor", db_operation::OpenSavedQuery{query_id}));
        r.actions.push_back(
            acting("run", "Run saved query", db_operation::RunQuery{active_id, query.sql}));
        // No confirmation of the palette's own: running goes through the confirmation check,
        // which holds what needs it in the same box as the editor's Run.
        Uuid const uuid = query.id;
        // The rename prompt starts from the query's current name.
        r.actions.push_back(with_text(
            "rename", "Rename saved query", k_action_type_name, {"Query name", query.name, false},
            [uuid](std::string_view name) {
                return encode_action(db_action::RenameQuery{uuid.to_string(), std::string(name)});
            }));
        r.actions.push_back(revealing("update", "Update with the editor's query",
                                      db_operation::UpdateSavedQuery{query_id}));
        auto remove =
            ActionSpec::fixed("remove", "Remove saved query",
                              encode_action(db_action::RemoveQuery{query.id.to_string()}));
        remove.destructive();
        r.actions.push_back(std::move(remove));
        add(std::move(r), "open", query.name, "Collaborative saved query", query.name);
    }
    return out;
}

namespace {

// The entries an index of these inputs holds, roughly: one per connection, relation and column.
std::size_t entries_estimate(DbSession const& session) {
    std::size_t entries = session.profiles.size();
    if (session.connected)
        for (auto const& schema : session.catalog)
            for (auto const& relation : schema.tables)
                entries += 1 + relation.columns.size();
    return entries;
}

} // namespace

ResourceIndex::ResourceIndex() = default;

// Blocks until a running build thread and the reaper have finished, so neither outlives the index.
ResourceIndex::~ResourceIndex() {
    if (m_pending && m_pending->thread.joinable())
        m_pending->thread.join();
    if (m_reaper.joinable())
        m_reaper.join();
}

// Runs once per frame. It updates the on-request state if it changed and installs a finished
// background build. It then returns while a build runs; otherwise it compares the fingerprint and
// builds in steps or at once.
std::expected<void, std::string> ResourceIndex::refresh(ResourceInputs const& inputs) {
    auto const* active = inputs.session->active_profile();
    std::string active_id = active ? active->id.to_string() : std::string();
    // A lost connection is connected again by the next statement.
    bool const connected = active && may_use_server(*inputs.session);
    // The write lock is taken only when one of these changed, so an unchanged frame takes no write
    // lock here.
    if (active_id != m_active_id || connected != m_connected ||
        inputs.editor_text != m_editor_text ||
        !std::ranges::equal(inputs.data_edits, m_data_edits)) {
        // The workspace and data-edit resources are built on request from these.
        std::unique_lock lock(m_lock);
        m_active_id = std::move(active_id);
        m_connected = connected;
        m_editor_text = std::string(inputs.editor_text);
        m_data_edits.assign(inputs.data_edits.begin(), inputs.data_edits.end());
    }

    // Its error is returned by every path below, so a failed background build reaches the caller.
    auto installed = install_pending(false);
    // One rebuild at a time: the next starts once this one is installed.
    if (m_pending && m_pending->started)
        return installed;

    auto const& session = *inputs.session;
    // The catalog enters by its version: reading a big catalog's every name at each frame
    // would cost the frame what the rebuild no longer does.
    if (m_catalog_version != session.catalog_version) {
        // The whole catalog stands in the fingerprint as "catalog:<version>", so catalog changes
        // are seen only through catalog_version.
        m_catalog_items = fmt::format("catalog:{}", session.catalog_version);
        m_catalog_version = session.catalog_version;
    }
    std::string fingerprint = resource_fingerprint(inputs, m_catalog_items);
    {
        std::shared_lock lock(m_lock);
        // m_built is false until the first install, so the first refresh always builds.
        if (m_built && fingerprint == m_fingerprint) {
            m_pending.reset(); // a staged copy for inputs that came back to the installed ones
            return installed;
        }
    }
    // Beyond the limit the build leaves the UI thread: the catalog is copied a step per call and
    // built on a thread.
    if (entries_estimate(session) > k_background_entries) {
        // The inputs are copied for the build thread a step a frame: copying a catalog of
        // 10,000 relations at once would hold one frame for tens of milliseconds.
        if (!m_pending || m_pending->catalog_version != session.catalog_version) {
            m_pending = std::make_unique<Pending>();
            m_pending->session = &session;
            m_pending->catalog_version = session.catalog_version;
        }
        if (m_pending->fingerprint != fingerprint) {
            // The other inputs changed (or this is the first step): they are small, taken anew;
            // the part of the catalog copied so far stays.
            Catalog copied = std::move(m_pending->inputs.catalog);
            // The other inputs are snapshotted without the catalog, and the part of the catalog
            // copied so far is put back.
            m_pending->inputs = snapshot(inputs, false);
            m_pending->inputs.catalog = std::move(copied);
            m_pending->fingerprint = std::move(fingerprint);
        }
        // The copy returns true once complete; the build thread then starts, and later refreshes
        // return early until it is installed.
        if (copy_catalog_step(*m_pending, session))
            start_build(*m_pending);
        return installed;
    }
    // Falling back under the limit drops any staged copy that has not started.
    m_pending.reset();

    // Built on the UI thread from a full snapshot.
    Built built = build(snapshot(inputs));
    IdIndex by_id;
    by_id.reserve(built.resources.size());
    for (std::size_t i = 0; i < built.resources.size(); ++i)
        by_id.emplace(built.resources[i].id, i); // a repeated id keeps its first resource
    std::vector<Resource> old_resources;
    {
        // The catalog is replaced under the write lock: readers never see it half done. A
        // refused replacement leaves the old entries in place.
        std::unique_lock lock(m_lock);
        // On refusal the fingerprint stays as it was, so the next refresh tries again with the
        // same inputs.
        if (auto r = m_catalog.replace_entries(std::move(built.entries)); !r) {
            m_last_error = r.error();
            return std::unexpected(std::string(k_refresh_failed_prefix) + r.error());
        }
        m_fingerprint = std::move(fingerprint);
        // Moving the vector keeps its elements in place, so the views of by_id stay valid.
        old_resources = std::exchange(m_resources, std::move(built.resources));
        m_by_id = std::move(by_id);
        m_last_error.reset();
        m_built = true;
        // Counts every installed build, whether it was built at once or in the background.
        ++m_builds;
    }
    // The old resources are destroyed outside the lock.
    return {};
}

// Blocks: finishes any staged copy, starts its build if needed, waits for it and installs it.
std::expected<void, std::string> ResourceIndex::finish_building() {
    return install_pending(true);
}

// Copies relations until about k_background_entries entries were taken in this call, resuming at
// next_schema and next_relation. Were the limit 1,000, relations of 9 columns would come 100 per
// call. Returns true when the copy is complete; a disconnected snapshot needs no catalog.
bool ResourceIndex::copy_catalog_step(Pending& pending, DbSession const& session) {
    if (!pending.inputs.connected)
        return true;
    Catalog const& from = session.catalog;
    Catalog& to = pending.inputs.catalog;
    std::size_t entries = 0;
    while (pending.next_schema < from.size()) {
        SchemaInfo const& schema = from[pending.next_schema];
        // A schema not yet begun is appended; when resuming mid-schema, the last copied schema is
        // the one being continued.
        if (to.size() == pending.next_schema) {
            to.push_back(SchemaInfo{schema.name, {}});
            to.back().tables.reserve(schema.tables.size());
        }
        auto& tables = to.back().tables;
        while (pending.next_relation < schema.tables.size()) {
            // Returns before copying, so the next call resumes at this same relation.
            if (entries >= k_background_entries)
                return false;
            tables.push_back(schema.tables[pending.next_relation++]);
            entries += 1 + tables.back().columns.size();
        }
        ++pending.next_schema;
        pending.next_relation = 0;
    }
    return true;
}

// The session pointer is cleared because the build reads only the snapshot. The thread keeps a raw
// pointer to the Pending, which install_pending and the destructor join before freeing it.
void ResourceIndex::start_build(Pending& pending) {
    pending.started = true;
    pending.session = nullptr;
    Pending* job = &pending;
    job->thread = std::thread([job] {
        Built built = build(job->inputs);
        job->by_id.reserve(built.resources.size());
        for (std::size_t i = 0; i < built.resources.size(); ++i)
            job->by_id.emplace(built.resources[i].id, i);
        job->resources = std::move(built.resources);
        if (auto r = job->catalog.replace_entries(std::move(built.entries)); !r)
            job->error = r.error();
        // Set last, with release, after resources, by_id, catalog and error are written.
        job->done.store(true, std::memory_order_release);
    });
}

// Without wait it does nothing until the thread reports done. With wait it copies the rest at
// once, starts the build and joins it.
std::expected<void, std::string> ResourceIndex::install_pending(bool wait) {
    if (m_pending && !m_pending->started) {
        if (!wait)
            return {};
        // Tests and benchmarks wait for the index: the rest of the copy is made at once.
        while (!copy_catalog_step(*m_pending, *m_pending->session)) {
        }
        start_build(*m_pending);
    }
    // Nothing pending, or a build still running when not waiting, leaves the installed index as it
    // is.
    if (!m_pending || (!wait && !m_pending->done.load(std::memory_order_acquire)))
        return {};
    // Once done is set, the thread has only to return, so this join does not hold the frame.
    m_pending->thread.join();
    std::unique_ptr<Pending> finished = std::move(m_pending);
    // A failed build is dropped here with the installed index left unchanged, and the error is
    // recorded for last_error.
    if (finished->error) {
        std::unique_lock lock(m_lock);
        m_last_error = finished->error;
        return std::unexpected(std::string(k_refresh_failed_prefix) + *finished->error);
    }
    {
        // One swap under the write lock; what it replaces ends up in `finished`.
        std::unique_lock lock(m_lock);
        m_catalog.adopt(std::move(finished->catalog));
        m_fingerprint = std::move(finished->fingerprint);
        // Swapping leaves the replaced resources and ids in finished.
        m_resources.swap(finished->resources);
        m_by_id.swap(finished->by_id);
        m_last_error.reset();
        m_built = true;
        ++m_builds;
    }
    // The replaced index is as large as the new one: it is destroyed off the UI thread too.
    if (m_reaper.joinable())
        m_reaper.join();
    m_reaper = std::thread([old = std::move(finished)]() mutable { old.reset(); });
    return {};
}

std::uint64_t ResourceIndex::builds() const {
    std::shared_lock lock(m_lock);
    return m_builds;
}

std::optional<std::string> ResourceIndex::last_error() const {
    std::shared_lock lock(m_lock);
    return m_last_error;
}

// Copies the ids under the shared lock, in build order.
std::vector<std::string> ResourceIndex::resource_ids() const {
    std::shared_lock lock(m_lock);
    std::vector<std::string> ids;
    ids.reserve(m_resources.size());
    for (auto const& resource : m_resources)
        ids.push_back(resource.id);
    return ids;
}

// The history is consulted by the workspace resource, by lookups of history ids and by searches
// and cursors that concern the history.
void ResourceIndex::set_local_history(std::shared_ptr<LocalHistory const> history) {
    std::unique_lock lock(m_lock);
    m_history = std::move(history);
}

namespace {

// The window's query tabs: every command the keys give, in the palette too.
void add_query_tab_actions(actions::Resource& r) {
    struct Command {
        char const* verb;
        char const* label;
        char const* command;
    };
    // Each entry gives the palette verb, its label and the tab command it sends.
    static constexpr Command k_commands[] = {
        {"new_query_tab", "New query tab", "new"},
        {"close_query_tab", "Close query tab", "close"},
        {"next_query_tab", "Next query tab", "next"},
        {"previous_query_tab", "Previous query tab", "previous"},
        {"move_query_tab_left", "Move query tab left", "move_left"},
        {"move_query_tab_right", "Move query tab right", "move_right"},
    };
    for (auto const& c : k_commands)
        r.actions.push_back(revealing(c.verb, c.label, db_operation::QueryTab{c.command, {}}));
    // The rename prompt's default text is "Query 1".
    r.actions.push_back(with_text("rename_query_tab", "Rename query tab", k_operation_type_name,
                                  {"Tab name", "Query 1", false}, [](std::string_view name) {
                                      return encode_operation(
                                          db_operation::QueryTab{"rename", std::string(name)});
                                  }));
}

} // namespace

// Copies the state under the shared lock and builds outside it, so a long build of this resource
// never blocks refresh's writer.
actions::Resource ResourceIndex::workspace_resource() const {
    std::string active_id;
    bool connected = false;
    std::string editor_text;
    std::shared_ptr<LocalHistory const> history;
    {
        std::shared_lock lock(m_lock);
        active_id = m_active_id;
        connected = m_connected;
        editor_text = m_editor_text;
        history = m_history;
    }
    Resource r{"database", "database.workspace", "Database", {}};
    // Run SQL is always listed, but it is marked unavailable while not connected; it runs tracked
    // as a destructive Act.
    auto query =
        with_text("query", "Run SQL", k_operation_type_name, {"SQL query", "SELECT …", true},
                  [active_id](std::string_view sql) {
                      return encode_operation(db_operation::RunQuery{active_id, std::string(sql)});
                  });
    query.destructive().execution(Execution::Tracked).interaction(InteractionClass::Act);
    if (!connected)
        query.unavailable("not_connected", "Open a saved connection before running SQL");
    r.actions.push_back(std::move(query));
    // Saving is offered only when the editor holds non-blank text, and the encoder captures a copy
    // of that text.
    if (!trim(editor_text).empty()) {
        r.actions.push_back(with_text(
            "save_query", "Save current query", k_action_type_name,
            {"Query name", "Saved query", false}, [editor_text](std::string_view name) {
                return encode_action(new_saved_query_action(std::string(name), editor_text));
            }));
    }
    add_query_tab_actions(r);
    if (history)
        add_history_actions(*history, r);
    return r;
}

// No resource at all when there are no offers.
std::optional<actions::Resource> ResourceIndex::data_edits_resource() const {
    std::string active_id;
    std::vector<DataEditOffer> offers;
    {
        std::shared_lock lock(m_lock);
        active_id = m_active_id;
        offers = m_data_edits;
    }
    if (offers.empty())
        return std::nullopt;
    Resource r{std::string(k_data_edits_resource), "database.data-edits", "Data tab", {}};
    // offers is a local copy, so moving keys and reasons out of it leaves m_data_edits intact.
    for (auto& offer : offers) {
        auto spec =
            operation(offer.verb, offer.label, db_operation::EditData{active_id, offer.verb},
                      InteractionClass::Act, Execution::Immediate);
        spec.shortcut(std::move(offer.keys));
        if (offer.unavailable)
            spec.unavailable("not_applicable", std::move(*offer.unavailable));
        r.actions.push_back(std::move(spec));
    }
    return r;
}

// One page only: any cursor, or a limit of zero, gives nothing. A limit of 1 gives the workspace
// alone, and a limit of 2 or more adds the data-edit resource when it exists. Indexed resources
// are reached only through lookup and search.
std::vector<actions::Resource>
ResourceIndex::list_resources(std::optional<std::string> const& cursor, std::size_t limit) const {
    if (cursor || limit == 0)
        return {};
    std::vector<actions::Resource> out{workspace_resource()};
    if (limit > 1)
        if (auto edits = data_edits_resource())
            out.push_back(std::move(*edits));
    return out;
}

std::optional<actions::Resource> ResourceIndex::lookup_resource(std::string_view id) const {
    // The workspace and data-edit resources are built fresh on each lookup rather than taken from
    // the index.
    if (id == "database")
        return workspace_resource();
    if (id == k_data_edits_resource)
        return data_edits_resource();
    std::shared_lock lock(m_lock);
    // History ids are resolved from the local history under the shared lock; every other id goes
    // through m_by_id.
    if (m_history && id.starts_with(k_history_resource_prefix))
        return history_entry_resource(*m_history, id);
    auto it = m_by_id.find(id);
    if (it == m_by_id.end())
        return std::nullopt;
    // Returns a copy, so the caller holds nothing that points into m_resources after the lock is
    // released.
    return m_resources[it->second];
}

std::expected<search::SearchPage, std::string>
ResourceIndex::search_page(std::string_view query, std::size_t limit,
                           std::optional<search::SearchCursor> const& cursor) const {
    std::shared_lock lock(m_lock);
    // Queries that history_query_words accepts search the local history; all others search the
    // catalog.
    if (m_history && history_query_words(query))
        return history_search_page(*m_history, query, limit, cursor);
    return m_catalog.query_page(query, limit, cursor);
}

search::SearchStats ResourceIndex::search_stats() const {
    std::shared_lock lock(m_lock);
    return m_catalog.stats();
}

bool ResourceIndex::search_cursor_is_current(search::SearchCursor const& cursor) const {
    std::shared_lock lock(m_lock);
    // A history cursor is checked against the history and any other cursor against the catalog,
    // which decides whether its next page still belongs to the current index.
    if (m_history && is_history_cursor(cursor))
        return history_cursor_is_current(*m_history, cursor);
    return m_catalog.cursor_is_current(cursor);
}

} // namespace dbc
