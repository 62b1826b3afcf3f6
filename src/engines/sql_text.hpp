#pragma once

// Quoting identifiers into generated SQL, the table page statement, and the check that holds
// statements which could change or destroy data for confirmation.

#include "engines/engine.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace dbc {

enum class QuoteStyle : std::uint8_t { DoubleQuote, Backtick };

QuoteStyle quote_style_for(EngineKind kind);
std::string quote_identifier(std::string_view name, QuoteStyle style);
std::string browse_statement(EngineKind kind, std::string_view schema, std::string_view table,
                             std::uint64_t limit, std::uint64_t offset);
bool needs_confirmation(std::string_view sql);

} // namespace dbc
