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
    c.input_edge = Color::rgb8(0x86, 0x8E, 0x96);
    c.line = Color::rgb8(0xD9, 0xDC, 0xE1);
    c.edge = Color::rgb8(0xC6, 0xCB, 0xD3);
    c.scrim = Color::rgba8(0x10, 0x14, 0x1C, 0x73);
    c.success = Color::rgb8(0x1A, 0x7F, 0x37);
    c.warning = Color::rgb8(0x94, 0x63, 0x00); // 4.5:1 on the code ground too (numbers)
    c.danger = Color::rgb8(0xC8, 0x1E, 0x2A);
    c.info = Color::rgb8(0x09, 0x69, 0xDA);
    t.spacing = 8.0;
    t.size_factor = 1.0;
    t.p = 8.0;
    t.q = 14.0;
    t.b = 14.0;
    return t;
}

Theme Theme::dark() {
    Theme t = light();
    t.scheme = ColorScheme::Dark;
    Colors& c = t.colors;
    c.panel = Color::rgb8(0x1E, 0x23, 0x2A);
    c.window = Color::rgb8(0x16, 0x1A, 0x1F);
    c.ink = Color::rgb8(0xE8, 0xEC, 0xF1);
    // Light enough to be read as text on the dark grounds; labels on it are dark
    // (Colors::on_surface).
    c.accent = Color::rgb8(0x52, 0x94, 0xFF);
    c.accent_hover = Color::rgb8(0x6A, 0xA3, 0xFF);
    c.text_primary = Color::rgb8(0xE6, 0xEA, 0xEF);
    c.text_secondary = Color::rgb8(0xA3, 0xAD, 0xB8);
    c.control = Color::rgb8(0x2C, 0x33, 0x3C);
    c.code_ground = Color::rgb8(0x1B, 0x1F, 0x25);
    // Darker than the panels, so that a field reads as a well before it is focused.
    c.input_ground = Color::rgb8(0x0F, 0x12, 0x16);
    c.focus = Color::rgb8(0x6C, 0xA6, 0xFF);
    c.input_edge = Color::rgb8(0x7D, 0x87, 0x93);
    c.line = Color::rgb8(0x30, 0x36, 0x3F);
    c.edge = Color::rgb8(0x44, 0x4C, 0x57);
    c.scrim = Color::rgba8(0x00, 0x00, 0x00, 0x99);
    c.success = Color::rgb8(0x4A, 0xC2, 0x6B);
    c.warning = Color::rgb8(0xD9, 0xA4, 0x2B);
    c.danger = Color::rgb8(0xFF, 0x6B, 0x6B);
    c.info = Color::rgb8(0x5C, 0xAB, 0xFF);
    return t;
}

Theme Theme::for_scheme(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? dark() : light();
}

Color Theme::shaded(Color c, double amount) const {
    return c.mix(scheme == ColorScheme::Dark ? Color::white() : Color::black(), amount);
}

} // namespace dbc::ui
