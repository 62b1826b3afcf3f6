#include "app/ui/keyboard.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/accessibility.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/input.hpp"
#include "app/ui/query_cancel.hpp"
#include "app/ui/results_grid.hpp"
#include "app/ui/schema_tree.hpp"
#include "doc/sample.hpp"

#include <algorithm>

namespace dbc::view {

namespace {

using ui::NamedKey;

bool bare(ui::KeyEvent const& key) {
    return !key.modifiers.shortcut() && !key.modifiers.alt && !key.modifiers.shift;
}

// Enter or Space without modifiers: what presses a button.
bool activates(ui::KeyEvent const& key) {
    return bare(key) && (key.is(NamedKey::Enter) || key.is(NamedKey::Space));
}

// A step through a list of `count` rows: arrows one, Home and End to the ends, the page keys
// `page` rows. Nothing for other keys.
std::optional<std::size_t> list_step(ui::KeyEvent const& key, std::size_t at, std::size_t count,
                                     std::size_t page = 1) {
    if (count == 0 || !bare(key) || !key.key)
        return std::nullopt;
    std::size_t const last = count - 1;
    switch (*key.key) {
    case NamedKey::ArrowUp:
        return at == 0 ? 0 : std::min(at, last + 1) - 1;
    case NamedKey::ArrowDown:
        return std::min(at + 1, last);
    case NamedKey::Home:
        return 0;
    case NamedKey::End:
        return last;
    case NamedKey::PageUp:
        return at > page ? std::min(at - page, last) : 0;
    case NamedKey::PageDown:
        return std::min(at + page, last);
    default:
        return std::nullopt;
    }
}

// ---- the sidebar

bool connections_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto& row = app.focus.connection_row;
    auto const& profiles = app.session.profiles;
    if (auto next = list_step(key, row, profiles.size())) {
        row = *next;
        return true;
    }
    if (row >= profiles.size())
        return false;
    if (activates(key)) {
        // As a click on the row: connect to it. An error is already the session's status.
        if (auto r = app.carry_out(db_operation::Connect{profiles[row].id.to_string()}); !r)
            app.session.status = AppStatus::failed(r.error());
        return true;
    }
    if (bare(key) && key.is(NamedKey::Delete) && !profiles[row].is_sample) {
        // The row's remove button, which the pointer finds on the hovered row.
        app.remove_connection(row);
        return true;
    }
    return false;
}

// The row of `rows` before `at` whose kind is `kind`: a relation's schema, a column's relation.
std::optional<std::size_t> parent_row(std::vector<TreeRow> const& rows, std::size_t at,
                                      TreeRowKind kind) {
    for (std::size_t i = at; i-- > 0;)
        if (rows[i].kind == kind)
            return i;
    return std::nullopt;
}

void reveal_tree_cursor(SchemaTreeState& tree) {
    std::size_t const visible = std::max<std::size_t>(1, tree.visible_rows());
    if (tree.cursor < tree.first_row)
        tree.first_row = tree.cursor;
    else if (tree.cursor >= tree.first_row + visible)
        tree.first_row = tree.cursor + 1 - visible;
}

bool tree_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto& tree = app.tree;
    auto const& catalog = app.session.catalog;
    rebuild_tree_rows(tree, catalog);
    if (tree.rows.empty())
        return false;
    if (auto next = list_step(key, tree.cursor, tree.rows.size(),
                              std::max<std::size_t>(1, tree.visible_rows()))) {
        tree.cursor = *next;
        reveal_tree_cursor(tree);
        return true;
    }
    if (!bare(key))
        return false;
    TreeRow const row = tree.rows[tree.cursor];
    auto const& schema = catalog[row.schema];
    bool const right = key.is(NamedKey::ArrowRight);
    bool const left = key.is(NamedKey::ArrowLeft);
    bool const choose = activates(key);
    if (!right && !left && !choose)
        return false;
    switch (row.kind) {
    case TreeRowKind::Schema: {
        bool const open = tree.expanded_schemas.contains(schema.name);
        if (right && open && !schema.tables.empty())
            ++tree.cursor; // to the first relation
        else if ((right && !open) || (left && open) || choose)
            toggle_schema(tree, schema.name);
        break;
    }
    case TreeRowKind::Relation: {
        RelationKey const relation{schema.name, schema.tables[row.relation].name};
        bool const open = tree.expanded_relations.contains(relation);
        bool const has_columns = !schema.tables[row.relation].columns.empty();
        if (choose) {
            choose_tree_relation(app, relation);
        } else if (right && has_columns) {
            if (open)
                ++tree.cursor;
            else
                toggle_relation(tree, relation);
        } else if (left && open) {
            toggle_relation(tree, relation);
        } else if (left) {
            tree.cursor = parent_row(tree.rows, tree.cursor, TreeRowKind::Schema).value_or(0);
        }
        break;
    }
    case TreeRowKind::Column: {
        auto const parent = parent_row(tree.rows, tree.cursor, TreeRowKind::Relation);
        if (left && parent)
            tree.cursor = *parent;
        else if (choose && parent)
            choose_tree_relation(app, {schema.name, schema.tables[row.relation].name});
        break;
    }
    }
    rebuild_tree_rows(tree, catalog);
    reveal_tree_cursor(tree);
    return true;
}

