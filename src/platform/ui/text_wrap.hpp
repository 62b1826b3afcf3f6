#pragma once

// Breaking a paragraph into lines that fit a width, at spaces; a word longer than the width is
// elided rather than cut mid-glyph.

#include "platform/ui/text_renderer.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dbc::ui {

// The lines of `text` (never empty for non-empty text), each no wider than `width`.
std::vector<std::string> wrap_lines(TextRenderer& text, std::string_view paragraph,
                                    Font const& font, double width);

} // namespace dbc::ui
