/*
 * Turns a key press into an action on whichever focus stop holds the keyboard. focus_key is the
 * entry: it brings focus in line with the state, lets Tab step through grid cells first, then lets
 * focus-moving keys change the stop, and otherwise hands the key to stop_key. stop_key dispatches
 * on the focused stop's id to the connection list, the schema tree, the tabs, the two grids, the
 * confirmation box, the snippets menu or a button. list_step is the shared stepping arithmetic of
 * the connection list, the tree and the snippets menu. A false result leaves the key to the
 * caller's later handlers.
 */
#include "app/ui/keyboard.hpp"
#include "app/ui/load_more.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/accessibility.hpp"
#include "app/ui/cell_viewer.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/grid_copy.hpp"
#include "app/ui/grid_menu.hpp"
#include "app/ui/input.hpp"
#include "app/ui/query_cancel.hpp"
#include "app/ui/results_grid.hpp"
#include "app/ui/schema_tree.hpp"
#include "app/ui/sidebar.hpp"
#include "doc/sample.hpp"

#include <algorithm>

namespace dbc::view {

namespace {

using ui::NamedKey;

// No shortcut modifier, no Alt and no Shift; the list and button keys below take only such keys.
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
    // An empty list, a modified key or a key with no named key (a typed character) gives nothing,
    // so the caller can try its other handlers.
    if (count == 0 || !bare(key) || !key.key)
        return std::nullopt;
    std::size_t const last = count - 1;
    switch (*key.key) {
    case NamedKey::ArrowUp:
        // `at` may lie past a list that shrank: with count 3 and at 7, min(7, 3) - 1 gives 2, the
        // last row; at 0 stays 0.
        return at == 0 ? 0 : std::min(at, last + 1) - 1;
    case NamedKey::ArrowDown:
        return std::min(at + 1, last);
    case NamedKey::Home:
        return 0;
    case NamedKey::End:
        return last;
    case NamedKey::PageUp:
        // At 10 with page 4 this gives 6; at 3 or 4 it gives 0; the min pulls a stale `at` back
        // inside the list.
        return at > page ? std::min(at - page, last) : 0;
    case NamedKey::PageDown:
        // At 8 with page 4 and count 10, min(12, 9) gives 9.
        return std::min(at + page, last);
    default:
        return std::nullopt;
    }
}

// ---- the sidebar

bool connections_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto& row = app.focus.connection_row;
    auto const& profiles = app.session.profiles;
    // The page keys move by the rows the sidebar shows, at least one so a page key always moves.
    std::size_t const page =
        std::max<std::size_t>(1, sidebar_rows_shown(app.layout.layout, profiles.size()));
    if (auto next = list_step(key, row, profiles.size(), page)) {
        row = *next;
        auto& first = app.layout.connection_first_row;
        // The first shown row is adjusted so the new row is in view.
        first = reveal_connection_row(app.layout.layout, profiles.size(), first, row);
        return true;
    }
    // A row past the list takes neither Enter nor Delete, and the key passes on.
    if (row >= profiles.size())
        return false;
    if (activates(key)) {
        // As a click on the row: connect to it. An error is already the session's status.
        if (auto r = app.carry_out(db_operation::Connect{profiles[row].id.to_string()}); !r)
            app.session.status = AppStatus::failed(r.error());
        return true;
    }
    // Sample profiles cannot be removed by Delete; the key then passes on.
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
    // Walks backwards from the row before `at`; `i-- > 0` tests before decrementing, so row 0 is
    // checked and the index never wraps.
    for (std::size_t i = at; i-- > 0;)
        if (rows[i].kind == kind)
            return i;
    return std::nullopt;
}

void reveal_tree_cursor(SchemaTreeState& tree) {
    // With first_row 2, 5 visible rows and cursor 9, first_row becomes 5 so the cursor is the last
    // row shown; the minimum of one keeps this working when the tree has no room.
    std::size_t const visible = std::max<std::size_t>(1, tree.visible_rows());
    if (tree.cursor < tree.first_row)
        tree.first_row = tree.cursor;
    else if (tree.cursor >= tree.first_row + visible)
        tree.first_row = tree.cursor + 1 - visible;
}

