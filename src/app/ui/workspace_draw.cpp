// The workspace's drawing order and the regions that belong to no other part.

#include "app/ui/workspace_draw.hpp"
#include "app/ui/load_more.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/connection_dialog.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/password_prompt.hpp"
#include "app/ui/query_cancel.hpp"
#include "app/ui/results_grid.hpp"
#include "app/ui/schema_tree.hpp"
#include "app/ui/script_runner.hpp"
#include "app/ui/sidebar.hpp"
#include "app/ui/structure_view.hpp"
#include "doc/sample.hpp"
#include "platform/ui/chrome.hpp"
#include "platform/ui/widgets/status_bubble.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace dbc::view {

namespace {

// Width of the snippets menu and height of each row; the menu's height is the row height × the
// number of sample snippets.
constexpr double k_snippets_width = 240.0;
constexpr double k_snippet_row = 28.0;

// The y at which content of `height` sits vertically centred in `box`.
double centred(ui::Rect const& box, double height) {
    return box.y0 + (box.height() - height) * 0.5;
}

// Everything one draw needs, gathered once.
struct Frame {
    DbClientApp& app;
    ui::Scene& scene;
    ui::TextRenderer& text;
    ui::Theme const& theme;
    WorkspacePalette palette;
    ui::Instant now;

    // These accessors read the app's layout on each call. The hit rectangles that hits() fills
    // were cleared at the start of draw_workspace.
    WorkspaceLayout const& l() const { return app.layout.layout; }
    HitRects& hits() { return app.layout.hits; }
    ui::Point pointer() const { return app.input.pointer; }
    // The first y below the header, where each tab's content begins.
    double top() const { return l().main.y0 + l().header_height; }
};

void draw_header(Frame& f) {
    auto const& l = f.l();
    auto const& c = f.theme.colors;
    ui::Rect const header{l.main.x0, l.main.y0, l.main.x1, l.main.y0 + l.header_height};
    f.scene.fill_rect(header, f.palette.header_ground);
    ui::surface::edge_line(f.scene, {header.x0, header.y1}, {header.x1, header.y1},
                           ui::surface::edge_on(f.theme, f.palette.header_ground));

    double x = l.main.x0 + 8.0;
    // When the sidebar toggle is shown, the tabs start after its square plus 14.
    if (sidebar_toggle_shown(f.app.layout.flap, l.window.width()))
        x += l.tab_height + 14.0;
    // result_tab is used as an index into k_tab_labels, so the enum and the label order must
    // match.
    auto const current = static_cast<std::size_t>(f.app.session.result_tab);
    for (std::size_t tab = 0; tab < k_tab_labels.size(); ++tab) {
        ui::TextSize const size = f.text.measure(k_tab_labels[tab], 13.0f);
        // Each tab is as wide as its text plus 28 and is inset 6 from the header's top and bottom;
        // the next tab starts 4 further on.
        ui::Rect const r{x, l.main.y0 + 6.0, x + size.width + 28.0,
                         l.main.y0 + l.header_height - 6.0};
        f.hits().tabs.push_back({tab, r});
        bool const selected = tab == current;
        // The selected fill takes precedence over the hover fill.
        if (selected)
            f.scene.fill_rounded_rect(r, r.capped_radius(6.0), f.palette.selection);
        else if (r.contains(f.pointer()))
            f.scene.fill_rounded_rect(r, r.capped_radius(6.0), f.palette.hover);
        f.text.draw_text(f.scene, k_tab_labels[tab], 13.0f, {x + 14.0, centred(r, size.height)},
                         selected ? c.text_primary : c.text_secondary);
        x += size.width + 28.0 + 4.0;
    }

    // The browsed relation, right-aligned in what the tabs leave; elided, or left out where
    // not even a few letters fit, never over a tab.
    if (auto const& selected = f.app.session.selected_table) {
        std::string const label =
            fmt::format("{} · {}", isolated_name(selected->schema), isolated_name(selected->table));
        // The room for the label runs from 12 past the last tab to 14 short of the right edge.
        double const room = l.main.x1 - 14.0 - (x + 12.0);
        ui::TextSize const size = f.text.measure(label, 12.0f);
        // If the label is 200 wide and the room is 120, it is drawn elided at 120. If the room is
        // 30, that is below min(200, 48), so it is skipped. A 40-wide label in a 40 room is drawn
        // whole.
        if (room >= std::min(size.width, 48.0)) {
            double const shown = std::min(size.width, room);
            f.text.draw_text(
                f.scene, label, 12.0f, {l.main.x1 - 14.0 - shown, centred(header, size.height)},
                c.text_secondary, size.width > room ? std::optional(room) : std::nullopt);
        }
    }
}

void draw_snippets_menu(Frame& f, ui::Rect const& button) {
    auto const& c = f.theme.colors;
    ui::Rect const menu = snippets_menu_rect(button);
    f.hits().snippets_menu = menu;
    f.scene.fill_rounded_rect(menu, menu.capped_radius(8.0),
                              ui::chrome::shell::panel_ground(f.theme));
    ui::surface::edge_outline(f.scene, menu, 8.0, ui::chrome::shell::panel_border(f.theme));
    auto const snippets = current_snippets(f.app);
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        ui::Rect const row = snippet_row_rect(menu, i);
        // Each row's index and rectangle are recorded, so a click picks the snippet at that index.
        f.hits().snippet_rows.push_back({i, row});
        if (row.contains(f.pointer()))
            f.scene.fill_rect(row, f.palette.hover);
        std::string_view const title = snippets[i].title;
        double const h = f.text.measure(title, 12.0f).height;
        f.text.draw_text(f.scene, title, 12.0f, {row.x0 + 12.0, centred(row, h)}, c.text_primary,
                         row.width() - 24.0);
    }
}

