#pragma once

// Drawing helpers for panels, cards, edges and buttons, shared by every widget so the window
// reads as one piece.

#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <string_view>

namespace dbc::ui {

namespace chrome::shell {
// Ground of floating panels (menus, dialogs, the snippets list).
Color panel_ground(Theme const& theme);
// Colour of a panel's outline.
Color panel_border(Theme const& theme);
} // namespace chrome::shell

namespace surface {
// A rounded fill.
void card(Scene& scene, Rect const& rect, double radius, Color fill);
// The edge colour that reads on `ground`: the theme's edge, darkened on dark grounds' opposite.
Color edge_on(Theme const& theme, Color ground);
// A one-pixel outline just inside `rect`.
void edge_outline(Scene& scene, Rect const& rect, double radius, Color edge);
// A one-pixel edge line; horizontal and vertical lines are snapped to the pixel grid.
void edge_line(Scene& scene, Point from, Point to, Color edge);
} // namespace surface

enum class ButtonStyle : std::uint8_t { Neutral, Primary, Destructive };

struct Button {
    // A rounded button with its label centred. Neutral buttons sit on the control ground with
    // an edge; primary and destructive ones are filled with the accent or danger colour and
    // labelled in the readable colour for that fill.
    static void paint(Scene& scene, TextRenderer& text, Theme const& theme, Rect const& rect,
                      std::string_view label, double radius, float points, bool hovered,
                      ButtonStyle style);
};

} // namespace dbc::ui
