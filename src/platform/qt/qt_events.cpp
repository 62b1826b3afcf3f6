/*
 * Translates Qt keyboard, mouse and wheel events into the toolkit's event structs. Every converter
 * fills its modifiers through convert_modifiers. Key conversion tries a fixed table of named keys
 * first. It then turns letters and digits held with Control or Meta into plain characters, then
 * takes printable text, and returns nothing for anything else. Pointer converters multiply Qt's
 * positions by the caller's scale, and button conversion drops every button except left, right and
 * middle.
 */
#include "platform/qt/qt_events.hpp"

#include <QKeySequence>

namespace dbc::ui::qt {

Modifiers convert_modifiers(Qt::KeyboardModifiers mods) {
    Modifiers m;
    m.control = mods.testFlag(Qt::ControlModifier);
    // Qt's Meta flag is kept apart from Control here, but convert_key treats either one as a
    // chord.
    m.command = mods.testFlag(Qt::MetaModifier);
    m.shift = mods.testFlag(Qt::ShiftModifier);
    m.alt = mods.testFlag(Qt::AltModifier);
    return m;
}

namespace {

// Return and Enter both become Enter, and Tab and Backtab both become Tab. Keys outside this list
// give nothing, so convert_key goes on to character handling.
std::optional<NamedKey> named(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return NamedKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return NamedKey::Tab;
    case Qt::Key_Escape:
        return NamedKey::Escape;
    case Qt::Key_Left:
        return NamedKey::ArrowLeft;
    case Qt::Key_Right:
        return NamedKey::ArrowRight;
    case Qt::Key_Up:
        return NamedKey::ArrowUp;
    case Qt::Key_Down:
        return NamedKey::ArrowDown;
    case Qt::Key_Home:
        return NamedKey::Home;
    case Qt::Key_End:
        return NamedKey::End;
    case Qt::Key_PageUp:
        return NamedKey::PageUp;
    case Qt::Key_PageDown:
        return NamedKey::PageDown;
    case Qt::Key_Backspace:
        return NamedKey::Backspace;
    case Qt::Key_Delete:
        return NamedKey::Delete;
    case Qt::Key_Space:
        return NamedKey::Space;
    case Qt::Key_Menu:
        return NamedKey::ContextMenu;
    case Qt::Key_F1:
        return NamedKey::F1;
    case Qt::Key_F2:
        return NamedKey::F2;
    case Qt::Key_Insert:
        return NamedKey::Insert;
    case Qt::Key_F6:
        return NamedKey::F6;
    case Qt::Key_F10:
        return NamedKey::F10;
    case Qt::Key_F8:
        return NamedKey::F8;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<KeyEvent> convert_key(QKeyEvent const& event, bool pressed) {
    KeyEvent out;
    out.pressed = pressed;
    out.repeat = event.isAutoRepeat();
    out.modifiers = convert_modifiers(event.modifiers());
    int const key = event.key();
    if (auto k = named(key)) {
        out.key = k;
        // Space is both a named key and a character, so text consumers still receive it.
        if (*k == NamedKey::Space) {
            out.character.push_back(' ');
        }
        return out;
    }
    // With Control or Meta held, the key code decides the character, because the event text may be
    // a control character or empty.
    bool const chord = out.modifiers.control || out.modifiers.command;
    if (chord && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // With Control the text is a control character; report the letter instead.
        char const base = out.modifiers.shift ? 'A' : 'a';
        // Example: Control+Shift+C has key Key_C, so base 'A' + 2 gives 'C'; without Shift it
        // gives 'c'.
        out.character = std::string(1, static_cast<char>(base + (key - Qt::Key_A)));
        return out;
    }
    if (chord && key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Digits map the same way: Control+5 gives '0' + 5 = '5', whatever the event text holds.
        out.character = std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
        return out;
    }
    QString const text = event.text();
    // Printable text is taken whole, so a key that produces several characters keeps them all.
    // Text that starts with a non-printing character falls through.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        out.character = text.toStdString();
        return out;
    }
    if (chord) {
        // Last resort for chords on other keys: a one-character key name, such as a punctuation
        // mark, is reported in lower case. Longer names give nothing.
        QString const name = QKeySequence(key).toString();
        if (name.size() == 1) {
            out.character = name.toLower().toStdString();
            return out;
        }
    }
    return std::nullopt;
}

// Example: a logical position of (10, 20) at scale 2 becomes (20, 40). The scale is stored too, so
// consumers can divide back.
PointerMoved convert_move(QMouseEvent const& event, double scale) {
    QPointF const p = event.position();
    return PointerMoved{
        {p.x() * scale, p.y() * scale}, scale, convert_modifiers(event.modifiers())};
}

std::optional<ButtonEvent> convert_button(QMouseEvent const& event, bool pressed, double scale) {
    ButtonEvent out;
    switch (event.button()) {
    case Qt::LeftButton:
        out.button = PointerButton::Primary;
        break;
    case Qt::RightButton:
        out.button = PointerButton::Secondary;
        break;
    case Qt::MiddleButton:
        out.button = PointerButton::Middle;
        break;
    default:
        return std::nullopt;
    }
    out.pressed = pressed;
    QPointF const p = event.position();
    out.physical = {p.x() * scale, p.y() * scale};
    out.scale = scale;
    out.modifiers = convert_modifiers(event.modifiers());
    // Qt delivers a double click as its own event type after the first press; it is marked here as
    // the second click.
    out.click_count = event.type() == QEvent::MouseButtonDblClick ? 2 : 1;
    return out;
}

WheelEvent convert_wheel(QWheelEvent const& event, double scale) {
    WheelEvent out;
    QPoint const pixels = event.pixelDelta();
    // A null pixel delta means the device reported none, and pixel_delta then stays unset.
    if (!pixels.isNull()) {
        out.pixel_delta = Point{double(pixels.x()), double(pixels.y())};
    }
    // Example: an angle delta of (0, -240) becomes (0, -2) lines; finer steps stay fractional.
    QPoint const angle = event.angleDelta();
    // One wheel notch is 120 eighths of a degree.
    out.line_delta = {angle.x() / 120.0, angle.y() / 120.0};
    QPointF const p = event.position();
    out.physical = {p.x() * scale, p.y() * scale};
    out.scale = scale;
    out.modifiers = convert_modifiers(event.modifiers());
    return out;
}

} // namespace dbc::ui::qt
