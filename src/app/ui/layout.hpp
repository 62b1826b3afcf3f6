#pragma once

// The window's regions, the sidebar flap, the metrics and the hit rectangles recorded while
// drawing; the widget calls of the root that concern layout and drawing. One geometry for
// paint and input: input reads the hit rectangles the previous draw recorded.

#include "app/session.hpp"
#include "app/ui/query_editor.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/widgets/flap.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// 820 and wider is wide.
inline constexpr double k_wide_from = 820.0;
// The status pill's text size.
inline constexpr float k_pill_points = 11.5f;
// The sidebar is this wide, or as wide as a narrower window.
inline constexpr double k_sidebar_width = 268.0;

// The lengths measured from the text at the start of every draw.
struct HeaderMetrics {
    double header_height = 38.0;
    double toolbar_height = 40.0;
    double info_height = 26.0;
    double tab_height = 26.0;
    // The status pill's height: the grids end above its band, so it never covers a row.
    double pill_height = 22.0;

    friend bool operator==(HeaderMetrics const&, HeaderMetrics const&) = default;
};

struct WorkspaceLayout {
    ui::Rect window;
    ui::Rect sidebar;
    ui::Rect main;
    ui::Rect scrim; // all zero when there is none
    // Where the connection rows are drawn: as many whole rows as fit in half the sidebar's room
    // (at least one); a longer list scrolls inside it. Empty without profiles.
    ui::Rect connection_list;
    ui::Rect schema_area;
    // The Query tab's stack; all zero on the other tabs.
    ui::Rect toolbar;
    // The query tabs' strip; all zero with a single tab.
    ui::Rect query_tabs;
    ui::Rect editor;
    ui::Rect divider;
    ui::Rect info_row;
    ui::Rect query_grid;
    // The Data tab's grid; all zero on the other tabs.
    ui::Rect data_grid;
    double header_height = 38.0;
    double toolbar_height = 40.0;
    double info_height = 26.0;
    double tab_height = 26.0;
    double pill_height = 22.0;
    double inset = 6.0;

    HeaderMetrics metrics() const {
        return {header_height, toolbar_height, info_height, tab_height, pill_height};
    }
    // Where the grids end: above the status pill's band (the pill sits 12 from the bottom).
    double grid_bottom() const { return main.y1 - 12.0 - pill_height - 4.0; }
};

struct IndexedRect {
    std::size_t index = 0;
    ui::Rect rect;
};

// Cleared at the start of each draw; read by input routing.
struct HitRects {
    std::vector<IndexedRect> tabs; // index: tab id
    std::vector<IndexedRect> connection_rows;
    std::vector<IndexedRect> remove_buttons;
    std::optional<ui::Rect> sidebar_toggle;
    std::optional<ui::Rect> new_connection;
    std::optional<ui::Rect> run_button;
    std::optional<ui::Rect> snippets_button;
    // The open snippets menu: its panel and one row per snippet (index: snippet).
    std::optional<ui::Rect> snippets_menu;
    std::vector<IndexedRect> snippet_rows;
    std::optional<ui::Rect> confirm_cancel;
    std::optional<ui::Rect> confirm_run;
    // The Query toolbar's Cancel (query_cancel.hpp) and the Data strip's paging controls
    // (data_paging.hpp).
    std::optional<ui::Rect> cancel_button;
    std::optional<ui::Rect> first_page;
    std::optional<ui::Rect> previous_page;
    std::optional<ui::Rect> next_page;
    std::optional<ui::Rect> last_page;
    // The status pill while it is drawn.
    std::optional<ui::Rect> pill;
    // The Query toolbar's "Transaction open" / "Transaction failed" badge while drawn.
    std::optional<ui::Rect> transaction_badge;
    // The results strip's "Load more rows" while drawn (load_more.hpp).
    std::optional<ui::Rect> load_more;
};

// The first recorded rectangle containing `p`.
std::optional<std::size_t> hit_index(std::vector<IndexedRect> const& rects, ui::Point p);

