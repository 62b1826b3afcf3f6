#pragma once

// The keywords and built-in functions each engine's SQL offers, as completion lists them.

#include "engines/engine.hpp"

#include <span>
#include <string_view>

namespace dbc::complete {

std::span<std::string_view const> engine_keywords(EngineKind dialect);
std::span<std::string_view const> engine_functions(EngineKind dialect);

// A word the dialect reserves, so a name spelled like it must be quoted.
bool is_reserved_word(std::string_view word, EngineKind dialect);

} // namespace dbc::complete
