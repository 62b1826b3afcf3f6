#include "app/ui/input.hpp"
#include "app/ui/load_more.hpp"

#include "actions/model.hpp"
#include "app/db_client_app.hpp"
#include "app/ui/cell_viewer.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/connection_dialog.hpp"
#include "app/ui/connection_menu.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_edit.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/editor_completion.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/grid_input.hpp"
#include "app/ui/grid_menu.hpp"
#include "app/ui/keyboard.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/password_prompt.hpp"
#include "app/ui/tree_menu.hpp"
#include "app/ui/query_cancel.hpp"
#include "app/ui/query_editor.hpp"
#include "app/ui/schema_tree.hpp"
#include "app/ui/script_runner.hpp"
#include "app/ui/sidebar.hpp"
#include "doc/sample.hpp"

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

void route_to_parts(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

bool narrow_window(DbClientApp const& app) {
    return is_narrow_width(app.layout.layout.window.width());
}

bool on_query_tab(DbClientApp const& app) {
    return !app.session.profiles.empty() && app.session.result_tab == ResultTab::Query;
}

bool inside(std::optional<ui::Rect> const& rect, ui::Point p) {
    return rect && rect->contains(p);
}

// The sidebar takes presses where it is shown (over the grid, when the window is narrow).
bool over_open_sidebar(DbClientApp const& app, ui::Point p) {
    return sidebar_accepts_clicks(app.layout.flap, app.layout.layout.window.width()) &&
           app.layout.layout.sidebar.contains(p);
}

// The pointer gives focus to the controls that keep it: the lists, the tree, the editor, the
// divider, the grid and the status line (buttons are pressed without taking it).
void focus_divider(DbClientApp& app) {
    focus_stop(app, QueryDivider::k_id);
}

// ---- 4. pointer moves

void pointer_moved(DbClientApp& app, ui::Point p, ui::EventContext& ctx) {
    auto& input = app.input;
    input.pointer = p;
    input.run_hovered = inside(app.layout.hits.run_button, p);
    input.hovered_row = hit_index(app.layout.hits.connection_rows, p);
    grid_pointer_moved(app, p);
    if (grid_edge_dragged(app, p) || grid_pointer_dragged(app, p))
        ctx.set_handled();
    app.tree.pointer = p;
    if (input.drag.active && on_query_tab(app)) {
        set_editor_height(app, EditorHeightMode::Manual,
                          input.drag.start_height + (p.y - input.drag.start_y));
        ctx.set_handled();
    }
}

void pointer_left(DbClientApp& app) {
    app.input.run_hovered = false;
    app.input.hovered_row.reset();
    app.tree.pointer.reset();
    grid_pointer_left(app);
}

// ---- 5. keys

bool shortcut_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.modifiers.shortcut())
        return false;
    if (query_cancel_key(app, key) || data_paging_key(app, key) || load_more_key(app, key))
        return true;
    if (key.is_char("n")) {
        app.dialog.open_with_defaults();
        return true;
    }
    if (key.modifiers.shift && !key.modifiers.alt && (key.is_char("F") || key.is_char("f"))) {
        // The tree's filter: the keyboard goes to the tree, and typing to its filter.
        if (narrow_window(app))
            app.layout.flap.mode = ui::FlapMode::Open;
        if (focus_stop(app, k_tree_stop))
            app.tree.filter_editing = true;
        return true;
    }
    if (key.is(ui::NamedKey::Enter)) {
        if (app.session.pending_confirmation)
            confirm_pending(app);
        else
            request_run(app);
        return true;
    }
    return false;
}

bool escape_key(DbClientApp& app) {
    if (app.session.pending_confirmation) {
        dismiss_pending(app);
        return true;
    }
    if (app.input.snippets_open) {
        app.input.snippets_open = false;
        return true;
    }
    if (narrow_window(app) && app.layout.flap.mode == ui::FlapMode::Open) {
        app.layout.flap.mode = ui::FlapMode::Closed;
        return true;
    }
    return false;
}

bool key_pressed(DbClientApp& app, ui::KeyEvent const& key, ui::EventContext& ctx) {
    if (on_query_tab(app) && completion_key(app, key))
        return true;
    if (on_query_tab(app) && query_tabs_key(app, key))
        return true;
    if (on_query_tab(app) && editor_key(app, key))
        return true;
    if (results_area_key(app, key))
        return true;
    if (shortcut_key(app, key))
        return true;
    if (focus_key(app, key))
        return true;
    if (on_query_tab(app) && app.divider.focused()) {
        app.divider.handle_event(key, ctx);
        apply_editor_commands(app);
        if (ctx.handled)
            return true;
    }
    return key.is(ui::NamedKey::Escape) && escape_key(app);
}