struct LayoutState {
    WorkspaceLayout layout;
    HitRects hits;
    ui::FlapState flap;
    std::optional<ui::Instant> last_apply;
    bool metrics_known = false;
    // The (no profiles, menu open on the Query tab, tab) triple of the last rebuild query.
    std::optional<std::uint32_t> last_rebuild_key;
    // The last status-pill text drawn.
    std::string pill_text;
    // The editor's wrap width as last given to it.
    double editor_wrap = 0.0;
    // The index of the topmost connection row drawn (the list's scroll).
    std::size_t connection_first_row = 0;
};

// ---- metrics and the flap

// header = max(38, 2·spacing + h13 + 12), toolbar = max(40, h13 + 22), info = max(26, h12 + 10),
// tab = max(26, header − 12), where h13 and h12 are the heights of "Ag" at 13 and 12 pt.
HeaderMetrics measure_header_metrics(ui::TextRenderer& text, ui::Theme const& theme);

inline bool is_narrow_width(double width) {
    return width < k_wide_from;
}

// Start-up rule: open with progress 1 from 820 wide, else closed with progress 0.
void set_flap_from_initial_width(ui::FlapState& flap, double width);
// Where the flap is heading for a window of that narrowness.
double flap_target(ui::FlapState const& flap, bool narrow);
// One animation step of apply layout: the first call snaps to the target, crossing the 820
// boundary returns the mode to automatic, then progress eases toward the target (dt capped at
// 0.1 s).
void advance_flap(ui::FlapState& flap, bool narrow, double dt);
// The sidebar toggle: closed when it is effectively open, else open.
void toggle_sidebar(ui::FlapState& flap, double window_width);
bool sidebar_toggle_shown(ui::FlapState const& flap, double window_width);
bool sidebar_accepts_clicks(ui::FlapState const& flap, double window_width);

// ---- regions

struct EditorMeasure {
    EditorHeight height;
    double line = 20.0;   // the editor's line height
    double content = 0.0; // the height of its text as laid out
};

// The line height the height rules use: measured, else 1.25 × the font size, else 20.
double editor_line_height(ui::CodeEditor const& editor);
// The editor's height for the room left between toolbar and grid (`avail`, never negative):
// the automatic or manual height clamped to [min(3 × line, avail), avail].
double decide_editor_height(EditorMeasure const& measure, double avail);

// Connection rows are this far apart; each row is 40 high.
inline constexpr double k_connection_row_pitch = 44.0;
// How many connection rows the list shows for a sidebar of height `sidebar_height`: all of them
// while they fit in half the room between the heading and the "+  New connection" button, else
// as many whole rows as fit there, never fewer than one.
std::size_t connection_rows_fit(double sidebar_height, std::size_t profile_count);

// The whole region layout for a window, a flap, a profile count and a tab. The metrics come
// from `metrics`.
// `query_tabs` is the height of the query tabs' strip between the toolbar and the editor (0
// without one).
WorkspaceLayout compute_regions(ui::Rect const& window, HeaderMetrics const& metrics,
                                ui::FlapState const& flap, std::size_t profile_count, ResultTab tab,
                                EditorMeasure const& editor, double query_tabs = 0.0);

// Recomputes the layout record from the application's state and hands the editor, divider,
// resize menu, empty state and grids their rectangles.
void relayout_workspace(DbClientApp& app);

// ---- the root widget's calls

ui::NodeId build_workspace_layout(DbClientApp& app, ui::LayoutTree& tree);
void apply_workspace_layout(DbClientApp& app, ui::LayoutTree const& tree, ui::NodeId node,
                            ui::Point parent_origin);
// The same with the window rectangle and the instant given (tests and benchmarks).
void apply_workspace_rect(DbClientApp& app, ui::Rect const& window, ui::Instant now);
void draw_workspace(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                    ui::Theme const& theme);
ui::CursorShape workspace_cursor(DbClientApp const& app, ui::Point pointer);
std::vector<ui::Widget*> workspace_children(DbClientApp& app);
bool workspace_needs_layout(DbClientApp& app);
bool workspace_pointer_drag(DbClientApp const& app);
// The flap still moving or the pill still holding or fading. Outstanding worker requests ask
// for no frames: the worker wakes the window when it answers.
bool workspace_animating(DbClientApp const& app, ui::Instant now);

} // namespace dbc::view