void draw_status_line(Frame& f) {
    auto const& l = f.l();
    auto const& status = f.app.session.status;
    std::string const line = status_line_text(status, f.app.session.query_result.has_value());
    double const h = f.text.measure(line, 12.0f).height;
    double const x = l.main.x0 + 12.0;
    // draw_load_more draws at the info row's right and returns where it begins; the status text is
    // elided to end there.
    double const end = draw_load_more(f.app, f.scene, f.text, f.theme, l.info_row);
    f.text.draw_text(f.scene, line, 12.0f, {x, centred(l.info_row, h)},
                     status_line_color(f.theme, status), std::max(0.0, end - x));
}

// At the toolbar's right end while the live connection holds a transaction; the pill says it too.
void draw_transaction_badge(Frame& f, ui::Rect const& bar) {
    auto const label = transaction_label(f.app.session);
    if (!label) {
        // Without a transaction, there is no badge rectangle to hit.
        f.hits().transaction_badge.reset();
        return;
    }
    auto const& c = f.theme.colors;
    ui::Color const tone =
        f.app.session.transaction == TransactionState::Failed ? c.danger : c.warning;
    ui::TextSize const size = f.text.measure(*label, 12.5f);
    // Right-aligned 10 from the bar's end, with 12 of padding each side of the text and inset 8
    // top and bottom.
    ui::Rect const badge{bar.x1 - 10.0 - size.width - 24.0, bar.y0 + 8.0, bar.x1 - 10.0,
                         bar.y1 - 8.0};
    f.hits().transaction_badge = badge;
    f.scene.fill_rounded_rect(badge, badge.capped_radius(10.0), tone);
    f.text.draw_text(f.scene, *label, 12.5f, {badge.x0 + 12.0, centred(badge, size.height)},
                     ui::Colors::on_surface(tone));
}

