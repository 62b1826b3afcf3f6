// Resolving an operation against the live state, with the message of the first check that
// fails, and carrying it out.

#include "app/connection_loss.hpp"
#include "app/connections.hpp"
#include "app/db_client_app.hpp"
#include "app/history_operations.hpp"
#include "app/queries.hpp"
#include "app/ui/load_more.hpp"

#include <algorithm>

namespace dbc {

namespace {

// Has one call operator for each alternative of DbClientOperation and is applied through
// std::visit in carry_out. Each operator checks that the operation still fits the live session, in
// a fixed order, and returns the message of the first check that fails; otherwise it does the work
// and returns success.
struct Resolver {
    DbClientApp& app;
    // The operation's connection, parsed from its connection_id before the visit.
    Uuid id;
    // Given to submit_sql only for RunQuery; RunHistory always submits with RunSource::History.
    RunSource source;

    DbSession& session() { return app.session; }
    // True only when a profile is active and it is the operation's connection, so an operation
    // aimed at any other connection fails here.
    bool active() {
        auto const* profile = session().active_profile();
        return profile != nullptr && profile->id == id;
    }
    // Connected, or lost and connected again by the request that follows.
    bool active_and_connected() { return active() && may_use_server(session()); }

    // Finds the schema by name in the active session's catalog; nullptr when the name is not
    // there.
    SchemaInfo const* schema(std::string_view name) {
        auto const& catalog = session().catalog;
        auto it = std::find_if(catalog.begin(), catalog.end(),
                               [&](SchemaInfo const& s) { return s.name == name; });
        return it == catalog.end() ? nullptr : &*it;
    }

    std::expected<void, std::string> operator()(db_operation::Connect const&) {
        auto& profiles = session().profiles;
        auto it = std::find_if(profiles.begin(), profiles.end(),
                               [&](ConnectionProfile const& p) { return p.id == id; });
        // The profile is searched by id rather than by index, so a removed connection is reported
        // instead of connecting another.
        if (it == profiles.end())
            return std::unexpected("connection is no longer available");
        // Connecting ends the live connection: an open transaction is settled first.
        DbClientApp* owner = &app;
        // A copy of the id, captured by value, so the deferred callback does not depend on the
        // iterator or the profile list staying as they are.
        std::string const target = it->id.to_string();
        // When this returns true, the connect is left to the callback, which repeats carry_out
        // with the same id and records any failure in the status, because no caller is waiting for
        // its result by then.
        if (view::ask_before_leaving_transaction(
                app, view::Leaving::connecting_to(it->name), [owner, target] {
                    if (auto r = owner->carry_out(db_operation::Connect{target}); !r)
                        owner->session.status = AppStatus::failed(r.error());
                }))
            return {};
        // The index comes from the iterator's offset; connect_active then connects whichever
        // profile active_index selects.
        session().active_index = static_cast<std::size_t>(it - profiles.begin());
        connect_active(session());
        return {};
    }

    std::expected<void, std::string> operator()(db_operation::RunQuery const& op) {
        // Two separate checks so that the user learns whether the connection changed or only needs
        // connecting.
        if (!active())
            return std::unexpected("the requested connection is no longer active");
        if (!may_use_server(session()))
            return std::unexpected("connect to this database before running SQL");
        submit_sql(session(), op.sql, source);
        return {};
    }

    std::expected<void, std::string> operator()(db_operation::RunHistory const& op) {
        // Looked up by both connection id and generation, so an entry of another connection is not
        // found.
        auto const* record = session().run_log.find(id, op.generation);
        if (record == nullptr)
            return std::unexpected("the local history entry is no longer available");
        if (!active_and_connected())
            return std::unexpected("the history entry's connection is no longer open");
        // The stored SQL is what runs again, not anything in the operation.
        submit_sql(session(), record->sql, RunSource::History);
        return {};
    }