// ---- 6. wheel

bool wheel(DbClientApp& app, ui::WheelEvent const& wheel) {
    ui::Point const p = wheel.logical();
    double const lines = wheel.pixel_delta ? wheel.pixel_delta->y / 24.0 : wheel.line_delta.y;
    double const horizontal = wheel.pixel_delta ? wheel.pixel_delta->x : wheel.line_delta.x * 40.0;
    if (plan_wheel(app, p, lines))
        return true;
    if (grid_contains(app, p)) {
        if (wheel.modifiers.shift) {
            grid_scroll_horizontally(app, -40.0 * lines);
        } else {
            grid_scroll_rows(app, static_cast<long long>(std::trunc(-3.0 * lines)));
            if (horizontal != 0.0)
                grid_scroll_horizontally(app, horizontal);
        }
        return true;
    }
    if (app.layout.layout.schema_area.contains(p)) {
        scroll_schema_tree(app.tree, static_cast<long long>(std::trunc(-3.0 * lines)));
        return true;
    }
    if (app.layout.layout.connection_list.contains(p) && over_open_sidebar(app, p)) {
        auto& first = app.layout.connection_first_row;
        first = scroll_connection_rows(app.layout.layout, app.session.profiles.size(), first,
                                       static_cast<long long>(std::trunc(-3.0 * lines)));
        // The rows moved under the pointer: the hovered one is found again at the next move.
        app.input.hovered_row.reset();
        return true;
    }
    return false;
}

// ---- 7 and 8. the divider

bool divider_button(DbClientApp& app, ui::ButtonEvent const& button) {
    ui::Point const p = button.logical();
    auto& drag = app.input.drag;
    if (!button.pressed) {
        if (button.button != ui::PointerButton::Primary || !drag.active)
            return false;
        drag.active = false;
        return true;
    }
    if (!on_query_tab(app) || !app.layout.layout.divider.contains(p))
        return false;
    if (button.button == ui::PointerButton::Secondary) {
        focus_divider(app);
        open_resize_menu(app);
        return true;
    }
    if (button.button != ui::PointerButton::Primary)
        return false;
    drag = {.active = true, .start_y = p.y, .start_height = app.layout.layout.editor.height()};
    focus_divider(app);
    return true;
}

// ---- 9. the click rules

bool sidebar_click(DbClientApp& app, ui::Point p) {
    auto const& hits = app.layout.hits;
    if (inside(hits.new_connection, p)) {
        app.dialog.open_with_defaults();
        return true;
    }
    if (auto const index = hit_index(hits.remove_buttons, p)) {
        app.remove_connection(*index);
        return true;
    }
    if (auto const index = hit_index(hits.connection_rows, p)) {
        // A row recorded before the list shrank names no profile any more.
        if (*index < app.session.profiles.size()) {
            focus_stop(app, k_connections_stop);
            app.focus.connection_row = *index;
            auto const id = app.session.profiles[*index].id.to_string();
            (void)app.carry_out(db_operation::Connect{id});
        }
        return true;
    }
    return false;
}

// The box is modal: while a statement waits, a click reaches its two buttons or nothing, so
// nothing behind it (the sidebar's connections above all) changes where the statement runs.
bool confirmation_click(DbClientApp& app, ui::Point p) {
    auto const& hits = app.layout.hits;
    if (inside(hits.confirm_cancel, p))
        dismiss_pending(app);
    else if (inside(hits.confirm_run, p))
        confirm_pending(app);
    return true;
}

bool query_tab_click(DbClientApp& app, ui::Point p, ui::Modifiers modifiers) {
    auto const& hits = app.layout.hits;
    if (inside(hits.run_button, p)) {
        request_run(app);
        return true;
    }
    if (inside(hits.snippets_button, p)) {
        app.input.snippets_open = !app.input.snippets_open;
        return true;
    }
    if (app.input.snippets_open) {
        app.input.snippets_open = false;
        auto const snippets = current_snippets(app);
        if (auto const row = hit_index(hits.snippet_rows, p); row && *row < snippets.size()) {
            insert_snippet(app, snippets[*row].sql);
            return true;
        }
    }
    if (result_tabs_click(app, p))
        return true;
    return grid_header_click(app, p, modifiers);
}