void draw_query_tab(Frame& f) {
    auto const& l = f.l();
    auto const& c = f.theme.colors;
    ui::Rect const& bar = l.toolbar;
    f.scene.fill_rect(bar, f.palette.header_ground);

    // The Run button is at least 150 wide and otherwise fits its label, its shortcut and 44 of
    // padding.
    double const run_w = std::max(150.0, f.text.measure(k_run_label, 13.0f).width +
                                             f.text.measure(k_run_shortcut, 12.0f).width + 44.0);
    ui::Rect const run{bar.x0 + 10.0, bar.y0 + 6.0, bar.x0 + 10.0 + run_w, bar.y1 - 6.0};
    f.hits().run_button = run;
    ui::Color const run_fill = f.app.input.run_hovered ? c.accent_hover : c.accent;
    f.scene.fill_rounded_rect(run, run.capped_radius(6.0), run_fill);
    double const run_h = f.text.measure(k_run_label, 13.0f).height;
    f.text.draw_text(f.scene, k_run_label, 13.0f, {run.x0 + 14.0, centred(run, run_h)},
                     ui::Colors::on_surface(run_fill));
    ui::TextSize const keys = f.text.measure(k_run_shortcut, 12.0f);
    f.text.draw_text(f.scene, k_run_shortcut, 12.0f,
                     {run.x1 - 14.0 - keys.width, centred(run, keys.height)},
                     ui::Colors::on_surface(run_fill));

    double const snip_w = std::max(110.0, f.text.measure(k_snippets_label, 12.5f).width + 24.0);
    ui::Rect const snippets{run.x1 + 8.0, run.y0, run.x1 + 8.0 + snip_w, run.y1};
    f.hits().snippets_button = snippets;
    bool const open = f.app.input.snippets_open;
    // Lit while the menu is open or the pointer is over the button.
    bool const lit = open || snippets.contains(f.pointer());
    ui::surface::card(f.scene, snippets, 6.0, lit ? f.palette.hover : c.control);
    double const snip_h = f.text.measure(k_snippets_label, 12.5f).height;
    f.text.draw_text(f.scene, k_snippets_label, 12.5f,
                     {snippets.x0 + 12.0, centred(snippets, snip_h)}, c.text_primary);
    // The cancel control is placed using the snippets button's rectangle.
    draw_query_cancel(f.app, f.scene, f.text, f.theme, snippets);
    draw_transaction_badge(f, bar);

    draw_query_tabs(f.app, f.scene, f.text, f.theme);
    f.app.editor.editor().draw_embedded(f.scene, f.text, f.theme);
    f.app.divider.draw(f.scene, f.text, f.theme);
    // While a confirmation is pending, the status line is not drawn; draw_confirmation runs near
    // the end of the frame.
    if (!f.app.session.pending_confirmation)
        draw_status_line(f);
    if (auto const& result = f.app.session.query_result) {
        auto& grid = f.app.query_grid;
        ensure_grid(grid, *result, f.text, f.app.session.result_generation);
        grid.rect = l.query_grid;
        // The grid rises toward the editor, but never over the status line's text.
        double const status_bottom =
            l.info_row.center().y + f.text.measure("Ag", 12.0f).height * 0.5;
        // The grid top is the larger of (editor bottom + 8 + 20·size_factor) and the status text's
        // bottom, capped at the grid's bottom. For example, editor 300, factor 1 and status 320
        // give 328.
        grid.rect.y0 =
            std::min(std::max(l.editor.y1 + 8.0 + 20.0 * f.theme.size_factor, status_bottom),
                     l.query_grid.y1);
        // A script's results: their tabs above the shown one.
        grid.rect.y0 += draw_result_strip(f.app, f.scene, f.text, f.theme, grid.rect);
        if (plan_shown(f.app)) {
            draw_plan(f.app, f.scene, f.text, f.theme, grid.rect);
            // While the plan fills the area, the grid's rectangle is emptied.
            grid.rect = {};
        } else {
            draw_grid(grid, f.scene, f.text, f.theme, f.palette, *result);
        }
    } else if (f.app.results.tabs.strip_shown()) {
        // A script's next statement runs: its finished results stay listed.
        ui::Rect area = l.query_grid;
        double const status_bottom =
            l.info_row.center().y + f.text.measure("Ag", 12.0f).height * 0.5;
        area.y0 = std::min(std::max(l.editor.y1 + 8.0 + 20.0 * f.theme.size_factor, status_bottom),
                           l.query_grid.y1);
        draw_result_strip(f.app, f.scene, f.text, f.theme, area);
    }
    // The menu is drawn last in the tab, so it lies over the editor and the grid.
    if (open)
        draw_snippets_menu(f, snippets);
}