bool tree_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto& tree = app.tree;
    auto const& catalog = app.session.catalog;
    // Unmodified typing is offered to the tree's filter first; when the filter takes it, the rows
    // are rebuilt to match.
    if (!key.modifiers.shortcut() && !key.modifiers.alt &&
        filter_key(tree, key.key, key.character)) {
        rebuild_tree_rows(tree, catalog);
        return true;
    }
    // The rows are rebuilt before the cursor and counts are read from them, and an empty tree
    // leaves the key to others.
    rebuild_tree_rows(tree, catalog);
    if (tree.rows.empty())
        return false;
    // The menu key or Shift+F10 opens the cursor row's menu, as a secondary press on a row does.
    bool const menu_key = key.is(NamedKey::ContextMenu) && !key.modifiers.shortcut();
    bool const shift_f10 = key.is(NamedKey::F10) && key.modifiers.shift &&
                           !key.modifiers.shortcut() && !key.modifiers.alt;
    if (menu_key || shift_f10)
        return open_tree_menu_at_cursor(app);
    if (auto next = list_step(key, tree.cursor, tree.rows.size(),
                              std::max<std::size_t>(1, tree.visible_rows()))) {
        tree.cursor = *next;
        reveal_tree_cursor(tree);
        return true;
    }
    if (!bare(key))
        return false;
    // The row is copied, since tree.rows is rebuilt further down.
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
        // Right on an open schema with relations steps to its first relation; Right on a closed
        // one, Left on an open one, or Enter/Space toggles it; other cases do nothing but the key
        // is still taken.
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
        // Enter/Space opens the relation; Right expands it, or steps to its first column once
        // open; Left collapses it, or jumps to its schema's row (row 0 if none is found).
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
        // On a column, Left goes to its relation's row and Enter/Space chooses that relation.
        if (left && parent)
            tree.cursor = *parent;
        else if (choose && parent)
            choose_tree_relation(app, {schema.name, schema.tables[row.relation].name});
        break;
    }
    }
    // Rows are rebuilt after any toggle and the cursor kept in view; an arrow, Enter or Space is
    // taken even when no branch acted.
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
    // The three tabs wrap: from 0, Left gives (0 + 2) % 3 = 2; from 2, Right gives 0. Home and End
    // go to 0 and 2.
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
    // A key that lands on the current tab is still taken, without switching.
    if (next != at)
        switch_tab(app, static_cast<ResultTab>(next));
    return true;
}

bool button_key(DbClientApp& app, std::string_view stop, ui::KeyEvent const& key) {
    // ArrowDown on the snippets button opens its menu at the first row without toggling it.
    if (stop == k_snippets_stop && bare(key) && key.is(NamedKey::ArrowDown)) {
        app.input.snippets_open = true;
        app.focus.snippet_row = 0;
        return true;
    }
    if (!activates(key))
        return false;
    // Enter/Space presses the focused button; a stop no branch names leaves the key untaken.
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
    else if (stop == k_first_page_id)
        page_first(app.session);
    else if (stop == k_last_page_id)
        page_last(app.session);
    else if (stop == k_data_clear_filters_id)
        clear_data_filters(app);
    else
        return false;
    return true;
}

// ---- the results

// Tab and Shift+Tab step through the cells row by row; none at the last cell (Tab) or the
// first (Shift+Tab, and from the header row), so the key leaves the grid there.
std::optional<CurrentCell> tab_step(CurrentCell cell, bool back, GridExtent const& extent) {
    // An empty grid has no cell to step to, so the key leaves the grid.
    if (extent.rows == 0 || extent.columns == 0)
        return std::nullopt;
    cell = clamp_cell(cell, extent);
    // From the header row, Tab goes to the first row in the same column and Shift+Tab leaves the
    // grid.
    if (!cell.row)
        return back ? std::nullopt : std::optional(CurrentCell{0, cell.column});
    // The cell is flattened to row * columns + column: with 3 columns, cell (1, 2) is 5; Tab gives
    // 6, cell (2, 0), and Shift+Tab gives 4, cell (1, 1).
    std::size_t const at = *cell.row * extent.columns + cell.column;
    if (back ? at == 0 : at + 1 >= extent.rows * extent.columns)
        return std::nullopt;
    std::size_t const next = back ? at - 1 : at + 1;
    return CurrentCell{next / extent.columns, next % extent.columns};
}