// The tree row under a press becomes the keyboard's row.
void focus_tree_row(DbClientApp& app, ui::Point p) {
    auto& tree = app.tree;
    double const y = p.y - tree.rect.y0 - tree.header_height;
    if (y < 0.0 || tree.row_height <= 0.0)
        return;
    std::size_t const row = tree.first_row + static_cast<std::size_t>(y / tree.row_height);
    if (row < tree.rows.size() && focus_stop(app, k_tree_stop))
        tree.cursor = row;
}

bool click(DbClientApp& app, ui::Point p, ui::Modifiers modifiers) {
    if (app.session.pending_confirmation)
        return confirmation_click(app, p);
    auto& flap = app.layout.flap;
    auto const& l = app.layout.layout;
    double const width = l.window.width();
    bool const narrow = is_narrow_width(width);
    // 1. The sidebar toggle button (recorded only while shown).
    if (inside(app.layout.hits.sidebar_toggle, p)) {
        toggle_sidebar(flap, width);
        return true;
    }
    // 2. The scrim outside the sidebar.
    if (narrow && !l.scrim.is_empty() && l.scrim.contains(p) && !l.sidebar.contains(p)) {
        flap.mode = ui::FlapMode::Closed;
        return true;
    }
    bool const sidebar = sidebar_accepts_clicks(flap, width);
    // 3. New connection, remove buttons, connection rows.
    if (sidebar && sidebar_click(app, p))
        return true;
    // 4. The tabs.
    if (auto const tab = hit_index(app.layout.hits.tabs, p); tab && *tab <= 2) {
        switch_tab(app, static_cast<ResultTab>(*tab));
        return true;
    }
    // The Query toolbar's Cancel and the Data strip's paging controls.
    if (query_cancel_click(app, p) || data_paging_click(app, p) || load_more_click(app, p))
        return true;
    // 5 and 6. The toolbar, the snippets menu and the grid headers.
    if (on_query_tab(app) && query_tab_click(app, p, modifiers))
        return true;
    if (!app.session.profiles.empty() && app.session.result_tab == ResultTab::Data &&
        grid_header_click(app, p, modifiers))
        return true;
    // 7. The schema tree.
    if (sidebar) {
        if (auto const hit = schema_tree_hit(app.tree, app.session.catalog, p)) {
            focus_tree_row(app, p);
            apply_tree_hit(app, *hit);
            return true;
        }
    }
    // 8. Focus where the press lands; a press in the editor goes on to the editor.
    if (grid_focus_click(app, p, modifiers))
        return false;
    if (on_query_tab(app)) {
        if (l.editor.contains(p))
            focus_stop(app, k_editor_stop);
        else if (l.info_row.contains(p))
            focus_stop(app, k_status_stop);
    }
    return false;
}

// Steps 4 to 9 for one event; true when a step took it.
bool workspace_steps(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    if (auto const* move = std::get_if<ui::PointerMoved>(&event)) {
        pointer_moved(app, move->logical(), ctx);
        return ctx.handled;
    }
    if (std::holds_alternative<ui::PointerLeft>(event)) {
        pointer_left(app);
        return false;
    }
    if (auto const* key = std::get_if<ui::KeyEvent>(&event))
        return key->pressed && key_pressed(app, *key, ctx);
    if (auto const* w = std::get_if<ui::WheelEvent>(&event))
        return wheel(app, *w);
    if (auto const* focus = std::get_if<ui::WindowFocusEvent>(&event)) {
        // Losing the window ends a divider drag: the release may never arrive.
        if (!focus->focused) {
            app.input.drag.active = false;
            grid_button_released(app);
        }
        return false;
    }
    if (auto const* button = std::get_if<ui::ButtonEvent>(&event)) {
        if (divider_button(app, *button))
            return true;
        if (!button->pressed && button->button == ui::PointerButton::Primary &&
            grid_button_released(app))
            return true;
        if (!app.session.pending_confirmation && !over_open_sidebar(app, button->logical())) {
            if (grid_edge_press(app, *button))
                return true;
            // A double click on a cell shows its whole value.
            if (button->pressed && button->button == ui::PointerButton::Primary &&
                button->click_count >= 2 && grid_focus_click(app, button->logical()) &&
                open_cell_viewer(app)) {
                grid_button_released(app);
                return true;
            }
            if (button->pressed && button->button == ui::PointerButton::Secondary &&
                grid_menu_press(app, button->logical()))
                return true;
        }
        if (button->pressed && button->button == ui::PointerButton::Primary)
            return click(app, button->logical(), button->modifiers);
        if (button->pressed && button->button == ui::PointerButton::Secondary &&
            sidebar_accepts_clicks(app.layout.flap, app.layout.layout.window.width())) {
            if (auto const row = hit_index(app.layout.hits.connection_rows, button->logical())) {
                open_connection_menu(app, *row);
                return true;
            }
            // A tree row: it becomes the keyboard's row, and its menu opens.
            if (schema_tree_hit(app.tree, app.session.catalog, button->logical())) {
                focus_tree_row(app, button->logical());
                if (open_tree_menu_at_cursor(app))
                    return true;
            }
        }
    }
    return false;
}

} // namespace