void draw_data_tab(Frame& f) {
    auto const& l = f.l();
    auto const& c = f.theme.colors;
    ui::Rect const strip{l.main.x0, f.top(), l.main.x1, f.top() + l.toolbar_height};
    f.scene.fill_rect(strip, f.palette.header_ground);
    auto const label = data_strip_text(f.app.session);
    // With no selected relation, only the hint is drawn; there is no paging, filter row or grid.
    if (!label) {
        std::string_view const hint = "Select a table in the schema browser to view its rows.";
        double const h = f.text.measure(hint, 14.0f).height;
        f.text.draw_text(f.scene, hint, 14.0f, {l.main.x0 + 12.0, centred(strip, h)},
                         c.text_secondary);
        return;
    }
    double const h = f.text.measure(*label, 13.0f).height;
    f.text.draw_text(f.scene, *label, 13.0f, {l.main.x0 + 12.0, centred(strip, h)}, c.text_primary);
    draw_data_paging(f.app, f.scene, f.text, f.theme, strip);
    // The filter row stands above the rows, inside the area the layout gives them.
    double const controls_h = data_controls_height(f.app.data_controls);
    draw_data_controls(
        f.app, f.scene, f.text, f.theme,
        {l.data_grid.x0, l.data_grid.y0, l.data_grid.x1, l.data_grid.y0 + controls_h});
    // The rows begin below the filter row, clamped so they never start past the bottom.
    ui::Rect const rows_area{l.data_grid.x0, std::min(l.data_grid.y1, l.data_grid.y0 + controls_h),
                             l.data_grid.x1, l.data_grid.y1};
    // A load error replaces the grid entirely.
    if (auto const& error = f.app.session.table_error) {
        ui::Rect const area = rows_area;
        f.text.draw_text(f.scene, fmt::format("✕ {}", *error), 14.0f,
                         {area.x0 + 16.0, area.y0 + 16.0}, c.danger, area.width() - 32.0);
        return;
    }
    if (!f.app.session.table_rows)
        return;
    // The page with the staged changes over it.
    auto const& rows = data_rows_shown(f.app.session).rows;
    auto& grid = f.app.data_grid;
    // The sort state, grid contents and grid state are synced in this order before the rectangle
    // is set and drawn; the staged edits are drawn over the grid.
    sync_data_grid_sort(grid, f.app.session);
    ensure_grid(grid, rows, f.text, f.app.session.rows_generation);
    sync_data_grid(f.app);
    grid.rect = rows_area;
    draw_grid(grid, f.scene, f.text, f.theme, f.palette, rows);
    draw_data_edits(f.app, f.scene, f.text, f.theme);
}

void draw_structure_tab(Frame& f) {
    auto const& l = f.l();
    // The structure view gets the content area inset by 8 on every side.
    if (selected_structure(f.app) != nullptr) {
        draw_structure_view(f.app, f.scene, f.text, f.theme,
                            {l.main.x0 + 8.0, f.top() + 8.0, l.main.x1 - 8.0, l.main.y1 - 8.0});
        return;
    }
    f.text.draw_text(f.scene, "Select a table to inspect its structure.", 14.0f,
                     {l.main.x0 + 16.0, f.top() + 16.0}, f.theme.colors.text_secondary);
}

void draw_pill(Frame& f) {
    auto& app = f.app;
    std::string text = pill_text(app.session);
    // A change of text pokes the bubble, restarting its timing; the same text on later frames does
    // not.
    if (text != app.layout.pill_text) {
        app.pill.poke(f.now);
        app.layout.pill_text = std::move(text);
    }
    auto const& window = f.l().window;
    ui::Size const size = ui::status_bubble::pill_size(f.text, app.layout.pill_text, k_pill_points);
    ui::Rect const pill{window.x1 - 12.0 - size.width, window.y1 - 12.0 - size.height,
                        window.x1 - 12.0, window.y1 - 12.0};
    ui::Point const p = f.pointer();
    // "Near" means inside the window and no more than 40 left of or 24 above the pill, so the band
    // reaches to the window's right and bottom edges.
    bool const near = window.contains(p) && p.x >= pill.x0 - 40.0 && p.y >= pill.y0 - 24.0;
    // A focused status line off the Query tab is the pill: it stays shown while focused.
    app.pill.set_hover(app.pill_forced_hover || near || stop_focused(app, k_status_stop), f.now);
    f.hits().pill = pill;
    // At alpha 0 nothing is drawn, but the hit rectangle above has already been recorded.
    float const alpha = app.pill.alpha(f.now);
    if (alpha <= 0.0f)
        return;
    // The layer is the pill's rectangle grown by 12 horizontally and 14 vertically.
    ui::LayerGuard layer(f.scene, pill.inflate(12.0, 14.0));
    ui::status_bubble::draw_pill(f.scene, f.text, f.theme, pill, app.layout.pill_text,
                                 k_pill_points, alpha);
}

} // namespace