// The selected rows or columns, or the current cell's when nothing is selected.
CellRange selection_or_current(GridState const& grid, GridExtent const& extent) {
    if (auto range = selected_range(grid.selection, extent))
        return *range;
    CurrentCell const cell = clamp_cell(grid.current, extent);
    // With nothing selected and the header row current, row 0 stands in for the cell's row.
    std::size_t const row = cell.row.value_or(0);
    return {row, row, cell.column, cell.column};
}

// Selection keys: Control+A everything; Shift+Space the selection's rows, Control+Space its
// columns, as spreadsheets do.
bool grid_selection_key(GridState& grid, GridExtent const& extent, ui::KeyEvent const& key) {
    auto const& m = key.modifiers;
    if (m.shortcut() && !m.shift && !m.alt && (key.is_char("a") || key.is_char("A"))) {
        select_all(grid.selection, extent);
        return true;
    }
    // The Space keys need rows and columns; Space alone, or with both Shift and the shortcut
    // modifier, is not taken here.
    if (!key.is(NamedKey::Space) || m.alt || extent.rows == 0 || extent.columns == 0)
        return false;
    CellRange const range = selection_or_current(grid, extent);
    if (m.shift && !m.shortcut()) {
        select_rows(grid.selection, range.first_row, range.last_row, extent.columns);
        return true;
    }
    if (m.shortcut() && !m.shift) {
        select_columns(grid.selection, range.first_column, range.last_column, extent.rows);
        return true;
    }
    return false;
}

bool grid_copy_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto const& m = key.modifiers;
    if (!m.shortcut() || m.alt || !(key.is_char("c") || key.is_char("C")))
        return false;
    // The copy is tab separated; Shift adds the header row.
    copy_from_grid(app, ClipFormat::Tabs, m.shift ? ClipHeader::With : ClipHeader::Without);
    return true;
}

bool grid_key(DbClientApp& app, GridState& grid, QueryResult const& result,
              ui::KeyEvent const& key) {
    // The third value is at least one so a page of rows is never empty.
    GridExtent const extent{result.rows.size(), result.columns.size(),
                            std::max<std::size_t>(1, visible_rows(grid))};
    // Copy and selection keys come before movement, so Control+A, Control+C and the Space keys are
    // never read as moves.
    if (grid_copy_key(app, key) || grid_selection_key(grid, extent, key))
        return true;
    bool const menu_key = key.is(NamedKey::ContextMenu) && !key.modifiers.shortcut();
    bool const shift_f10 = key.is(NamedKey::F10) && key.modifiers.shift &&
                           !key.modifiers.shortcut() && !key.modifiers.alt;
    if (menu_key || shift_f10)
        return open_grid_menu_at_current(app);
    // Enter/Space on a row cell opens the cell viewer; on the header row it falls through to the
    // sort below.
    if (!grid.current.on_header() && activates(key))
        return open_cell_viewer(app);
    // Shift with a move grows the selection; the move itself is the key's without Shift.
    bool const shift = key.modifiers.shift;
    // move_cell gets the key without Shift, so Shift+arrow moves as the arrow does and Shift only
    // decides whether the selection grows.
    ui::KeyEvent plain = key;
    plain.modifiers.shift = false;
    std::optional<CurrentCell> moved;
    // Tab with Control or Alt is not a cell step and is left to others.
    if (key.is(NamedKey::Tab) && !key.modifiers.shortcut() && !key.modifiers.alt)
        moved = tab_step(grid.current, shift, extent);
    else if (key.is(NamedKey::Tab))
        return false;
    else
        moved = move_cell(grid.current, plain, extent);
    if (moved) {
        // Tab moves the current cell without growing the selection.
        bool const grow = shift && !key.is(NamedKey::Tab);
        // Growing from the header row starts at row 0 instead, since a selection has rows only.
        if (grow && !moved->row && extent.rows > 0)
            moved->row = 0; // a selection never reaches the header row
        CurrentCell const before = grid.current;
        grid.current = *moved;
        follow_current(grid.selection, before, *moved, grow);
        reveal_current_cell(grid, result.rows.size());
        // Control+End on a result whose statement has more rows reads the next page, and the
        // current cell follows to its end.
        if (&grid == &app.query_grid && plain.is(NamedKey::End) && key.modifiers.shortcut())
            load_to_end(app);
        return true;
    }
    // When nothing moved, the current cell is pulled inside a grid that may have shrunk before the
    // header check reads it.
    grid.current = clamp_cell(grid.current, extent);
    // Enter/Space on a header cell sorts the rows shown by that column.
    if (grid.current.on_header() && activates(key) && grid.current.column < extent.columns) {
        sort_grid_by(grid, result, grid.current.column);
        return true;
    }
    return false;
}

