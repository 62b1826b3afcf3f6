#pragma once

// Routing of every pointer, wheel and key event of the window, in order: the dialog, the
// empty state, the resize menu, the pointer, the shortcuts, the wheel, the divider, the click
// rules (sidebar, tabs, toolbar, grids, schema tree, editor focus) and last the editor. Hit
// tests read the rectangles the previous draw recorded.

#include "app/session.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"

#include <cstddef>
#include <optional>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

struct DividerDrag {
    bool active = false;
    double start_y = 0.0;
    double start_height = 0.0;
};

struct InputState {
    ui::Point pointer;
    bool run_hovered = false;
    std::optional<std::size_t> hovered_row;
    DividerDrag drag;
    bool editor_focused = false;
    bool divider_focused = false;
    bool snippets_open = false;
};

void route_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

// Shows `tab` as a click on it does: the divider loses focus, the resize menu closes, the
// Data tab asks for the selected table's rows, and the regions are laid out again.
void switch_tab(DbClientApp& app, ResultTab tab);

} // namespace dbc::view
