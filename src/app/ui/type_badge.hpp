#pragma once

// The colour of a column's type-class badge, shared by the schema tree and the structure view.

#include "engines/catalog.hpp"
#include "platform/ui/theme.hpp"

namespace dbc::view {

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
