#pragma once

// A cell's whole value as the cell viewer shows it: texts whole (a JSON object or array
// pretty-printed with two-space indents), numbers as the grid writes them, NULL as "NULL", and a
// binary value as its size (only the size of a binary value is held with a result).

#include "engines/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dbc {

// The text pretty-printed when it is a JSON object or array (leading white space allowed);
// none for anything else, or JSON that does not parse.
std::optional<std::string> pretty_json(std::string_view text);

std::string full_value_text(Cell const& cell);

// "text · 1,234 characters", "JSON · 12 characters", "integer", "real", "NULL",
// "binary · 4,096 bytes": what the viewer's title line says about the value.
std::string value_summary(Cell const& cell);

} // namespace dbc
