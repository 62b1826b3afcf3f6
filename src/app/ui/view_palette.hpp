#pragma once

// The workspace's derived colours, made from the theme each frame, and the colours of the
// column type classes that the schema tree and the structure view share.

#include "engines/catalog.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/theme.hpp"

namespace dbc::view {

struct ViewPalette {
    ui::Color header;      // panel
    ui::Color sidebar;     // panel, 8 % toward black
    ui::Color shade;       // window, 10 % toward black
    ui::Color selection;   // accent at 60/255
    ui::Color hover;       // ink at 18/255
    ui::Color faint;       // ink at 8/255
    ui::Color placeholder; // secondary text at 150/255
    ui::Color tinted;      // primary text, 25 % toward info
    ui::Color line;
};

inline ViewPalette view_palette(ui::Theme const& theme) {
    auto const& c = theme.colors;
    return ViewPalette{
        .header = c.panel,
        .sidebar = c.panel.mix(ui::Color::black(), 0.08),
        .shade = c.window.mix(ui::Color::black(), 0.10),
        .selection = c.accent.with_alpha8(60),
        .hover = c.ink.with_alpha8(18),
        .faint = c.ink.with_alpha8(8),
        .placeholder = c.text_secondary.with_alpha8(150),
        .tinted = c.text_primary.mix(c.info, 0.25),
        .line = c.line,
    };
}

// The badge colour of a column's type class.
inline ui::Color type_class_color(TypeClass type_class, ui::Theme const& theme) {
    auto const& c = theme.colors;
    switch (type_class) {
    case TypeClass::Integer:
        return c.info;
    case TypeClass::Real:
        return c.success;
    case TypeClass::Text:
        return c.warning;
    case TypeClass::Boolean:
        return c.danger;
    case TypeClass::Temporal:
        return c.info.mix(c.success, 0.5);
    case TypeClass::Decimal:
        return c.accent;
    case TypeClass::Blob:
    case TypeClass::Other:
        break;
    }
    return c.text_secondary;
}

} // namespace dbc::view
