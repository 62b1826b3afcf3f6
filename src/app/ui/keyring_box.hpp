#pragma once

// The "Remember password in the keyring" check box of the connection dialog and the password
// prompt: off by default, toggled by a click or Space while focused, disabled with the reason
// shown beside it when the desktop has no keyring service. It holds the choice only; what the
// choice does is keyring_passwords.hpp's. UI thread only.

#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::view {

inline constexpr std::string_view k_keyring_box_label = "Remember password in the keyring";

struct KeyringBox {
    bool checked = false;
    // The user changed it since the form opened: a late keyring answer no longer sets it.
    bool touched = false;
    bool focused = false;
    // Why it cannot be used; nothing while it can.
    std::optional<std::string> disabled_reason;

    // Recorded while drawing: the box and its label (the click target).
    ui::Rect rect;

    // A fresh form: unchecked, untouched, unfocused.
    void reset(bool initially_checked);
    bool enabled() const { return !disabled_reason; }
    // Toggles when enabled; marks it touched.
    void toggle();
    // Space while focused; true when it took the key.
    bool handle_key(ui::KeyEvent const& key);
    // A press on its rectangle; true when it took the press.
    bool handle_press(ui::Point p);
};

// Its height at `width` (the reason, when disabled, wraps below the label on at most two lines).
double keyring_box_height(KeyringBox const& box, double width, ui::TextRenderer& text);
// Draws it with its top-left at `at`, `width` wide, and records its rectangle.
void draw_keyring_box(KeyringBox& box, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Point at, double width);
// A CheckBox named by its label; the reason, when disabled, is its description.
ui::a11y::AccessNode keyring_box_accessibility(KeyringBox const& box, std::string id);

} // namespace dbc::view
