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
    // The line under each drawn profile's name, from the first drawn row on.
    std::vector<std::string> subtitles;
    std::optional<std::size_t> active; // the active profile's index
    std::optional<std::size_t> hovered_row;
    ui::Point pointer;
    double reveal = 1.0;
    // The toggle button when it is shown; in a narrow window it sits over the sidebar's top.
    std::optional<ui::Rect> toggle;
    // The index of the topmost row drawn (the list's scroll); see first_connection_row.
    std::size_t first_row = 0;
};

// a = round(reveal × 128), clamped to 0…255.
std::uint8_t scrim_alpha(double reveal);
// How many of `profiles` connection rows the list shows at once: those drawn.
std::size_t sidebar_rows_shown(WorkspaceLayout const& layout, std::size_t profiles);
// `first` kept within reach: the rows from it fill the list whenever there are enough of them.
std::size_t first_connection_row(WorkspaceLayout const& layout, std::size_t profiles,
                                 std::size_t first);
// The list's scroll after moving it `delta` rows (negative: up), kept within reach.
std::size_t scroll_connection_rows(WorkspaceLayout const& layout, std::size_t profiles,
                                   std::size_t first, long long delta);
// The list's scroll that shows `row`, moving as little as it can.
std::size_t reveal_connection_row(WorkspaceLayout const& layout, std::size_t profiles,
                                  std::size_t first, std::size_t row);

void draw_scrim(ui::Scene& scene, ui::Theme const& theme, WorkspaceLayout const& layout,
                double reveal);
// The sidebar's ground, "CONNECTIONS", the rows that fit in the list from input.first_row (with
// a scroll bar when not all fit) and the "+  New connection" button; records the row, remove
// and new-connection rectangles. Nothing at reveal 0.001 or less. The schema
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
