/*
 * Turns the window size, the sidebar flap, the profile count, the active result tab and the
 * editor's measure into the workspace's rectangles, then hands them to the widgets.
 * apply_workspace_rect is the per-frame entry: it derives dt from the previous call, advances the
 * flap, and relayout_workspace recomputes the regions and pushes them into the editor, divider,
 * resize menu, grids and empty state. compute_regions reads only its arguments, so it can run a
 * second time when the editor's wrap width changes. The remaining functions answer the root
 * widget's questions about cursor, children, relayout and frames from the same state.
 */
#include "app/ui/layout.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/editor_completion.hpp"
#include "app/ui/query_tabs.hpp"
#include "app/ui/grid_input.hpp"
#include "app/ui/results_grid.hpp"
#include "platform/ui/widgets/status_bubble.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dbc::view {

namespace {

// The editor's wrap width follows its rectangle only when it moved by more than this.
constexpr double k_wrap_slack = 0.5;

// In automatic mode the wide preference holds only on a wide window; a narrow automatic flap
// counts as closed.
bool effectively_open(ui::FlapState const& flap, bool narrow) {
    return flap.mode == ui::FlapMode::Open ||
           (flap.mode == ui::FlapMode::Automatic && flap.wide_preference_open && !narrow);
}

} // namespace

// Scans in recording order, so where rectangles overlap the one recorded first wins.
std::optional<std::size_t> hit_index(std::vector<IndexedRect> const& rects, ui::Point p) {
    for (auto const& r : rects)
        if (r.rect.contains(p))
            return r.index;
    return std::nullopt;
}

// Floors keep small fonts from shrinking the bars: with spacing 8 and h13 16, header = max(38, 16
// + 16 + 12) = 44 and tab = 32.
HeaderMetrics measure_header_metrics(ui::TextRenderer& text, ui::Theme const& theme) {
    double const h13 = text.measure("Ag", 13.0f).height;
    double const h12 = text.measure("Ag", 12.0f).height;
    HeaderMetrics m;
    m.header_height = std::max(38.0, 2.0 * theme.spacing + h13 + 12.0);
    m.toolbar_height = std::max(40.0, h13 + 22.0);
    m.info_height = std::max(26.0, h12 + 10.0);
    m.tab_height = std::max(26.0, m.header_height - 12.0);
    m.pill_height = ui::status_bubble::pill_size(text, "Ag", k_pill_points).height;
    return m;
}

// Sets an explicit mode, not automatic, and a finished progress, so nothing animates at start-up.
void set_flap_from_initial_width(ui::FlapState& flap, double width) {
    bool const wide = !is_narrow_width(width);
    flap.mode = wide ? ui::FlapMode::Open : ui::FlapMode::Closed;
    flap.progress = wide ? 1.0 : 0.0;
}

double flap_target(ui::FlapState const& flap, bool narrow) {
    switch (flap.mode) {
    case ui::FlapMode::Automatic:
        return !narrow && flap.wide_preference_open ? 1.0 : 0.0;
    case ui::FlapMode::Open:
        return 1.0;
    case ui::FlapMode::Closed:
        return 0.0;
    }
    return 0.0;
}

// flap.narrow is empty before the first call, which records it and snaps progress to the target.
// Crossing the 820 boundary drops a manual open or close back to automatic, so it does not carry
// over to the other width class.
void advance_flap(ui::FlapState& flap, bool narrow, double dt) {
    if (!flap.narrow) {
        flap.narrow = narrow;
        flap.progress = flap_target(flap, narrow);
        return;
    }
    if (*flap.narrow != narrow) {
        flap.narrow = narrow;
        flap.mode = ui::FlapMode::Automatic;
    }
    flap.step_toward(flap_target(flap, narrow), dt);
}

// A narrow window in automatic mode counts as closed, so the toggle opens it.
void toggle_sidebar(ui::FlapState& flap, double window_width) {
    flap.mode = effectively_open(flap, is_narrow_width(window_width)) ? ui::FlapMode::Closed
                                                                      : ui::FlapMode::Open;
}

