#pragma once

// The window's regions, the sidebar flap, the metrics and the hit rectangles recorded while
// drawing; the widget calls of the root that concern layout and drawing. One geometry for
// paint and input: input reads the hit rectangles the previous draw recorded.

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

struct WorkspaceLayout {
    ui::Rect window;
    ui::Rect sidebar;
    ui::Rect main;
    ui::Rect scrim; // all zero when there is none
    ui::Rect schema_area;
    ui::Rect toolbar;
    ui::Rect editor;
    ui::Rect divider;
    ui::Rect info_row;
    ui::Rect query_grid;
    ui::Rect data_grid;
    double header_height = 38.0;
    double toolbar_height = 40.0;
    double info_height = 26.0;
    double tab_height = 26.0;
    double inset = 6.0;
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
    std::optional<ui::Rect> confirm_cancel;
    std::optional<ui::Rect> confirm_run;
};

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
};

// Start-up rule: open with progress 1 from 820 wide, else closed with progress 0.
void set_flap_from_initial_width(ui::FlapState& flap, double width);

// The root widget's calls.
ui::NodeId build_workspace_layout(DbClientApp& app, ui::LayoutTree& tree);
void apply_workspace_layout(DbClientApp& app, ui::LayoutTree const& tree, ui::NodeId node,
                            ui::Point parent_origin);
void draw_workspace(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                    ui::Theme const& theme);
ui::CursorShape workspace_cursor(DbClientApp const& app, ui::Point pointer);
std::vector<ui::Widget*> workspace_children(DbClientApp& app);
bool workspace_needs_layout(DbClientApp& app);
bool workspace_pointer_drag(DbClientApp const& app);
// Animations and the fading pill; the outstanding worker requests are the app's own test.
bool workspace_animating(DbClientApp const& app, ui::Instant now);

} // namespace dbc::view
