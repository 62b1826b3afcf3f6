#pragma once

// Helpers for the text widget tests: a Qt application on the offscreen platform, and real
// toolkit events built the way the Qt backend converts them.

#include "platform/ui/events.hpp"
#include "platform/ui/widget.hpp"

#include <string>
#include <string_view>

namespace dbc::ui::testing {

inline Modifiers ctrl() {
    return Modifiers{.control = true};
}
inline Modifiers shift() {
    return Modifiers{.shift = true};
}
inline Modifiers ctrl_shift() {
    return Modifiers{.control = true, .shift = true};
}

inline Event key(NamedKey k, Modifiers mods = {}) {
    return KeyEvent{.key = k, .character = {}, .pressed = true, .repeat = false, .modifiers = mods};
}

inline Event chr(std::string_view c, Modifiers mods = {}) {
    return KeyEvent{.key = std::nullopt,
                    .character = std::string(c),
                    .pressed = true,
                    .repeat = false,
                    .modifiers = mods};
}

inline Event press(Point at, int clicks = 1, Modifiers mods = {}) {
    return ButtonEvent{.button = PointerButton::Primary,
                       .pressed = true,
                       .physical = at,
                       .scale = 1.0,
                       .modifiers = mods,
                       .click_count = clicks};
}

inline Event release(Point at) {
    return ButtonEvent{.button = PointerButton::Primary, .pressed = false, .physical = at};
}

inline Event move_to(Point at) {
    return PointerMoved{.physical = at};
}

// Sends one event; returns whether the widget took it.
inline bool send(Widget& widget, Event const& event) {
    EventContext ctx;
    widget.handle_event(event, ctx);
    return ctx.handled;
}

// Types text the way a keyboard does: one key event per character, spaces as the Space key.
void type(Widget& widget, std::string_view utf8);

} // namespace dbc::ui::testing