// The 0.999 lets an easing flap that is nearly open count as open.
bool sidebar_toggle_shown(ui::FlapState const& flap, double window_width) {
    return is_narrow_width(window_width) || flap.reveal() < 0.999;
}

// On a narrow window the sidebar overlays the main area and takes clicks only when explicitly
// open; on a wide one, once more than half revealed.
bool sidebar_accepts_clicks(ui::FlapState const& flap, double window_width) {
    if (is_narrow_width(window_width))
        return flap.mode == ui::FlapMode::Open;
    return flap.reveal() > 0.5;
}

double editor_line_height(ui::CodeEditor const& editor) {
    if (double const measured = editor.line_height(); measured > 0.0)
        return measured;
    if (double const points = editor.font_size(); points > 0.0)
        return 1.25 * points;
    return 20.0;
}

double decide_editor_height(EditorMeasure const& measure, double avail) {
    avail = std::max(0.0, avail);
    double const min = std::min(3.0 * measure.line, avail);
    double const wanted = measure.height.mode == EditorHeightMode::Automatic
                              ? measure.content + 2.0 * measure.line
                              : measure.height.manual;
    return std::clamp(wanted, min, avail);
}

// With height 600: room 522, half 261, 261 / 44 floors to 5, so 8 profiles show 5 rows and 3 show
// 3. No profiles give 0 rows, since the final min takes the count.
std::size_t connection_rows_fit(double sidebar_height, std::size_t profile_count) {
    // The heading above the rows (32), the button and its gap below them (30 + 16).
    double const room = sidebar_height - 32.0 - 30.0 - 16.0;
    double const half = std::floor(0.5 * std::max(0.0, room) / k_connection_row_pitch);
    return std::min(profile_count, std::max<std::size_t>(1, static_cast<std::size_t>(half)));
}

WorkspaceLayout compute_regions(ui::Rect const& window, HeaderMetrics const& metrics,
                                ui::FlapState const& flap, std::size_t profile_count, ResultTab tab,
                                EditorMeasure const& editor, double query_tabs) {
    WorkspaceLayout l;
    l.header_height = metrics.header_height;
    l.toolbar_height = metrics.toolbar_height;
    l.info_height = metrics.info_height;
    l.tab_height = metrics.tab_height;
    l.pill_height = metrics.pill_height;
    l.window = window;

    double const width = window.width();
    double const side = std::min(width, k_sidebar_width);
    // Wide: the sidebar pushes the main area right by its revealed width. Narrow: the main area
    // keeps the whole window, the sidebar slides over it from off-screen left, and a scrim covers
    // the window while any part is revealed.
    if (!is_narrow_width(width)) {
        double const shown = side * flap.reveal();
        l.sidebar = {window.x0, window.y0, window.x0 + shown, window.y1};
        l.main = {window.x0 + shown, window.y0, window.x1, window.y1};
    } else {
        l.main = window;
        double const x0 = window.x0 - side * (1.0 - flap.slide());
        l.sidebar = {x0, window.y0, x0 + side, window.y1};
        if (flap.reveal() > 0.001)
            l.scrim = window;
    }
    // With no profiles there are no rows, and 52 is reserved below the list top before the button
    // band.
    double const empty_list = profile_count == 0 ? 52.0 : 0.0;
    double const list_top = l.sidebar.y0 + 32.0;
    std::size_t const rows = connection_rows_fit(l.sidebar.height(), profile_count);
    double const list_bottom = list_top + k_connection_row_pitch * static_cast<double>(rows);
    // connection_list stays all zero when no row fits.
    if (rows > 0)
        l.connection_list = {l.sidebar.x0, list_top, l.sidebar.x1, list_bottom};
    // The schema area starts below the list, that reserve, the button (30) and its gap (16).
    l.schema_area = {l.sidebar.x0, list_bottom + empty_list + 30.0 + 16.0, l.sidebar.x1, window.y1};

    ui::Rect const& m = l.main;
    double const top = m.y0 + l.header_height;
    if (tab == ResultTab::Query) {
        l.toolbar = {m.x0, top, m.x1, top + l.toolbar_height};
        if (query_tabs > 0.0)
            l.query_tabs = {m.x0 + 8.0, l.toolbar.y1, m.x1 - 8.0, l.toolbar.y1 + query_tabs};
        double const editor_top = l.toolbar.y1 + std::max(0.0, query_tabs);
        // The editor's room is what remains above grid_bottom after the 10-high divider, the info
        // row and a further 56.
        double const avail = l.grid_bottom() - editor_top - 10.0 - l.info_height - 56.0;
        double const height = decide_editor_height(editor, avail);
        l.editor = {m.x0 + 8.0, editor_top, m.x1 - 8.0, editor_top + height};
        l.divider = {m.x0 + 8.0, l.editor.y1, m.x1 - 8.0, l.editor.y1 + 10.0};
        l.info_row = {m.x0 + 8.0, l.divider.y1, m.x1 - 8.0, l.divider.y1 + l.info_height};
        // The max keeps the grid from inverting when the editor pushes the info row below
        // grid_bottom.
        l.query_grid = {m.x0 + 8.0, l.info_row.y1, m.x1 - 8.0,
                        std::max(l.info_row.y1, l.grid_bottom())};
    } else if (tab == ResultTab::Data) {
        l.data_grid = {m.x0 + 8.0, top + l.toolbar_height, m.x1 - 8.0,
                       std::max(top + l.toolbar_height, l.grid_bottom())};
    }
    return l;
}

