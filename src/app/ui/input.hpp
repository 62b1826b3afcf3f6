#pragma once

// Routing of every pointer, wheel and key event of the window, in order: the dialog, the
// empty state, the resize menu, the pointer, the shortcuts, the wheel, the divider, the click
// rules (sidebar, tabs, toolbar, grids, schema tree, editor focus) and last the editor. Hit
// tests read the rectangles the previous draw recorded.

#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/widgets/flap.hpp"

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

// The snippets menu below the Snippets button: 240 wide, one 28-high row per snippet.
inline constexpr double k_snippets_menu_width = 240.0;
inline constexpr double k_snippets_row_height = 28.0;
// The menu panel for a Snippets button rectangle.
ui::Rect snippets_menu_rect(ui::Rect const& snippets_button);
// The snippet row under `pointer` while the menu hangs below `snippets_button`.
std::optional<std::size_t> snippets_menu_row(ui::Rect const& snippets_button, ui::Point pointer);

// The sidebar flap's mode after a toggle: closed when it is effectively open (open, or
// automatic with an open wide preference in a wide window), else open.
ui::FlapMode toggled_flap_mode(ui::FlapState const& flap, bool narrow);
// Whether the last layout was narrow (narrower than 820).
bool is_narrow(DbClientApp const& app);
// Narrow and open, or wide and more than half revealed.
bool sidebar_accepts_clicks(DbClientApp const& app);

// The connection dialog's own handling of an event while it is open (fields, engine chips,
// Save, Cancel, Escape, Tab); it takes every event then. Defined with the dialog; true when
// the dialog took the event.
bool handle_dialog_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

void route_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

} // namespace dbc::view
