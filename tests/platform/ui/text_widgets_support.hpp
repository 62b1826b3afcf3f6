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
    ButtonEvent e;
    e.physical = at;
    e.modifiers = mods;
    e.click_count = clicks;
    return e;
}

inline Event release(Point at) {
    ButtonEvent e;
    e.pressed = false;
    e.physical = at;
    return e;
}

inline Event move_to(Point at) {
    PointerMoved e;
    e.physical = at;
    return e;
}

// A wheel turn over `at`: in lines (a mouse wheel) or, with `pixels`, a touchpad's pixels.
inline Event wheel(Point at, Point lines, std::optional<Point> pixels = std::nullopt) {
    WheelEvent e;
    e.physical = at;
    e.line_delta = lines;
    e.pixel_delta = pixels;
    return e;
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
