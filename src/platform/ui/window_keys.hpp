#pragma once

// The window's own keys, the same in every application on this desktop: zoom, quit, close and
// the list of shortcuts. The frame host reads them before anything else sees the key.

#include "platform/ui/events.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbc::ui {

enum class WindowCommand : std::uint8_t {
    ZoomIn,        // Control+plus (and Control+=, where plus needs Shift)
    ZoomOut,       // Control+minus
    ZoomReset,     // Control+0
    Quit,          // Control+Q
    Close,         // Control+W
    ShowShortcuts, // F1 or Control+?
};

// The command a key press stands for; nothing for any other key and for releases.
std::optional<WindowCommand> window_command(KeyEvent const& key);

// One line of the shortcuts list: the keys as this desktop writes them ("Ctrl+↵") and what
// they do.
struct ShortcutHint {
    std::string keys;
    std::string action;
};

// The window's own keys, in the order the list shows them after the application's.
std::vector<ShortcutHint> window_shortcut_hints();

} // namespace dbc::ui