// Returns the first matching relation's row count, or nothing when the catalog has no such
// relation or the count is unknown.
std::optional<std::int64_t> catalog_row_count(Catalog const& catalog, TableRef const& table) {
    for (auto const& schema : catalog) {
        if (schema.name != table.schema)
            continue;
        for (auto const& relation : schema.tables)
            if (relation.name == table.table)
                return relation.row_count;
    }
    return std::nullopt;
}

std::optional<std::string> data_strip_text(DbSession const& session) {
    if (!session.selected_table)
        return std::nullopt;
    auto const& table = *session.selected_table;
    // The error and loading cases use the raw names; only the loaded case passes them through
    // isolated_name.
    if (session.table_error)
        return fmt::format("{}.{}   ·   rows could not be loaded", table.schema, table.table);
    if (!session.table_rows)
        return fmt::format("{}.{}   ·   loading…", table.schema, table.table);
    std::string const name =
        fmt::format("{}.{}", isolated_name(table.schema), isolated_name(table.table));
    std::uint64_t const loaded = session.table_rows->rows.size();
    std::string text;
    if (loaded == 0) {
        text = fmt::format("{}   ·   no rows", name);
    } else {
        // Positions are 1-based. Offset 100 with 50 rows loaded gives "rows 101–150".
        std::uint64_t const first = session.page_offset + 1;
        std::uint64_t const last = session.page_offset + loaded;
        text = fmt::format("{}   ·   rows {}–{}", name, grouped_count(first), grouped_count(last));
        if (auto const total = data_total(session))
            text += fmt::format(" of {}", grouped_count(std::max(last, *total)));
    }
    return text + data_view_suffix(session) + data_edit_strip_suffix(session);
}

ui::Rect snippets_menu_rect(ui::Rect const& button) {
    double const height = k_snippet_row * static_cast<double>(sample_snippets.size());
    // The menu opens 2 below the button, aligned to its left edge.
    return {button.x0, button.y1 + 2.0, button.x0 + k_snippets_width, button.y1 + 2.0 + height};
}

ui::Rect snippet_row_rect(ui::Rect const& menu, std::size_t index) {
    double const y = menu.y0 + k_snippet_row * static_cast<double>(index);
    return {menu.x0, y, menu.x1, y + k_snippet_row};
}

ui::Color status_line_color(ui::Theme const& theme, AppStatus const& status) {
    switch (status.kind()) {
    case AppStatus::Kind::Ready:
        return theme.colors.text_secondary;
    case AppStatus::Kind::Working:
        return theme.colors.accent;
    case AppStatus::Kind::Done:
        return theme.colors.success;
    case AppStatus::Kind::Failed:
        return theme.colors.danger;
    }
    // Reached only by a kind outside the four cases.
    return theme.colors.text_secondary;
}