namespace {

EditorMeasure measure_editor(DbClientApp const& app) {
    auto const& editor = app.editor.editor();
    return {app.editor_height, editor_line_height(editor), editor.content_height()};
}

WorkspaceLayout regions_of(DbClientApp const& app) {
    // The query tabs' strip height is asked for with the tab height less 12.
    return compute_regions(app.layout.layout.window, app.layout.layout.metrics(), app.layout.flap,
                           app.session.profiles.size(), app.session.result_tab,
                           measure_editor(app),
                           query_tabs_height(app, app.layout.layout.tab_height - 12.0));
}

} // namespace

void relayout_workspace(DbClientApp& app) {
    auto& state = app.layout;
    // `l` refers to state.layout, so it sees the second computation below too.
    state.layout = regions_of(app);
    auto& l = state.layout;
    auto& editor = app.editor.editor();
    if (app.session.result_tab == ResultTab::Query) {
        // A new wrap width changes the text's height, which the automatic height follows.
        double const wrap = std::max(1.0, l.editor.width());
        // Because the automatic height follows the laid-out text, a new wrap width needs a second
        // region pass with the new content height. The 0.5 slack keeps tiny width changes from
        // rewrapping every frame.
        if (std::abs(wrap - state.editor_wrap) > k_wrap_slack) {
            state.editor_wrap = wrap;
            editor.set_wrap_width(wrap);
            state.layout = regions_of(app);
        }
        editor.set_rect(l.editor);
        app.divider.set_rect(l.divider);
        app.divider.set_editor_height(l.editor.height(), app.editor_height.mode);
        app.resize_menu.menu().reanchor(l.divider, l.main);
        app.query_grid.rect = l.query_grid;
    } else {
        // Off the Query tab the editor and divider get empty rectangles; the query grid keeps its
        // last one.
        editor.set_rect({});
        app.divider.set_rect({});
    }
    if (app.session.result_tab == ResultTab::Data)
        app.data_grid.rect = l.data_grid;
    // The empty state always spans the main area below the header.
    app.empty_state.set_rect({l.main.x0, l.main.y0 + l.header_height, l.main.x1, l.main.y1});
}

