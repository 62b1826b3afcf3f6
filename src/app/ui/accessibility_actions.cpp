// The semantic actions addressed to the window's accessibility ids, matched in a fixed order:
// the first match decides.

#include "app/ui/accessibility.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/load_more.hpp"
#include "app/ui/query_cancel.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/accessibility_tables.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/input.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/results_grid.hpp"
#include "app/ui/script_runner.hpp"
#include "doc/sample.hpp"

namespace dbc::view {

namespace {

using ui::ActionKind;
using ui::ActionResult;

// Maps a yes/no outcome onto ActionResult so that a lookup's success can be returned directly, as
// the engine and connect branches do.
constexpr ActionResult handled(bool yes) {
    return yes ? ActionResult::Handled : ActionResult::NotHandled;
}

// Most ids here respond only to Activate; other kinds reaching those branches fall through as
// NotHandled.
bool is_activation(ui::SemanticAction const& action) {
    return action.kind == ActionKind::Activate;
}

// Gives the tail after prefix, or nothing when id lacks it. The tail may be empty ("db.schema:"
// gives ""), and the lookup that follows then rejects it.
std::optional<std::string_view> after(std::string_view id, std::string_view prefix) {
    if (!id.starts_with(prefix))
        return std::nullopt;
    return id.substr(prefix.size());
}

// Linear search of session.profiles for the first profile with this id. It returns nothing when
// none matches, for example when a profile was removed after the tree was built.
std::optional<std::size_t> profile_index(DbClientApp const& app, Uuid const& id) {
    for (std::size_t i = 0; i < app.session.profiles.size(); ++i)
        if (app.session.profiles[i].id == id)
            return i;
    return std::nullopt;
}

// The id's suffix must equal engine_name of one of the three engines exactly; any other spelling
// yields nothing.
std::optional<EngineKind> engine_of_key(std::string_view key) {
    for (EngineKind kind : {EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql})
        if (engine_name(kind) == key)
            return kind;
    return std::nullopt;
}

// Walks DialogField values 0 to k_dialog_field_count - 1 by cast and returns the one whose info
// key equals key.
std::optional<DialogField> field_of_key(std::string_view key) {
    for (std::size_t i = 0; i < k_dialog_field_count; ++i) {
        auto const field = static_cast<DialogField>(i);
        if (dialog_field_info(field).key == key)
            return field;
    }
    return std::nullopt;
}

// Only "db.modal." ids while the dialog is open.
ActionResult dialog_action(DbClientApp& app, std::string_view id,
                           ui::SemanticAction const& action) {
    // Each branch returns, so the first id that matches decides. Branches for an exact id and
    // branches for a prefix are kept apart because exact ids such as "db.modal.browse" never start
    // with "db.modal.browse:".
    auto& dialog = app.dialog;
    if (id == "db.modal.save" && is_activation(action)) {
        save_dialog(app);
        return ActionResult::Handled;
    }
    // The bare browse button acts only for SQLite; for other engines the action is refused and no
    // picker opens.
    if (id == "db.modal.browse" && is_activation(action)) {
        if (dialog.engine() != EngineKind::Sqlite)
            return ActionResult::NotHandled;
        browse_for_file(app);
        return ActionResult::Handled;
    }
    if ((id == "db.modal.security" || id == "db.modal.back") && is_activation(action)) {
        // The pair is refused when the dialog is already on the requested page (Security while on
        // Security, Back while on Connection). It is refused in every case for SQLite.
        bool const to_security = id == "db.modal.security";
        if (to_security == (dialog.page() == DialogPage::Security) ||
            dialog.engine() == EngineKind::Sqlite)
            return ActionResult::NotHandled;
        dialog.set_page(to_security ? DialogPage::Security : DialogPage::Connection);
        return ActionResult::Handled;
    }
    // The tail is a TLS mode name. An unknown name, or a choice made while another page is
    // showing, is refused, so a mode cannot be set from the Connection page.
    if (auto key = after(id, "db.modal.tls:"); key && is_activation(action)) {
        auto const mode = tls_mode_from_name(*key);
        if (!mode || dialog.page() != DialogPage::Security)
            return ActionResult::NotHandled;
        dialog.set_tls_mode(*mode);
        return ActionResult::Handled;
    }
    // Per-field browse ids name a field key. Only a field that has a browse button and that the
    // current engine shows accepts it.
    if (auto key = after(id, "db.modal.browse:"); key && is_activation(action)) {
        auto const field = field_of_key(*key);
        if (!field || !has_browse_button(*field) || !dialog.is_visible(*field))
            return ActionResult::NotHandled;
        browse_for_field(app, *field);
        return ActionResult::Handled;
    }
    if (id == "db.modal.cancel" && is_activation(action)) {
        dialog.cancel();
        return ActionResult::Handled;
    }
    // The keyring box toggles only while it is both shown and enabled; otherwise the action is
    // refused and its state is kept.
    if (id == "db.modal.keyring" && is_activation(action)) {
        if (!dialog.keyring_box_visible() || !dialog.keyring_box.enabled())
            return ActionResult::NotHandled;
        dialog.keyring_box.toggle();
        return ActionResult::Handled;
    }
    // An unknown engine key leaves the engine unchanged and reports NotHandled.
    if (auto key = after(id, "db.modal.engine:"); key && is_activation(action)) {
        auto const engine = engine_of_key(*key);
        if (engine)
            dialog.set_engine(*engine);
        return handled(engine.has_value());
    }
    if (auto key = after(id, "db.modal.field:")) {
        auto const field = field_of_key(*key);
        // A field the current engine hides cannot take focus or text.
        if (!field || !dialog.is_visible(*field))
            return ActionResult::NotHandled;
        if (action.kind != ActionKind::Activate && action.kind != ActionKind::Focus &&
            action.kind != ActionKind::SetValue)
            return ActionResult::NotHandled;
        // Every accepted kind, SetValue included, moves focus to the field before anything else.
        dialog.set_focus(*field);
        if (action.kind == ActionKind::SetValue) {
            dialog.input(*field).set_text(action.value);
            // After Host text is set, take_uri_from_host may derive settings from it. Any error it
            // reports becomes a failed session status, yet the action still counts as handled.
            if (*field == DialogField::Host) {
                if (auto error = dialog.take_uri_from_host())
                    app.session.status = AppStatus::failed(std::move(*error));
            }
        }
        return ActionResult::Handled;
    }
    return ActionResult::NotHandled;
}

ActionResult schema_action(DbClientApp& app, std::string const& name,
                           ui::SemanticAction const& action) {
    // The schema must be in the current catalog, so ids from a tree built before a catalog reload
    // are refused.
    bool const known = std::any_of(app.session.catalog.begin(), app.session.catalog.end(),
                                   [&](SchemaInfo const& s) { return s.name == name; });
    if (!known)
        return ActionResult::NotHandled;
    auto& expanded = app.tree.expanded_schemas;
    switch (action.kind) {
    case ActionKind::Activate:
        // Activate toggles: erase returns 0 when the name is absent, and then it is inserted.
        // Expand and Collapse are idempotent.
        if (!expanded.erase(name))
            expanded.insert(name);
        return ActionResult::Handled;
    case ActionKind::Expand:
        expanded.insert(name);
        return ActionResult::Handled;
    case ActionKind::Collapse:
        expanded.erase(name);
        return ActionResult::Handled;
    default:
        return ActionResult::NotHandled;
    }
}

ActionResult table_action(DbClientApp& app, std::string_view rest) {
    // rest is schema + NUL + relation, as table_node_id writes it; without a NUL the id is
    // refused. The text after the first NUL is the relation.
    auto const nul = rest.find('\0');
    if (nul == std::string_view::npos)
        return ActionResult::NotHandled;
    std::string const schema(rest.substr(0, nul));
    std::string const table(rest.substr(nul + 1));
    for (auto const& s : app.session.catalog) {
        if (s.name != schema)
            continue;
        for (auto const& t : s.tables) {
            if (t.name != table)
                continue;
            // The pair must still be listed in the catalog. It is highlighted in the tree and then
            // selected for browsing.
            app.tree.highlighted = std::pair{schema, table};
            select_relation(app.session, schema, table);
            // In a window narrower than k_wide_from, choosing a relation closes the sidebar flap;
            // wider windows keep its mode.
            if (app.layout.layout.window.width() < k_wide_from)
                app.layout.flap.mode = ui::FlapMode::Closed;
            return ActionResult::Handled;
        }
    }
    return ActionResult::NotHandled;
}

ActionResult editor_action(DbClientApp& app, ui::SemanticAction const& action) {
    // Activate and Focus both move focus to the editor stop, reporting NotHandled when focus_stop
    // refuses. SetValue replaces the whole SQL through replace_editor_sql.
    switch (action.kind) {
    case ActionKind::Activate:
    case ActionKind::Focus:
        return focus_stop(app, k_editor_stop) ? ActionResult::Handled : ActionResult::NotHandled;
    case ActionKind::SetValue:
        replace_editor_sql(app, action.value);
        return ActionResult::Handled;
    default:
        return ActionResult::NotHandled;
    }
}

ActionResult header_action(DbClientApp& app, std::string_view id) {
    // The query grid's headers are tried first, then the data grid's. A missing result, or a
    // column index past its columns, is refused. Query sorting goes through the grid state, while
    // data sorting goes through the session.
    if (auto column = parse_column_header_id(ResultGrid::Query, id)) {
        auto const& result = app.session.query_result;
        if (!result || *column >= result->columns.size())
            return ActionResult::NotHandled;
        sort_grid_by(app.query_grid, *result, *column);
        return ActionResult::Handled;
    }
    if (auto column = parse_column_header_id(ResultGrid::Data, id)) {
        auto const& rows = app.session.table_rows;
        if (!rows || *column >= rows->columns.size())
            return ActionResult::NotHandled;
        sort_data_by(app.session, *column);
        return ActionResult::Handled;
    }
    return ActionResult::NotHandled;
}

} // namespace

ui::ActionResult workspace_semantic_action(DbClientApp& app, std::string_view id,
                                           ui::SemanticAction const& action) {
    // 1. The dialog is modal.
    if (app.dialog.is_open()) {
        // While the connection dialog or the password prompt is open, only ids with its own prefix
        // are considered and every other id is refused. The questions and CSV import overlays are
        // handed every id.
        if (!id.starts_with("db.modal."))
            return ActionResult::NotHandled;
        return dialog_action(app, id, action);
    }
    if (app.password_prompt.is_open()) {
        if (!id.starts_with("db.password."))
            return ActionResult::NotHandled;
        return password_prompt_action(app, id, action);
    }
    if (app.questions.is_open())
        return question_action(app, id, action);
    if (app.csv_import.is_open())
        return csv_import_action(app, id, action);
    // Asked to take focus, a control that is a stop of the focus chain does.
    if (action.kind == ActionKind::Focus && id != k_editor_stop && focus_stop(app, id))
        return ActionResult::Handled;
    // Controls beyond the fixed tree.
    if (query_cancel_semantic_action(app, id, action) == ActionResult::Handled ||
        load_more_semantic_action(app, id, action) == ActionResult::Handled ||
        data_paging_semantic_action(app, id, action) == ActionResult::Handled ||
        data_controls_semantic_action(app, id, action) == ActionResult::Handled)
        return ActionResult::Handled;
    // 2. Remove a connection.
    if (auto rest = after(id, "db.connection.remove:")) {
        // Removal needs activation and an id that parses as a Uuid still naming a profile. The
        // index is looked up at the moment of the action rather than being carried in the id.
        if (!is_activation(action))
            return ActionResult::NotHandled;
        auto const uuid = Uuid::parse(*rest);
        auto const index = uuid ? profile_index(app, *uuid) : std::nullopt;
        if (!index)
            return ActionResult::NotHandled;
        app.remove_connection(*index);
        return ActionResult::Handled;
    }
    // 3. Connect, as a click on the row does; its menu on request.
    if (auto rest = after(id, "db.connection:")) {
        auto const uuid = Uuid::parse(*rest);
        if (!uuid)
            return ActionResult::NotHandled;
        // ShowMenu opens the row's menu. Activation connects through carry_out with the uuid's
        // string form and is handled when carry_out yields a value.
        if (action.kind == ActionKind::ShowMenu) {
            auto const index = profile_index(app, *uuid);
            if (!index)
                return ActionResult::NotHandled;
            open_connection_menu(app, *index);
            return ActionResult::Handled;
        }
        if (!is_activation(action))
            return ActionResult::NotHandled;
        return handled(app.carry_out(db_operation::Connect{uuid->to_string()}).has_value());
    }
    // 4. A schema's expansion.
    if (auto rest = after(id, "db.schema:"))
        return schema_action(app, std::string(*rest), action);
    // 5. A relation, selected for browsing.
    if (auto rest = after(id, "db.table:"))
        return is_activation(action) ? table_action(app, *rest) : ActionResult::NotHandled;
    // 6 to 9.
    if (id == "db.new-connection" && is_activation(action)) {
        app.dialog.open_with_defaults();
        return ActionResult::Handled;
    }
    if (id == "db.sidebar.toggle" && is_activation(action)) {
        // toggle_sidebar gets the current window width along with the flap state it changes.
        toggle_sidebar(app.layout.flap, app.layout.layout.window.width());
        return ActionResult::Handled;
    }
    if (id == "db.query.run" && is_activation(action)) {
        request_run(app);
        return ActionResult::Handled;
    }
    if (id == "db.query.snippets" &&
        (is_activation(action) || action.kind == ActionKind::ShowMenu)) {
        // Either activation or a menu request flips the snippets menu, so a second request closes
        // it.
        app.input.snippets_open = !app.input.snippets_open;
        return ActionResult::Handled;
    }
    // 10. The editor.
    if (id == "db.editor.sql")
        return editor_action(app, action);
    // 11. The tabs.
    if (auto rest = after(id, "db.tab:"); rest && is_activation(action)) {
        // A tab id ends in one of three fixed keys; any other tail is refused without trying the
        // later matches.
        for (auto [tab, key] :
             {std::pair{ResultTab::Query, "query"}, std::pair{ResultTab::Data, "data"},
              std::pair{ResultTab::Structure, "structure"}}) {
            if (*rest == key) {
                switch_tab(app, tab);
                return ActionResult::Handled;
            }
        }
        return ActionResult::NotHandled;
    }
    // A script's result tabs.
    if (is_activation(action) && query_tab_action(app, id))
        return ActionResult::Handled;
    if (is_activation(action) && result_tab_action(app, id))
        return ActionResult::Handled;
    // The confirmation box, the snippets menu and the grids' column headers.
    if ((id == k_confirm_cancel_id || id == k_confirm_run_id) && is_activation(action)) {
        // Both confirmation buttons act only while a confirmation is pending: Run confirms it and
        // Cancel dismisses it.
        if (!app.session.pending_confirmation)
            return ActionResult::NotHandled;
        if (id == k_confirm_run_id)
            confirm_pending(app);
        else
            dismiss_pending(app);
        return ActionResult::Handled;
    }
    if (auto rest = after(id, k_snippet_prefix); rest && is_activation(action)) {
        // Snippet ids end in the decimal index into current_snippets, compared as text, so "01"
        // matches nothing. They act only while the menu is open, and inserting a snippet closes
        // it.
        if (!app.input.snippets_open)
            return ActionResult::NotHandled;
        auto const snippets = current_snippets(app);
        for (std::size_t i = 0; i < snippets.size(); ++i) {
            if (*rest == std::to_string(i)) {
                insert_snippet(app, snippets[i].sql);
                app.input.snippets_open = false;
                return ActionResult::Handled;
            }
        }
        return ActionResult::NotHandled;
    }
    // Any remaining activation is tried as a grid column header; everything else is refused.
    if (is_activation(action))
        return header_action(app, id);
    return ActionResult::NotHandled;
}

} // namespace dbc::view