// ---- the header and the toolbars

bool tabs_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!bare(key))
        return false;
    auto const at = static_cast<int>(app.session.result_tab);
    int next = at;
    if (key.is(NamedKey::ArrowLeft))
        next = (at + 2) % 3;
    else if (key.is(NamedKey::ArrowRight))
        next = (at + 1) % 3;
    else if (key.is(NamedKey::Home))
        next = 0;
    else if (key.is(NamedKey::End))
        next = 2;
    else
        return false;
    if (next != at)
        switch_tab(app, static_cast<ResultTab>(next));
    return true;
}

bool button_key(DbClientApp& app, std::string_view stop, ui::KeyEvent const& key) {
    if (stop == k_snippets_stop && bare(key) && key.is(NamedKey::ArrowDown)) {
        app.input.snippets_open = true;
        app.focus.snippet_row = 0;
        return true;
    }
    if (!activates(key))
        return false;
    if (stop == k_toggle_stop)
        toggle_sidebar(app.layout.flap, app.layout.layout.window.width());
    else if (stop == k_new_connection_stop)
        app.dialog.open_with_defaults();
    else if (stop == k_run_stop)
        request_run(app);
    else if (stop == k_snippets_stop) {
        app.input.snippets_open = !app.input.snippets_open;
        app.focus.snippet_row = 0;
    } else if (stop == k_cancel_query_id)
        cancel_query_from_window(app);
    else if (stop == k_previous_page_id)
        page_previous(app.session);
    else if (stop == k_next_page_id)
        page_next(app.session);
    else
        return false;
    return true;
}

// ---- the results

bool grid_key(GridState& grid, QueryResult const& result, ui::KeyEvent const& key) {
    GridExtent const extent{result.rows.size(), result.columns.size(),
                            std::max<std::size_t>(1, visible_rows(grid))};
    if (auto moved = move_cell(grid.current, key, extent)) {
        grid.current = *moved;
        reveal_current_cell(grid, result.rows.size());
        return true;
    }
    grid.current = clamp_cell(grid.current, extent);
    if (grid.current.on_header() && activates(key) && grid.current.column < extent.columns) {
        sort_grid_by(grid, result, grid.current.column);
        return true;
    }
    return false;
}

// ---- the modal layers

bool confirmation_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (bare(key) && (key.is(NamedKey::ArrowLeft) || key.is(NamedKey::ArrowRight))) {
        move_focus(app,
                   key.is(NamedKey::ArrowLeft) ? ui::FocusMove::Previous : ui::FocusMove::Next);
        return true;
    }
    if (!activates(key))
        return false;
    if (stop_focused(app, k_confirm_run_id))
        confirm_pending(app);
    else
        dismiss_pending(app);
    return true;
}

bool snippets_menu_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto& row = app.focus.snippet_row;
    auto const snippets = current_snippets(app);
    if (auto next = list_step(key, row, snippets.size())) {
        row = *next;
        return true;
    }
    if (activates(key) && row < snippets.size()) {
        app.input.snippets_open = false;
        insert_snippet(app, snippets[row].sql);
        return true;
    }
    return false;
}

bool stop_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto const& focused = app.focus.chain.focused();
    if (!focused)
        return false;
    std::string_view const stop = *focused;
    auto& session = app.session;
    if (stop == k_confirm_cancel_id || stop == k_confirm_run_id)
        return app.session.pending_confirmation && confirmation_key(app, key);
    if (stop == k_snippets_menu_id)
        return snippets_menu_key(app, key);
    if (stop == k_connections_stop)
        return connections_key(app, key);
    if (stop == k_tree_stop)
        return tree_key(app, key);
    if (stop == k_tabs_stop)
        return tabs_key(app, key);
    if (stop == k_query_results_stop && session.query_result)
        return grid_key(app.query_grid, *session.query_result, key);
    if (stop == k_table_rows_stop && session.table_rows)
        return grid_key(app.data_grid, *session.table_rows, key);
    return button_key(app, stop, key);
}

} // namespace

bool focus_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.pressed)
        return false;
    sync_focus(app);
    ui::TabUse const tab_use =
        stop_focused(app, k_editor_stop) ? ui::TabUse::Text : ui::TabUse::Travel;
    if (auto const move = ui::focus_move_for(key, tab_use)) {
        move_focus(app, *move);
        return true;
    }
    bool const taken = stop_key(app, key);
    sync_focus(app);
    return taken;
}

} // namespace dbc::view
