#pragma once

// Input events delivered to widgets, converted from the windowing system by the backend.

#include "platform/ui/geometry.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dbc::ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

struct Modifiers {
    bool control = false;
    bool command = false; // the Super/Meta key ("Command")
    bool shift = false;
    bool alt = false;

    // The shortcut modifier: Control or Command, either one suffices.
    bool shortcut() const { return control || command; }
    friend bool operator==(Modifiers, Modifiers) = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

// Pointer positions arrive in physical pixels together with the window's scale factor;
// widgets divide (logical()) before comparing with layout rectangles.
struct PointerMoved {
    Point physical;
    double scale = 1.0;
    Modifiers modifiers;

    Point logical() const { return {physical.x / scale, physical.y / scale}; }
};

// The pointer left the window.
struct PointerLeft {};

struct ButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = true;
    Point physical;
    double scale = 1.0;
    Modifiers modifiers;
    int click_count = 1; // 2 for a double click

    Point logical() const { return {physical.x / scale, physical.y / scale}; }
};

// Either a pixel delta (touchpads) or a line delta (wheels), signed as the windowing system
// reports them: turning the wheel away from the user gives a positive y (toward the top).
struct WheelEvent {
    std::optional<Point> pixel_delta;
    Point line_delta;
    Point physical;
    double scale = 1.0;
    Modifiers modifiers;

    Point logical() const { return {physical.x / scale, physical.y / scale}; }
};

enum class NamedKey : std::uint8_t {
    Enter,
    Tab,
    Escape,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Home,
    End,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    Space,
    ContextMenu,
    F2,
    Insert,
    F1,
    F6,  // travels the window's regions
    F10, // with Shift: the focused control's menu
    F8,  // the editor: to the marked error
};

// A key carries either a named key or the character it produces (UTF-8). With the shortcut
// modifier held `character` is still the plain character ("n" for Control+N), lower-case unless
// Shift is held. Space is both: key Space with character " ".
struct KeyEvent {
    std::optional<NamedKey> key;
    std::string character;
    bool pressed = true;
    bool repeat = false;
    Modifiers modifiers;

    bool is(NamedKey k) const { return key == k; }
    bool is_char(std::string_view c) const { return !key && character == c; }
};

// Text from an input method: `commit` is final text to insert; `preedit` is the composition
// still in progress (empty when composition ended).
struct TextInputEvent {
    std::string commit;
    std::string preedit;
};

// The window gained or lost keyboard focus.
struct WindowFocusEvent {
    bool focused = true;
};

using Event = std::variant<PointerMoved, PointerLeft, ButtonEvent, WheelEvent, KeyEvent,
                           TextInputEvent, WindowFocusEvent>;

// The toolkit's key notation, used where keys travel as text (widget key actions): modifiers
// "Control", "Command", "Shift", "Alt" joined with "+" before the key, which is a named key
// ("Enter", "Tab", "Escape", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End",
// "PageUp", "PageDown", "Backspace", "Delete", "Space", "ContextMenu", "F2", "Insert", "F1", "F6",
// "F10") or one character: "ArrowDown", "Control+Enter", "Shift+Tab", "Control+n". Nothing for
// other text.
std::optional<KeyEvent> parse_key_notation(std::string_view text);
// The notation of a key press (modifiers in the order above).
std::string key_notation(KeyEvent const& key);

// Passed with every event. A widget that takes the event sets `handled`.
struct EventContext {
    Instant now = Clock::now();
    double scale = 1.0;
    bool handled = false;

    void set_handled() { handled = true; }
};

} // namespace dbc::ui
