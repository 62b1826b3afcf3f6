#pragma once

// Helpers for the schema tree, structure view and input routing tests: real toolkit events as
// the Qt backend delivers them, a small catalog with the cases that matter, and the sample
// application on a real worker.

#include "app/db_client_app.hpp"
#include "engines/catalog.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/recording_scene.hpp"

#include <memory>
#include <string_view>

namespace dbc::test {

inline ui::Event move_to(ui::Point at, double scale = 1.0) {
    return ui::PointerMoved{
        .physical = {at.x * scale, at.y * scale}, .scale = scale, .modifiers = {}};
}

inline ui::Event press(ui::Point at, ui::PointerButton button = ui::PointerButton::Primary,
                       double scale = 1.0) {
    ui::ButtonEvent e;
    e.button = button;
    e.physical = {at.x * scale, at.y * scale};
    e.scale = scale;
    return e;
}

inline ui::Event release(ui::Point at) {
    ui::ButtonEvent e;
    e.pressed = false;
    e.physical = at;
    return e;
}

inline ui::Event key(ui::NamedKey k, ui::Modifiers mods = {}) {
    return ui::KeyEvent{
        .key = k, .character = {}, .pressed = true, .repeat = false, .modifiers = mods};
}

inline ui::Event chr(std::string_view c, ui::Modifiers mods = {}) {
    return ui::KeyEvent{.key = std::nullopt,
                        .character = std::string(c),
                        .pressed = true,
                        .repeat = false,
                        .modifiers = mods};
}

inline ui::Modifiers ctrl() {
    return {.control = true};
}

inline ui::Event wheel_lines(ui::Point at, double lines, ui::Modifiers mods = {}) {
    ui::WheelEvent e;
    e.line_delta = {0.0, lines};
    e.physical = at;
    e.modifiers = mods;
    return e;
}

// Sends one event through the root widget; true when it was taken.
inline bool send(DbClientApp& app, ui::Event const& event) {
    ui::EventContext ctx;
    app.handle_event(event, ctx);
    return ctx.handled;
}

// Schemas "main" (a table with a key, a default and a row count; a table with a composite key
// and a foreign key; a view without a count) and "audit" (one table).
Catalog small_catalog();

// The sample application, connected, with its first result (needs the Qt environment).
std::unique_ptr<DbClientApp> sample_app(double width = 1280.0);

// Texts drawn, in order.
std::vector<std::string> drawn_texts(ui::RecordingScene const& scene);

} // namespace dbc::test
