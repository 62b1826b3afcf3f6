#pragma once

// The system clipboard, for text a widget copies that is not an editor's selection.

#include <string>
#include <string_view>

namespace dbc::ui {

// Puts UTF-8 text on the clipboard (and, on X11, the primary selection stays as it is).
// UI thread only; does nothing without a running application.
void set_clipboard_text(std::string_view text);
// The clipboard's text, empty when it holds none. UI thread only.
std::string clipboard_text();

} // namespace dbc::ui
