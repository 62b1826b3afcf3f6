/*
 * Splits UTF-8 text into characters by lead byte and sends one key event for each.
 */
#include "text_widgets_support.hpp"

#include <gtest/gtest.h>

namespace dbc::ui::testing {

void type(Widget& widget, std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto const lead = static_cast<unsigned char>(utf8[i]);
        // For example, "ë" has lead byte 0xC3, so it takes 2 bytes.
        std::size_t const n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string_view const c = utf8.substr(i, n);
        if (c == " ")
            send(widget, key(NamedKey::Space));
        else if (c == "\n")
            send(widget, key(NamedKey::Enter));
        else
            send(widget, chr(c));
        i += n;
    }
}

} // namespace dbc::ui::testing
