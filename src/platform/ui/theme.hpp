#pragma once

// The theme: named colour roles and the lengths the application leaves to the toolkit.

#include "platform/ui/geometry.hpp"

#include <cstdint>

namespace dbc::ui {

struct Colors {
    Color panel;          // header and panel ground
    Color window;         // the window's ground
    Color ink;            // the colour hover and faint tints are made of
    Color accent;         // primary buttons, the selection tint
    Color accent_hover;   // primary buttons under the pointer
    Color text_primary;   // body text
    Color text_secondary; // labels, hints, inactive tabs
    Color control;        // neutral button ground
    Color code_ground;    // code previews
    Color input_ground;   // text fields
    Color focus;          // focus rings
    Color input_edge;     // the outline of a text field (3:1 on the grounds fields sit on)
    Color line;           // thin separators
    Color edge;           // panel edges and outlines
    Color scrim;          // dims the window behind a modal or a flap
    Color success;
    Color warning;
    Color danger;
    Color info;

    // A readable text colour on `fill`: near-black or white, whichever contrasts more.
    static Color on_surface(Color fill);
};

// The desktop's preference, as the portal's color-scheme setting states it.
enum class ColorScheme : std::uint8_t { Light, Dark };

struct Theme {
    ColorScheme scheme = ColorScheme::Light;
    Colors colors;
    double spacing = 8.0;     // the basic gap between related controls
    double size_factor = 1.0; // scales the few lengths that follow the text size
    double p = 8.0;           // extra room of the connection dialog
    double q = 14.0;          // badge side of the structure view and the dialog
    double b = 14.0;          // badge side of the schema tree

    // Every text role meets WCAG AA (4.5:1) on panel and window in both themes.
    static Theme light();
    static Theme dark();
    static Theme for_scheme(ColorScheme scheme);

    // `c` moved `amount` away from the window's ground: toward black in the light theme,
    // toward white in the dark one. Bands that must stand apart (the sidebar, grid headers).
    Color shaded(Color c, double amount) const;
};

} // namespace dbc::ui
