#pragma once

// The connections sidebar: the scrim behind it in narrow windows, its list of connections with
// engine badges, status dots and the remove button of the hovered row, the "+  New connection"
// button, and the toggle button in the header. Every control drawn here records its hit
// rectangle for input routing.

#include "app/ui/layout.hpp"
#include "app/ui/workspace_palette.hpp"
#include "engines/engine.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dbc::view {

// What the sidebar draws from, gathered by the workspace.
struct SidebarInput {
    std::span<ConnectionProfile const> profiles;
    // The line under each profile's name, in the same order.
    std::vector<std::string> subtitles;
    std::optional<std::size_t> active; // the active profile's index
    std::optional<std::size_t> hovered_row;
    ui::Point pointer;
    double reveal = 1.0;
    // The toggle button when it is shown; in a narrow window it sits over the sidebar's top.
    std::optional<ui::Rect> toggle;
};

// a = round(reveal × 128), clamped to 0…255.
std::uint8_t scrim_alpha(double reveal);
// How many of `profiles` connection rows start inside the sidebar: those drawn.
std::size_t sidebar_rows_shown(WorkspaceLayout const& layout, std::size_t profiles);

void draw_scrim(ui::Scene& scene, ui::Theme const& theme, WorkspaceLayout const& layout,
                double reveal);
// The sidebar's ground, "CONNECTIONS", the rows and the "+  New connection" button; records
// the row, remove and new-connection rectangles. Nothing at reveal 0.001 or less. The schema
// tree is drawn after it, in schema_area.
void draw_sidebar(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
                  WorkspacePalette const& palette, WorkspaceLayout const& layout,
                  SidebarInput const& input, HitRects& hits);
// A square of side tab_height at (main.x0 + 10, main.y0 + (header − tab) / 2).
ui::Rect sidebar_toggle_rect(WorkspaceLayout const& layout);
// The square button at the header's left that shows or hides the sidebar; records it.
void draw_sidebar_toggle(ui::Scene& scene, ui::Theme const& theme, WorkspacePalette const& palette,
                         WorkspaceLayout const& layout, ui::Point pointer, double reveal,
                         HitRects& hits);

} // namespace dbc::view