void switch_tab(DbClientApp& app, ResultTab tab) {
    app.session.result_tab = tab;
    app.resize_menu.menu().close();
    if (tab == ResultTab::Data)
        request_rows(app.session);
    // Events before the next frame already meet the new tab's regions.
    relayout_workspace(app);
}

void route_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    // Focus stands where the state of the moment puts it, before the event and after it.
    sync_focus(app);
    route_to_parts(app, event, ctx);
    sync_focus(app);
}

namespace {

void route_to_parts(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    // 1. The open connection dialog takes everything.
    if (app.dialog.is_open()) {
        handle_dialog_event(app, event, ctx);
        return;
    }
    // The password prompt is modal too.
    if (handle_password_prompt_event(app, event, ctx))
        return;
    // So is the question about the connection.
    if (handle_question_event(app, event, ctx))
        return;
    // And the CSV import dialog.
    if (handle_csv_import_event(app, event, ctx))
        return;
    // The cell viewer is modal: its keys, Tab between its buttons, presses on them.
    if (app.cell_viewer.is_open()) {
        if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
            if (key->pressed && !cell_viewer_key(app, *key))
                focus_key(app, *key);
        } else if (auto const* button = std::get_if<ui::ButtonEvent>(&event)) {
            if (button->pressed && button->button == ui::PointerButton::Primary)
                cell_viewer_click(app, button->logical());
        } else if (auto const* move = std::get_if<ui::PointerMoved>(&event)) {
            app.input.pointer = move->logical();
        } else {
            // Typed text goes to the value being edited.
            cell_viewer_text(app, event, ctx);
        }
        ctx.set_handled();
        return;
    }
    // 2. Without profiles the empty state is offered the event first.
    if (app.session.profiles.empty()) {
        app.empty_state.handle_event(event, ctx);
        if (app.empty_state.take_action()) {
            app.dialog.open_with_defaults();
            ctx.set_handled();
            return;
        }
        ctx.handled = false;
    }
    // The connection row's menu takes the event first while open.
    if (app.connection_menu.menu().is_open()) {
        app.connection_menu.menu().handle_event(event, ctx);
        apply_connection_menu(app);
        if (ctx.handled)
            return;
    }
    // So does the grid's menu.
    if (app.grid_menu.menu().is_open()) {
        app.grid_menu.menu().handle_event(event, ctx);
        apply_grid_menu(app);
        if (ctx.handled)
            return;
    }
    // And the tree's.
    if (app.tree_menu.menu().is_open()) {
        app.tree_menu.menu().handle_event(event, ctx);
        apply_tree_menu(app);
        if (ctx.handled)
            return;
    }
    // 3. An open resize menu: the shortcuts first for key presses, then the menu.
    if (app.resize_menu.menu().is_open()) {
        auto const* key = std::get_if<ui::KeyEvent>(&event);
        if (key && key->pressed && shortcut_key(app, *key)) {
            ctx.set_handled();
            return;
        }
        app.resize_menu.handle_event(event, ctx);
        apply_editor_commands(app);
        if (ctx.handled)
            return;
    }
    // The Data tab's fields take their keys, text and presses.
    if (handle_data_controls_event(app, event, ctx)) {
        ctx.set_handled();
        return;
    }
    // The editor's suggestions take presses on them first.
    if (on_query_tab(app) && completion_pointer(app, event)) {
        ctx.set_handled();
        return;
    }
    // Then the query tabs' strip: a press shows a tab, a drag moves it.
    if (on_query_tab(app) && query_tabs_pointer(app, event)) {
        ctx.set_handled();
        return;
    }
    // Then the cell editor, and the keys that change the Data tab's rows.
    if (handle_data_edit_event(app, event, ctx)) {
        ctx.set_handled();
        return;
    }
    // 4 to 9.
    if (workspace_steps(app, event, ctx)) {
        ctx.set_handled();
        return;
    }
    // Last, the editor's own handling.
    if (on_query_tab(app) && !ctx.handled) {
        app.editor.handle_event(event, ctx);
        (void)app.editor.editor().take_dirty();
        completion_after_editor_event(app, event);
    }
}

} // namespace

} // namespace dbc::view