ui::NodeId build_workspace_layout(DbClientApp& app, ui::LayoutTree& tree) {
    ui::NodeId const root = tree.add_node(ui::Style::fill());
    // The embedded children are placed by the workspace itself; their leaves only give the
    // toolkit a node to address them by.
    tree.add_child(root, ui::leaf_node(tree, ui::Style{}));
    tree.add_child(root, app.empty_state.build_layout(tree));
    return root;
}

void apply_workspace_layout(DbClientApp& app, ui::LayoutTree const& tree, ui::NodeId node,
                            ui::Point parent_origin) {
    // Uses the real clock, so dt measures the time between actual layout passes.
    apply_workspace_rect(app, tree.rect(node, parent_origin), ui::Clock::now());
}

void apply_workspace_rect(DbClientApp& app, ui::Rect const& window, ui::Instant now) {
    auto& state = app.layout;
    double dt = 0.0;
    // dt stays 0 on the first call, when advance_flap snaps anyway.
    if (state.last_apply)
        dt = std::chrono::duration<double>(now - *state.last_apply).count();
    state.last_apply = now;
    state.layout.window = window;
    advance_flap(state.flap, is_narrow_width(window.width()), dt);
    relayout_workspace(app);
}

ui::CursorShape workspace_cursor(DbClientApp const& app, ui::Point pointer) {
    if (app.session.profiles.empty()) {
        // Without profiles only the empty state's action shows a hand.
        return app.empty_state.action_rect().contains(pointer) ? ui::CursorShape::PointingHand
                                                               : ui::CursorShape::Default;
    }
    // Grid column edges are checked before the tab, so they resize on the Data tab too.
    if (grid_over_edge(app, pointer))
        return ui::CursorShape::ColumnResize;
    if (app.session.result_tab != ResultTab::Query)
        return ui::CursorShape::Default;
    if (app.layout.layout.divider.contains(pointer))
        return ui::CursorShape::RowResize;
    return app.editor.cursor(pointer);
}

std::vector<ui::Widget*> workspace_children(DbClientApp& app) {
    // Only the Query tab has child widgets, and the resize menu is a child only while open.
    if (app.session.profiles.empty())
        return {&app.empty_state};
    if (app.session.result_tab != ResultTab::Query)
        return {};
    if (app.resize_menu.menu().is_open())
        return {&app.editor, &app.divider, &app.resize_menu};
    return {&app.editor, &app.divider};
}

bool workspace_needs_layout(DbClientApp& app) {
    bool const query = app.session.result_tab == ResultTab::Query;
    // Bit 0: no profiles; bit 1: menu open on the Query tab; from bit 2: the tab. The key is
    // stored on every call.
    std::uint32_t const key = (app.session.profiles.empty() ? 1u : 0u) |
                              (query && app.resize_menu.menu().is_open() ? 2u : 0u) |
                              (static_cast<std::uint32_t>(app.session.result_tab) << 2);
    bool changed = app.layout.last_rebuild_key != key;
    app.layout.last_rebuild_key = key;
    for (ui::Widget* child : workspace_children(app))
        changed = child->needs_layout() || changed;
    return changed;
}

bool workspace_pointer_drag(DbClientApp const& app) {
    if (app.input.drag.active || grid_selecting(app))
        return true;
    // The editor's drag counts only when it is shown: with profiles and on the Query tab.
    if (!app.session.profiles.empty() && app.session.result_tab == ResultTab::Query)
        return app.editor.editor().pointer_drag();
    return false;
}

bool workspace_animating(DbClientApp const& app, ui::Instant now) {
    auto const& flap = app.layout.flap;
    bool const narrow = is_narrow_width(app.layout.layout.window.width());
    // Any of the settling flap, the holding or fading pill, a pending editor flash or a waiting
    // completion keeps frames coming.
    return !flap.settled(flap_target(flap, narrow)) || app.pill.needs_frame(now) ||
           app.editor.flash_pending() || completion_waiting(app);
}

} // namespace dbc::view
