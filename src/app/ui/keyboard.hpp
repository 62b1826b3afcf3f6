#pragma once

// The keyboard beyond the shortcuts: Tab, Shift+Tab, F6 and Shift+F6 travel the focus chain
// (focus_order.hpp); the focused stop takes its own keys: arrows in the connection list, the
// schema tree, the tab strip, the snippets menu, the confirmation's buttons and the results
// grid; Enter and Space on buttons. The editor keeps Tab for indenting, so Control+Tab (and
// Shift+Tab, which it does not use) and F6 leave it. UI thread only.

#include "platform/ui/events.hpp"

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// True when the key was taken. Call after the shortcuts, which work from any focus.
bool focus_key(DbClientApp& app, ui::KeyEvent const& key);

} // namespace dbc::view
