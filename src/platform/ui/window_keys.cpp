/*
 * Maps a pressed key to one of the window's own commands, and lists those commands for the
 * shortcuts sheet. Alt never counts and F1 needs no modifier; every other command needs the
 * shortcut modifier on a character key.
 */
#include "platform/ui/window_keys.hpp"

namespace dbc::ui {

std::optional<WindowCommand> window_command(KeyEvent const& key) {
    if (!key.pressed || key.modifiers.alt)
        return std::nullopt;
    if (key.is(NamedKey::F1) && !key.modifiers.shortcut())
        return WindowCommand::ShowShortcuts;
    // A named key, or a press without the shortcut modifier, stops here, so only character keys
    // held with the shortcut modifier reach the checks below.
    if (key.key || !key.modifiers.shortcut())
        return std::nullopt;
    std::string const& c = key.character;
    // Plus and the question mark are shifted on most layouts: Shift does not matter for them.
    if (c == "+" || c == "=")
        return WindowCommand::ZoomIn;
    if (c == "?")
        return WindowCommand::ShowShortcuts;
    if (key.modifiers.shift)
        return std::nullopt;
    if (c == "-")
        return WindowCommand::ZoomOut;
    if (c == "0")
        return WindowCommand::ZoomReset;
    if (c == "q")
        return WindowCommand::Quit;
    if (c == "w")
        return WindowCommand::Close;
    return std::nullopt;
}

std::vector<ShortcutHint> window_shortcut_hints() {
    return {
        {"Ctrl+K", "Command palette"},
        {"Ctrl++", "Zoom in"},
        {"Ctrl+−", "Zoom out"},
        {"Ctrl+0", "Actual size"},
        {"F1", "Keyboard shortcuts"},
        {"Ctrl+W", "Close the window"},
        {"Ctrl+Q", "Quit"},
    };
}

} // namespace dbc::ui
