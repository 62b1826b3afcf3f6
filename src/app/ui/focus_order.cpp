/*
 * Decides which focus stops the window offers right now, hands them to the shared FocusChain, and
 * mirrors the chain's answer onto widgets that keep their own focus flags. sync_focus builds a
 * Declaration from the app's present state, declares it, then calls apply; focus_stop and
 * move_focus sync first so the chain works on the current stops, then apply again. app.focus is
 * shared by all of them: the chain, the connection and snippet rows the arrows stand on, and the
 * started flag. focus_ring and focused_node_id read the focused stop back to get the ring's
 * rectangle from the last layout and the accessibility node that carries focus.
 */
#include "app/ui/focus_order.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/accessibility.hpp"
#include "app/ui/accessibility_tables.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/query_cancel.hpp"
#include "app/ui/query_tabs.hpp"
#include "app/ui/schema_tree.hpp"
#include "app/ui/script_runner.hpp"
#include "app/ui/sidebar.hpp"
#include "doc/sample.hpp"

#include <fmt/format.h>

namespace dbc::view {

namespace {

using ui::FocusStop;

// Layer names passed to the chain with a modal's stops; apply compares chain.layer() against the
// resize menu's name, so these strings must match what declaration returns.
constexpr std::string_view k_dialog_layer = "dialog";
constexpr std::string_view k_password_layer = "password";
constexpr std::string_view k_import_layer = "csv-import";
constexpr std::string_view k_question_layer = "question";
constexpr std::string_view k_confirm_layer = "confirm";
constexpr std::string_view k_resize_menu_layer = "resize-menu";
constexpr std::string_view k_snippets_layer = "snippets";
constexpr std::string_view k_viewer_layer = "cell-viewer";

// One state's chain: the stops in Tab order, the layer they belong to (empty for the base window),
// and a stop the chain is given as initial, set only for the confirmation.
struct Declaration {
    std::vector<FocusStop> stops;
    std::string_view layer;
    std::optional<std::string_view> initial;
};

// Copies id and region into owned strings, because the views point at constants or at ids owned by
// widgets.
void add(std::vector<FocusStop>& stops, std::string_view id, std::string_view region) {
    stops.push_back({std::string(id), std::string(region)});
}

// Without profiles the window shows the empty state rather than tabs, so the query tab only counts
// once a profile exists.
bool on_query_tab(DbClientApp const& app) {
    return !app.session.profiles.empty() && app.session.result_tab == ResultTab::Query;
}

// Modal states are checked in precedence order and the first one open wins; a dialog over the cell
// viewer, for instance, takes the keyboard from it.
Declaration declaration(DbClientApp const& app) {
    auto const& session = app.session;
    if (app.dialog.is_open())
        return {{}, k_dialog_layer, std::nullopt};
    // The password prompt keeps the keyboard in its own field while it is open.
    if (app.password_prompt.is_open())
        return {{}, k_password_layer, std::nullopt};
    // The question keeps the keyboard on its own buttons.
    if (app.questions.is_open())
        return {{}, k_question_layer, std::nullopt};
    // The CSV import dialog keeps the keyboard on its own controls.
    if (app.csv_import.is_open())
        return {{}, k_import_layer, std::nullopt};
    // While a value is edited the editor is the viewer's single stop; otherwise Copy comes before
    // Close.
    if (app.cell_viewer.is_open()) {
        std::vector<FocusStop> stops;
        // The value being edited holds the keyboard.
        if (app.cell_viewer.is_editing()) {
            add(stops, k_cell_viewer_editor_id, k_viewer_layer);
            return {std::move(stops), k_viewer_layer, std::nullopt};
        }
        add(stops, k_cell_viewer_copy_id, k_viewer_layer);
        add(stops, k_cell_viewer_close_id, k_viewer_layer);
        return {std::move(stops), k_viewer_layer, std::nullopt};
    }
    if (app.session.pending_confirmation) {
        std::vector<FocusStop> stops;
        add(stops, k_confirm_cancel_id, k_confirm_layer);
        add(stops, k_confirm_run_id, k_confirm_layer);
        // The safe choice first: Enter right after the box appears does not run the statement.
        return {std::move(stops), k_confirm_layer, k_confirm_cancel_id};
    }
    // The resize menu and the snippets menu count only on the query tab, each as a single "menu"
    // stop in its own layer.
    if (on_query_tab(app) && app.resize_menu.menu().is_open())
        return {{{QueryResizeMenu::k_id, "menu"}}, k_resize_menu_layer, std::nullopt};
    if (on_query_tab(app) && app.input.snippets_open)
        return {{{k_snippets_menu_id, "menu"}}, k_snippets_layer, std::nullopt};

    std::vector<FocusStop> stops;
    // With no profiles, the empty state's action is the only stop, on the base layer.
    if (session.profiles.empty()) {
        add(stops, app.empty_state.action_id(), "workspace");
        return {std::move(stops), {}, std::nullopt};
    }
    // The sidebar's stops depend on the window width through the flap state: the toggle and the
    // clickable list are tested separately, and the tree joins only when the catalog has schemas.
    double const width = app.layout.layout.window.width();
    if (sidebar_toggle_shown(app.layout.flap, width))
        add(stops, k_toggle_stop, "sidebar");
    if (sidebar_accepts_clicks(app.layout.flap, width)) {
        add(stops, k_connections_stop, "sidebar");
        add(stops, k_new_connection_stop, "sidebar");
        if (!session.catalog.empty())
            add(stops, k_tree_stop, "tree");
    }
    add(stops, k_tabs_stop, "tabs");
    // Each tab adds its stops in on-screen order between the tabs and the status.
    switch (session.result_tab) {
    case ResultTab::Query:
        add(stops, k_run_stop, "toolbar");
        add(stops, k_snippets_stop, "toolbar");
        if (query_cancel_access_node(app))
            add(stops, k_cancel_query_id, "toolbar");
        if (app.query_tabs.strip_shown())
            add(stops, k_query_tabs_stop, "editor");
        add(stops, k_editor_stop, "editor");
        add(stops, QueryDivider::k_id, "editor");
        if (app.results.tabs.strip_shown() && app.results.tabs.shown())
            add(stops, k_result_tabs_stop, "results");
        // A shown plan takes the results' stop in place of the query grid.
        if (plan_shown(app))
            add(stops, k_plan_stop, "results");
        else if (session.query_result)
            add(stops, k_query_results_stop, "results");
        break;
    // Each paging button is a stop only when data_paging reports it; the filter row needs a
    // selected table, the quick filter also needs loaded columns, and Clear appears only while a
    // filter is applied.
    case ResultTab::Data:
        if (auto const paging = data_paging(session)) {
            if (paging->first)
                add(stops, k_first_page_id, "toolbar");
            if (paging->previous)
                add(stops, k_previous_page_id, "toolbar");
            if (paging->next)
                add(stops, k_next_page_id, "toolbar");
            if (paging->last)
                add(stops, k_last_page_id, "toolbar");
        }
        if (session.selected_table) {
            add(stops, k_data_filter_id, "filters");
            if (session.table_rows && !session.table_rows->columns.empty())
                add(stops, k_data_quick_filter_id, "filters");
            add(stops, k_data_go_to_row_id, "filters");
            if (data_filtered(session.data_view))
                add(stops, k_data_clear_filters_id, "filters");
        }
        if (session.table_rows && session.selected_table)
            add(stops, k_table_rows_stop, "results");
        break;
    // Structure adds nothing, so Tab goes from the tabs straight to the status.
    case ResultTab::Structure:
        break;
    }
    // The status closes the base chain on every tab.
    add(stops, k_status_stop, "status");
    return {std::move(stops), {}, std::nullopt};
}

// Hands the chain's answer to the widgets that keep a focus flag of their own.
void apply(DbClientApp& app) {
    auto& chain = app.focus.chain;
    bool const editor = chain.is_focused(k_editor_stop);
    // The divider looks focused while its menu is open; the menu's item has the keyboard.
    bool const divider =
        chain.is_focused(QueryDivider::k_id) || chain.layer() == k_resize_menu_layer;
    // The widget's flag and the input's copy are set together; sync_focus later compares them to
    // tell focus the widget took by itself from focus handed to it here.
    app.editor.editor().set_focused(editor);
    app.input.editor_focused = editor;
    app.divider.set_focused(divider);
    app.input.divider_focused = divider;
    app.empty_state.set_focused(chain.is_focused(app.empty_state.action_id()));
    apply_data_controls_focus(app);
}

// Looks rows up by their index field, not their position, since only drawn rows have rectangles;
// nullopt when none carries that index.
std::optional<ui::Rect> indexed(std::vector<IndexedRect> const& rects, std::size_t index) {
    for (auto const& r : rects)
        if (r.index == index)
            return r.rect;
    return std::nullopt;
}

// A missing or empty rectangle gives no ring, so a stop not yet laid out draws nothing.
std::optional<FocusRing> ring(std::optional<ui::Rect> const& rect, double radius,
                              bool inner = false) {
    if (!rect || rect->is_empty())
        return std::nullopt;
    return FocusRing{*rect, radius, inner};
}

// Only a cursor inside the visible rows has a rectangle. With y0 100, header 24, first row 3,
// cursor 5 and rows 20 high, the row's top is 100 + 24 + 2 × 20 = 164; it is inset 4 pixels on
// each side.
std::optional<ui::Rect> tree_cursor_rect(SchemaTreeState const& tree) {
    if (tree.rect.is_empty() || tree.cursor < tree.first_row ||
        tree.cursor >= tree.first_row + tree.visible_rows())
        return std::nullopt;
    double const y = tree.rect.y0 + tree.header_height +
                     static_cast<double>(tree.cursor - tree.first_row) * tree.row_height;
    return ui::Rect{tree.rect.x0 + 4.0, y, tree.rect.x1 - 4.0, y + tree.row_height};
}

// Maps the two result stops to their grids; any other stop gives nullptr.
GridState const* focused_grid(DbClientApp const& app) {
    if (stop_focused(app, k_query_results_stop))
        return &app.query_grid;
    if (stop_focused(app, k_table_rows_stop))
        return &app.data_grid;
    return nullptr;
}

// Each level is bounds-checked against the catalog, since the tree's rows and cursor can be out of
// step with it. Schema rows are named here; relation and column rows take their ids from the table
// and column helpers.
std::optional<std::string> tree_row_node_id(DbClientApp const& app) {
    auto const& tree = app.tree;
    if (tree.cursor >= tree.rows.size())
        return std::nullopt;
    TreeRow const row = tree.rows[tree.cursor];
    auto const& catalog = app.session.catalog;
    if (row.schema >= catalog.size())
        return std::nullopt;
    auto const& schema = catalog[row.schema];
    if (row.kind == TreeRowKind::Schema)
        return "db.schema:" + schema.name;
    if (row.relation >= schema.tables.size())
        return std::nullopt;
    auto const& table = schema.tables[row.relation];
    if (row.kind == TreeRowKind::Relation)
        return table_node_id(schema.name, table.name);
    if (row.column >= table.columns.size())
        return std::nullopt;
    return column_node_id(schema.name, table.name, table.columns[row.column].name);
}

} // namespace

void sync_focus(DbClientApp& app) {
    auto& focus = app.focus;
    // A widget that took focus itself since the last sync (a press in the editor) has it.
    if (app.editor.editor().focused() && !focus.chain.is_focused(k_editor_stop) &&
        !app.input.editor_focused)
        focus.chain.focus(k_editor_stop);
    if (app.divider.focused() && !focus.chain.is_focused(QueryDivider::k_id) &&
        !app.input.divider_focused)
        focus.chain.focus(QueryDivider::k_id);
    Declaration d = declaration(app);
    // Checked before the move, since the stops are moved into the chain.
    bool const offers_editor =
        std::ranges::any_of(d.stops, [](FocusStop const& s) { return s.id == k_editor_stop; });
    focus.chain.declare(std::move(d.stops), d.layer, d.initial);
    // Done once, at the first declaration that contains the editor; later syncs leave the user's
    // focus alone.
    if (!focus.started && offers_editor) {
        // Typing goes to the editor from the start, as in other query tools.
        focus.started = true;
        focus.chain.focus(k_editor_stop);
    }
    // Keeps the arrow row on an existing profile after profiles are removed; skipped when none are
    // left, where size() - 1 would wrap.
    if (!app.session.profiles.empty())
        focus.connection_row = std::min(focus.connection_row, app.session.profiles.size() - 1);
    apply(app);
}

// Syncing first lets the chain refuse a stop the present state no longer offers.
bool focus_stop(DbClientApp& app, std::string_view id) {
    sync_focus(app);
    bool const done = app.focus.chain.focus(id);
    apply(app);
    return done;
}

bool move_focus(DbClientApp& app, ui::FocusMove move) {
    sync_focus(app);
    // Taken before the move so that only entering the list resets the row to the active
    // connection; moves that stay inside keep the row.
    bool const was_in_list = stop_focused(app, k_connections_stop);
    bool const moved = app.focus.chain.move(move);
    // Entering the connection list lands on the active connection.
    if (!was_in_list && stop_focused(app, k_connections_stop) &&
        app.session.active_index < app.session.profiles.size())
        app.focus.connection_row = app.session.active_index;
    // While the list has focus, its scroll is adjusted so the focused row is in view.
    if (stop_focused(app, k_connections_stop))
        app.layout.connection_first_row =
            reveal_connection_row(app.layout.layout, app.session.profiles.size(),
                                  app.layout.connection_first_row, app.focus.connection_row);
    apply(app);
    return moved;
}

bool stop_focused(DbClientApp const& app, std::string_view id) {
    return app.focus.chain.is_focused(id);
}

// Rows, cells, the tree and text areas get inner rings; buttons get outer rings, mostly with
// radius 6.
std::optional<FocusRing> focus_ring(DbClientApp const& app) {
    auto const& chain = app.focus.chain;
    if (!chain.focused())
        return std::nullopt;
    std::string_view const id = *chain.focused();
    auto const& hits = app.layout.hits;
    auto const& l = app.layout.layout;
    if (id == k_toggle_stop)
        return ring(hits.sidebar_toggle, 6.0);
    if (id == k_connections_stop)
        return ring(indexed(hits.connection_rows, app.focus.connection_row), 6.0, true);
    if (id == k_new_connection_stop)
        return ring(hits.new_connection, 6.0);
    if (id == k_tree_stop) {
        if (auto row = tree_cursor_rect(app.tree))
            return ring(row, 4.0, true);
        return ring(app.tree.rect, 4.0, true);
    }
    if (id == k_tabs_stop)
        return ring(indexed(hits.tabs, static_cast<std::size_t>(app.session.result_tab)), 6.0);
    if (id == k_run_stop)
        return ring(hits.run_button, 6.0);
    if (id == k_snippets_stop)
        return ring(hits.snippets_button, 6.0);
    if (id == k_cancel_query_id)
        return ring(hits.cancel_button, 6.0);
    if (id == k_first_page_id)
        return ring(hits.first_page, 6.0);
    if (id == k_previous_page_id)
        return ring(hits.previous_page, 6.0);
    if (id == k_next_page_id)
        return ring(hits.next_page, 6.0);
    if (id == k_last_page_id)
        return ring(hits.last_page, 6.0);
    // The fields draw their own focused outline.
    if (id == k_data_filter_id || id == k_data_quick_filter_id || id == k_data_go_to_row_id)
        return std::nullopt;
    if (id == k_data_clear_filters_id)
        return ring(app.data_controls.clear_rect, 6.0);
    if (id == k_editor_stop)
        return ring(app.editor.editor().rect(), 6.0);
    if (id == QueryDivider::k_id)
        return ring(app.divider.rect(), 2.0, true);
    // Both grids share this branch: the current cell is ringed when it has a rectangle, otherwise
    // the whole grid.
    if (auto const* grid = focused_grid(app)) {
        if (auto cell = current_cell_rect(*grid))
            return ring(cell, 0.0, true);
        return ring(grid->rect, 0.0, true);
    }
    if (id == k_query_tabs_stop) {
        auto const& tabs = app.query_tabs;
        if (auto const at = tabs.current_index(); at && *at < tabs.tab_rects.size())
            return ring(tabs.tab_rects[*at], 0.0, true);
        return ring(tabs.strip, 0.0, true);
    }
    if (id == k_result_tabs_stop) {
        auto const& tabs = app.results.tabs;
        if (auto const shown = tabs.shown(); shown && *shown < tabs.tab_rects.size())
            return ring(tabs.tab_rects[*shown], 0.0, true);
        return ring(tabs.strip, 0.0, true);
    }
    if (id == k_plan_stop)
        return ring(app.results.plan.rect, 0.0, true);
    if (id == k_status_stop)
        return on_query_tab(app) ? ring(l.info_row, 4.0, true) : ring(hits.pill, 10.0);
    if (id == k_cell_viewer_copy_id)
        return ring(app.cell_viewer.copy_button(), 6.0);
    if (id == k_cell_viewer_close_id)
        return ring(app.cell_viewer.close_button(), 6.0);
    if (id == k_confirm_cancel_id)
        return ring(hits.confirm_cancel, 6.0);
    if (id == k_confirm_run_id)
        return ring(hits.confirm_run, 6.0);
    if (id == k_snippets_menu_id)
        return ring(indexed(hits.snippet_rows, app.focus.snippet_row), 0.0, true);
    if (id == app.empty_state.action_id())
        return ring(app.empty_state.action_rect(), 6.0);
    // The resize menu shows its focused item itself.
    return std::nullopt;
}

// An inner ring is drawn inside the rectangle, an outer one around it.
void draw_focus(DbClientApp const& app, ui::Scene& scene, ui::Theme const& theme) {
    auto const r = focus_ring(app);
    if (!r)
        return;
    if (r->inner)
        ui::draw_inner_focus_ring(scene, theme, r->rect, r->radius);
    else
        ui::draw_focus_ring(scene, theme, r->rect, r->radius);
}

std::optional<std::string> focused_node_id(DbClientApp const& app) {
    auto const& chain = app.focus.chain;
    if (!chain.focused())
        return std::nullopt;
    std::string_view const id = *chain.focused();
    auto const& session = app.session;
    // The connection's node is named by the profile's id, and is absent when the arrow row is past
    // the list.
    if (id == k_connections_stop) {
        if (app.focus.connection_row >= session.profiles.size())
            return std::nullopt;
        return "db.connection:" + session.profiles[app.focus.connection_row].id.to_string();
    }
    if (id == k_tree_stop)
        return app.tree.filter_editing ? std::optional<std::string>(k_tree_filter_id)
                                       : tree_row_node_id(app);
    if (id == k_tabs_stop) {
        switch (session.result_tab) {
        case ResultTab::Query:
            return "db.tab:query";
        case ResultTab::Data:
            return "db.tab:data";
        case ResultTab::Structure:
            return "db.tab:structure";
        }
    }
    // The snippet node is the prefix followed by the highlighted row number.
    if (id == k_snippets_menu_id)
        return fmt::format("{}{}", k_snippet_prefix, app.focus.snippet_row);
    // The editor keeps the keys while its suggestions are walked; the selected one has focus.
    if (id == k_editor_stop && app.completion.popup.row_current())
        return fmt::format("{}{}", CompletionPopup::k_item_prefix, app.completion.popup.selected());
    // The resize menu reports no node here.
    if (id == QueryResizeMenu::k_id)
        return std::nullopt;
    // A grid names its header when the current position is on the header row, otherwise the
    // current cell.
    if (auto const* grid = focused_grid(app)) {
        ResultGrid const which = grid == &app.query_grid ? ResultGrid::Query : ResultGrid::Data;
        if (grid->current.on_header())
            return column_header_id(which, grid->current.column);
        return current_cell_id(which, grid->current);
    }
    // Every other stop's id is already the accessibility id of its control.
    return std::string(id);
}

} // namespace dbc::view