// ---- the modal layers

bool confirmation_key(DbClientApp& app, ui::KeyEvent const& key) {
    // Left and Right move focus between the two buttons; Enter/Space runs the statement when Run
    // is focused and dismisses it otherwise.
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
    // No page size is passed, so the page keys move one snippet at a time.
    if (auto next = list_step(key, row, snippets.size())) {
        row = *next;
        return true;
    }
    if (activates(key) && row < snippets.size()) {
        // The menu closes before the snippet is inserted.
        app.input.snippets_open = false;
        insert_snippet(app, snippets[row].sql);
        return true;
    }
    return false;
}

bool stop_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto const& focused = app.focus.chain.focused();
    // With no stop focused, no key is taken here.
    if (!focused)
        return false;
    std::string_view const stop = *focused;
    auto& session = app.session;
    // The confirmation buttons take keys only while a statement waits for confirmation.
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
    // Without a result the grid stop falls through to button_key, which takes nothing for it.
    if (stop == k_query_results_stop && session.query_result)
        return grid_key(app, app.query_grid, *session.query_result, key);
    if (stop == k_table_rows_stop && session.table_rows) {
        auto const& current = app.data_grid.current;
        // A header activation sorts the whole relation on the server.
        if (current.on_header() && activates(key) &&
            current.column < session.table_rows->columns.size())
            return sort_data_by(app.session, current.column);
        // The data grid moves over the rows data_rows_shown gives, not over table_rows directly.
        return grid_key(app, app.data_grid, data_rows_shown(session).rows, key);
    }
    return button_key(app, stop, key);
}

} // namespace

bool focus_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.pressed)
        return false;
    sync_focus(app);
    // In the editor Tab is text; everywhere else it travels between stops.
    ui::TabUse const tab_use =
        stop_focused(app, k_editor_stop) ? ui::TabUse::Text : ui::TabUse::Travel;
    // In the grid Tab and Shift+Tab step through the cells first; they leave it at its ends.
    bool const in_grid =
        stop_focused(app, k_query_results_stop) || stop_focused(app, k_table_rows_stop);
    // Tab in a grid first tries to step cells; at the grid's ends grid_key gives false and the key
    // goes on to move focus out.
    if (in_grid && key.is(NamedKey::Tab) && !key.modifiers.shortcut() && stop_key(app, key)) {
        sync_focus(app);
        return true;
    }
    // A key that moves focus for this Tab use changes the stop without reaching the stop's own
    // handler.
    if (auto const move = ui::focus_move_for(key, tab_use)) {
        move_focus(app, *move);
        return true;
    }
    bool const taken = stop_key(app, key);
    // Focus is brought in line again, since the handler may have opened, closed or emptied what
    // the stops stand for.
    sync_focus(app);
    return taken;
}

} // namespace dbc::view
