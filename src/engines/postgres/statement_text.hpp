#pragma once

// Looking at statement texts before they are sent.

#include <string_view>

namespace dbc::postgres {

// A query the engine may cancel once its result is full: cannot_have_side_effects
// (engines/side_effects.hpp) in the PostgreSQL dialect.
bool is_plain_read(std::string_view sql);

} // namespace dbc::postgres
