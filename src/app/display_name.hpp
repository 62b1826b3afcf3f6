#pragma once

// Names that come from the shared document or from a server (connection and saved-query names,
// schema, table and column names) as the window shows them: a teammate's name must not be able
// to disguise itself, or the text around it.

#include <string>
#include <string_view>

namespace dbc {

// The name with every invisible or direction-changing control character shown as an escape
// "\u202E" (uppercase hex, four digits): C0 and C1 controls, U+061C, U+180E, U+200B–U+200F,
// U+202A–U+202E, U+2060–U+2064, U+2066–U+2069 and U+FEFF. Anything else, including a byte
// sequence that is not UTF-8, is kept as it is (the text renderer shows a replacement).
std::string visible_name(std::string_view name);

// For a name set inside a longer text ("Connected to {name}"): visible_name, and when it holds a
// letter of a right-to-left script, between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE,
// so that it can neither reorder its surroundings nor set the text's direction. A name without
// one (its controls already escaped) can do neither and stays as it is.
//
// Cell values are not changed: every cell is drawn as a text run of its own, so whatever
// controls a value holds act inside its cell only.
std::string isolated_name(std::string_view name);

} // namespace dbc