    std::expected<void, std::string> operator()(db_operation::FocusCatalog const& op) {
        if (!active())
            return std::unexpected("the catalog connection is no longer active");
        // Without a schema only the flap opens; with one, the schema must still be in the catalog
        // and is expanded in the tree.
        if (op.schema && schema(*op.schema) == nullptr)
            return std::unexpected("schema is no longer available in the active catalog");
        if (op.schema)
            app.tree.expanded_schemas.insert(*op.schema);
        app.layout.flap.mode = ui::FlapMode::Open;
        return {};
    }

    std::expected<void, std::string> operator()(db_operation::BrowseTable const& op) {
        if (!active_and_connected())
            return std::unexpected("the table's connection is no longer open");
        auto const* s = schema(op.schema);
        bool const found =
            s != nullptr && std::any_of(s->tables.begin(), s->tables.end(),
                                        [&](TableInfo const& t) { return t.name == op.table; });
        if (!found)
            return std::unexpected("table is no longer available in the active schema");
        select_relation(session(), op.schema, op.table);
        return {};
    }

    std::expected<void, std::string> operator()(db_operation::ShowResult const& op) {
        // The result generation must equal the one the operation was made for, so an operation
        // built for an earlier result fails instead of showing a newer one.
        if (!active() || session().result_generation != op.result_generation ||
            !session().query_result)
            return std::unexpected("the query result is no longer current");
        session().result_tab = ResultTab::Query;
        return {};
    }

    std::expected<void, std::string> operator()(db_operation::EditConnection const&) {
        return app.edit_connection(id);
    }

    std::expected<void, std::string> operator()(db_operation::DuplicateConnection const&) {
        return app.duplicate_connection(id);
    }

    // Carried out before an id is resolved (DbClientApp::carry_out).
    std::expected<void, std::string> operator()(db_operation::OpenSavedQuery const&) {
        // carry_out handles these before any visit, so they are not reached from there; std::visit
        // still requires an overload for every alternative.
        return std::unexpected("the saved query is no longer available");
    }
    std::expected<void, std::string> operator()(db_operation::UpdateSavedQuery const&) {
        return std::unexpected("the saved query is no longer available");
    }
    // The local history's operations, likewise.
    std::expected<void, std::string> operator()(db_operation::OpenHistoryEntry const&) {
        return std::unexpected(k_history_entry_gone);
    }
    std::expected<void, std::string> operator()(db_operation::RunHistoryEntry const&) {
        return std::unexpected(k_history_entry_gone);
    }
    std::expected<void, std::string> operator()(db_operation::ClearHistory const&) {
        return std::unexpected(k_history_unavailable);
    }
    std::expected<void, std::string> operator()(db_operation::SetQueryHistory const&) {
        return std::unexpected(k_history_unavailable);
    }

    std::expected<void, std::string> operator()(db_operation::QueryTab const& op) {
        // Also handled in carry_out before the visit; this overload only completes the set.
        return view::carry_out_query_tab(app, op);
    }

    std::expected<void, std::string> operator()(db_operation::LoadMoreRows const& op) {
        // Same generation test as ShowResult, then the window loads further rows or reports that
        // there are none.
        if (!active() || session().result_generation != op.result_generation)
            return std::unexpected("the query result is no longer current");
        if (!view::load_more_from_window(app))
            return std::unexpected(std::string(view::k_no_more_rows_message));
        return {};
    }

    std::expected<void, std::string> operator()(db_operation::ImportCsv const& op) {
        if (!active_and_connected())
            return std::unexpected("the table's connection is no longer open");
        auto const* s = schema(op.schema);
        TableInfo const* table = nullptr;
        // Every table is scanned, so with a repeated name the last one found is used.
        if (s != nullptr)
            for (auto const& t : s->tables)
                if (t.name == op.table)
                    table = &t;
        // Only a TableKind::Table is accepted; a relation of any other kind gets the same refusal
        // as a missing one.
        if (table == nullptr || table->kind != TableKind::Table)
            return std::unexpected("table is no longer available in the active schema");
        // The last member, the table's column names, starts empty and is filled from the catalog
        // just below.
        CsvImportTarget target{dialect_of(*session().active_profile()), op.schema, op.table, {}};
        for (auto const& column : table->columns)
            target.table_columns.push_back(column.name);
        // An empty list is taken as columns not yet listed, so the user is asked to retry rather
        // than import against no columns.
        if (target.table_columns.empty())
            return std::unexpected("the table's columns are still being listed: try again");
        return view::start_csv_import_pick(app, CsvImportMode::IntoTable, std::move(target));
    }