void draw_workspace(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                    ui::Theme const& theme) {
    // Hit rectangles are cleared each frame, so every one held afterwards was placed by this draw.
    app.layout.hits = {};
    auto& state = app.layout;
    HeaderMetrics const metrics = measure_header_metrics(text, theme);
    // The layout is recomputed only on the first frame or when the measured header metrics change.
    if (!state.metrics_known || metrics != state.layout.metrics()) {
        state.metrics_known = true;
        state.layout.header_height = metrics.header_height;
        state.layout.toolbar_height = metrics.toolbar_height;
        state.layout.info_height = metrics.info_height;
        state.layout.tab_height = metrics.tab_height;
        state.layout.pill_height = metrics.pill_height;
        relayout_workspace(app);
    }
    // Both grids size their rows from the 13-point "Ag" height.
    double const h13 = text.measure("Ag", 13.0f).height;
    set_grid_metrics(app.query_grid, h13);
    set_grid_metrics(app.data_grid, h13);

    Frame f{app, scene, text, theme, WorkspacePalette::from(theme), ui::Clock::now()};
    auto const& l = f.l();
    double const reveal = state.flap.reveal();

    // 1, 2. The header, its tabs and the browsed relation.
    draw_header(f);
    // 3. The workspace content.
    if (app.session.profiles.empty()) {
        // Without profiles, the empty state takes the whole content area in place of any tab.
        app.empty_state.set_rect({l.main.x0, f.top(), l.main.x1, l.main.y1});
        app.empty_state.draw(scene, text, theme);
    } else {
        switch (app.session.result_tab) {
        case ResultTab::Query:
            draw_query_tab(f);
            break;
        case ResultTab::Data:
            draw_data_tab(f);
            break;
        case ResultTab::Structure:
            draw_structure_tab(f);
            break;
        }
    }
    // 4, 5. The scrim, then the sidebar with the schema tree below its list.
    draw_scrim(scene, theme, l, reveal);
    // The sidebar and schema tree are drawn only above reveal 0.001. The scrim is drawn
    // regardless; at reveal 0 its alpha is round(0 × 128) = 0.
    if (reveal > 0.001) {
        SidebarInput input;
        input.profiles = app.session.profiles;
        std::size_t const count = app.session.profiles.size();
        // The stored scroll is clamped each frame, so removing profiles cannot leave rows past the
        // end.
        state.connection_first_row = first_connection_row(l, count, state.connection_first_row);
        input.first_row = state.connection_first_row;
        std::size_t const shown = sidebar_rows_shown(l, count);
        // Subtitles are made only for the drawn rows, starting at first_row, as SidebarInput
        // expects.
        for (std::size_t i = input.first_row; i < input.first_row + shown; ++i)
            input.subtitles.push_back(connection_row_subtitle(app.session, i));
        // An active index past the list leaves no active row.
        if (app.session.active_index < app.session.profiles.size())
            input.active = app.session.active_index;
        input.hovered_row = app.input.hovered_row;
        input.pointer = app.input.pointer;
        input.reveal = reveal;
        if (sidebar_toggle_shown(state.flap, l.window.width()))
            input.toggle = sidebar_toggle_rect(l);
        draw_sidebar(scene, text, theme, f.palette, l, input, state.hits);
        draw_schema_tree(app, scene, text, theme, l.schema_area);
    }
    // 6. The toggle button.
    if (sidebar_toggle_shown(state.flap, l.window.width()))
        draw_sidebar_toggle(scene, theme, f.palette, l, app.input.pointer, reveal, state.hits);
    // 7. The status pill.
    draw_pill(f);
    // The editor's suggestions, over the results and the pill.
    if (!app.session.profiles.empty() && app.session.result_tab == ResultTab::Query)
        app.completion.popup.draw(scene, text, theme);
    // 8. The resize menu.
    if (!app.session.profiles.empty() && app.session.result_tab == ResultTab::Query &&
        app.resize_menu.menu().is_open())
        app.resize_menu.draw(scene, text, theme);
    // The connection row's menu.
    if (app.connection_menu.menu().is_open())
        app.connection_menu.menu().draw(scene, text, theme);
    // Each open menu is drawn after the one before it, so later menus lie on top.
    if (app.grid_menu.menu().is_open())
        app.grid_menu.menu().draw(scene, text, theme);
    if (app.tree_menu.menu().is_open())
        app.tree_menu.menu().draw(scene, text, theme);
    if (app.cell_viewer.is_open())
        app.cell_viewer.draw(scene, text, theme, l.window, app.input.pointer);
    // 9. The destructive-statement confirmation.
    if (app.session.pending_confirmation)
        draw_confirmation(app, scene, text, theme);
    // The focus ring, around what this draw just placed.
    sync_focus(app);
    // The focus ring is drawn after every control it can surround has been placed, and before the
    // dialogs, which cover it.
    draw_focus(app, scene, theme);
    // 10. The connection dialog.
    if (app.dialog.is_open())
        draw_connection_dialog(app, scene, text, theme);
    // 11. The password prompt.
    draw_password_prompt(app, scene, text, theme);
    // 12. The window's question about the connection.
    draw_question(app, scene, text, theme);
    // 13. The CSV import dialog.
    draw_csv_import(app, scene, text, theme);
}

} // namespace dbc::view
