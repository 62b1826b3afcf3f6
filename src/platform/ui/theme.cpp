#include "platform/ui/theme.hpp"

namespace dbc::ui {

namespace {
constexpr Color k_dark_text = Color::rgb8(0x11, 0x14, 0x18);
} // namespace

Color Colors::on_surface(Color fill) {
    // Judge the fill as it shows over a light window; a translucent fill reads lighter.
    Color const seen = Color::white().mix(Color{fill.r, fill.g, fill.b, 1.0f}, fill.a);
    return contrast_ratio(seen, Color::white()) >= contrast_ratio(seen, k_dark_text)
               ? Color::white()
               : k_dark_text;
}

Theme Theme::light() {
    Theme t;
    Colors& c = t.colors;
    c.panel = Color::rgb8(0xF4, 0xF5, 0xF7);
    c.window = Color::rgb8(0xFF, 0xFF, 0xFF);
    c.ink = Color::rgb8(0x1A, 0x1D, 0x23);
    c.accent = Color::rgb8(0x25, 0x63, 0xEB);
    c.accent_hover = Color::rgb8(0x1D, 0x4E, 0xD8);
    c.text_primary = Color::rgb8(0x1F, 0x23, 0x28);
    c.text_secondary = Color::rgb8(0x57, 0x60, 0x6A);
    c.control = Color::rgb8(0xE6, 0xE8, 0xEC);
    c.code_ground = Color::rgb8(0xF3, 0xF4, 0xF6);
    c.input_ground = Color::rgb8(0xFF, 0xFF, 0xFF);
    c.focus = Color::rgb8(0x25, 0x63, 0xEB);
    c.line = Color::rgb8(0xD9, 0xDC, 0xE1);
    c.edge = Color::rgb8(0xC6, 0xCB, 0xD3);
    c.scrim = Color::rgba8(0x10, 0x14, 0x1C, 0x73);
    c.success = Color::rgb8(0x1A, 0x7F, 0x37);
    c.warning = Color::rgb8(0x9A, 0x67, 0x00);
    c.danger = Color::rgb8(0xC8, 0x1E, 0x2A);
    c.info = Color::rgb8(0x09, 0x69, 0xDA);
    t.spacing = 8.0;
    t.size_factor = 1.0;
    t.p = 8.0;
    t.q = 14.0;
    t.b = 14.0;
    return t;
}

} // namespace dbc::ui