    std::expected<void, std::string> operator()(db_operation::CreateTableFromCsv const& op) {
        if (!active_and_connected())
            return std::unexpected("the schema's connection is no longer open");
        if (schema(op.schema) == nullptr)
            return std::unexpected("schema is no longer available in the active catalog");
        // Creating a table needs only the schema: the table name and columns are left empty.
        return view::start_csv_import_pick(
            app, CsvImportMode::CreateTable,
            CsvImportTarget{dialect_of(*session().active_profile()), op.schema, {}, {}});
    }

    std::expected<void, std::string> operator()(db_operation::EditData const& op) {
        if (!active())
            return std::unexpected("the table's connection is no longer active");
        // The command text is mapped to a known edit command; any unrecognised text is refused
        // here.
        auto const command = view::data_edit_command(op.command);
        if (!command)
            return std::unexpected("unknown edit command");
        return view::run_data_edit(app, *command);
    }

    std::expected<void, std::string> operator()(db_operation::ExportCsv const& op) {
        // Only staleness is checked here; the export itself refuses the remaining cases.
        if (!active() || session().result_generation != op.result_generation)
            return std::unexpected("the query result is no longer current");
        // The export's own refusals follow: no result, not row-returning, a destination
        // already being chosen.
        return view::start_export(app);
    }
};

// Returns a reference to the operation's connection_id when its type has that member, else to a
// function-local static, which keeps the reference valid after the lambda returns.
std::string const& connection_id_of(DbClientOperation const& operation) {
    static std::string const none;
    return std::visit(
        [](auto const& op) -> std::string const& {
            // A compile-time test of each alternative type, so types without connection_id need no
            // member of that name.
            if constexpr (requires { op.connection_id; })
                return op.connection_id;
            else
                return none;
        },
        operation);
}

} // namespace

// Operations that belong to no connection are taken first, each by its own function; only the rest
// need a connection id, which must parse as a Uuid before the Resolver is visited.
std::expected<void, std::string> DbClientApp::carry_out(DbClientOperation const& operation,
                                                        RunSource source) {
    // Saved queries belong to no connection.
    if (auto const* open = std::get_if<db_operation::OpenSavedQuery>(&operation))
        return open_saved_query(open->query_id);
    if (auto const* update = std::get_if<db_operation::UpdateSavedQuery>(&operation))
        return update_saved_query(update->query_id);
    // The local history belongs to the user, not to one connection.
    if (auto const* open = std::get_if<db_operation::OpenHistoryEntry>(&operation))
        return open_history_entry(*this, *open);
    if (auto const* again = std::get_if<db_operation::RunHistoryEntry>(&operation))
        return run_history_entry(*this, *again);
    if (std::holds_alternative<db_operation::ClearHistory>(operation))
        return clear_history(*this);
    if (auto const* set = std::get_if<db_operation::SetQueryHistory>(&operation))
        return set_query_history(*this, m_config_folder, set->on != 0);
    // The query tabs belong to the window.
    if (auto const* tab = std::get_if<db_operation::QueryTab>(&operation))
        return view::carry_out_query_tab(*this, *tab);
    auto id = Uuid::parse(connection_id_of(operation));
    if (!id)
        return std::unexpected("invalid database connection id");
    // The Resolver is built per call, holding the app by reference and the parsed id and source.
    return std::visit(Resolver{*this, *id, source}, operation);
}

} // namespace dbc
