#pragma once

// Conversion of Qt input events into the toolkit's events.

#include "platform/ui/events.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <optional>

namespace dbc::ui::qt {

Modifiers convert_modifiers(Qt::KeyboardModifiers mods);
// Nothing for keys the toolkit does not represent (a lone modifier, dead keys).
std::optional<KeyEvent> convert_key(QKeyEvent const& event, bool pressed);
// `scale` is the window's device pixel ratio; positions become physical pixels.
PointerMoved convert_move(QMouseEvent const& event, double scale);
std::optional<ButtonEvent> convert_button(QMouseEvent const& event, bool pressed, double scale);
WheelEvent convert_wheel(QWheelEvent const& event, double scale);

} // namespace dbc::ui::qt
