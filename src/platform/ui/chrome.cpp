/*
 * Implements the shared panel colours, outlines, edge lines and button painting that widgets build
 * on.
 */
#include "platform/ui/chrome.hpp"

#include <cmath>

namespace dbc::ui {

namespace chrome::shell {
Color panel_ground(Theme const& theme) {
    return theme.colors.window;
}
Color panel_border(Theme const& theme) {
    return theme.colors.edge;
}
} // namespace chrome::shell

namespace surface {

void card(Scene& scene, Rect const& rect, double radius, Color fill) {
    scene.fill_rounded_rect(rect, radius, fill);
}

Color edge_on(Theme const& theme, Color ground) {
    // Grounds brighter than 0.4 get the theme edge, darkened 20% toward black when its contrast
    // with the ground is below 1.25. Darker grounds get white at alpha 56.
    if (ground.luminance() > 0.4) {
        // Keep the edge visible on grounds that are already as dark as the edge.
        return contrast_ratio(ground, theme.colors.edge) >= 1.25
                   ? theme.colors.edge
                   : theme.colors.edge.mix(Color::black(), 0.2);
    }
    return Color::white().with_alpha8(56);
}

void edge_outline(Scene& scene, Rect const& rect, double radius, Color edge) {
    // Insetting by half a pixel centres the 1 px stroke on the pixel row just inside the rect; the
    // radius shrinks by the same amount so the curve stays concentric.
    scene.stroke_rounded_rect(rect.inset(0.5), std::max(0.0, radius - 0.5), 1.0, edge);
}

void edge_line(Scene& scene, Point from, Point to, Color edge) {
    // Snaps to a pixel centre: 10 becomes floor(9.5) + 0.5 = 9.5, and 10.7 becomes 10.5. Slanted
    // lines are left as they are.
    auto snap = [](double v) { return std::floor(v - 0.5) + 0.5; };
    if (from.y == to.y) {
        from.y = to.y = snap(from.y);
    } else if (from.x == to.x) {
        from.x = to.x = snap(from.x);
    }
    scene.line(from, to, 1.0, edge, LineCap::Butt);
}

} // namespace surface

void Button::paint(Scene& scene, TextRenderer& text, Theme const& theme, Rect const& rect,
                   std::string_view label, double radius, float points, bool hovered,
                   ButtonStyle style) {
    Colors const& c = theme.colors;
    Color fill;
    Color ink;
    switch (style) {
    case ButtonStyle::Neutral:
        // Hover mixes 8% of the ink colour into the control ground.
        fill = hovered ? c.control.mix(c.ink, 0.08) : c.control;
        ink = c.text_primary;
        break;
    case ButtonStyle::Primary:
        fill = hovered ? c.accent_hover : c.accent;
        ink = Colors::on_surface(fill);
        break;
    case ButtonStyle::Destructive:
        fill = hovered ? c.danger.mix(Color::black(), 0.15) : c.danger;
        ink = Colors::on_surface(fill);
        break;
    }
    surface::card(scene, rect, radius, fill);
    // Only neutral buttons get an edge; filled styles stand out by colour alone.
    if (style == ButtonStyle::Neutral) {
        surface::edge_outline(scene, rect, radius, surface::edge_on(theme, fill));
    }
    TextSize const size = text.measure(label, points);
    // 4 px is kept clear on each side. A wider label is centred on the room it gets and drawn with
    // that room as its maximum width.
    double const room = std::max(0.0, rect.width() - 8.0);
    double const shown = std::min(size.width, room);
    Point const at{rect.x0 + (rect.width() - shown) * 0.5,
                   rect.y0 + (rect.height() - size.height) * 0.5};
    text.draw_text(scene, label, points, at, ink,
                   size.width > room ? std::optional(room) : std::nullopt);
}

} // namespace dbc::ui
