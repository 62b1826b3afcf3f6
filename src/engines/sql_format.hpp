#pragma once

// Lays out SQL for reading: keywords in upper case, each clause on a line of its own,
// subqueries indented. Only the white space between tokens and the case of keywords change:
// literals, quoted names, comments, parameters and operators keep their exact text, and tokens
// that touched in the source keep touching wherever a space could change how they are read
// ("<=", MySQL's "--1"). Read with the dialect's lexer (engines/sql_lexer.hpp).

#include "engines/engine.hpp"

#include <string>
#include <string_view>

namespace dbc {

std::string format_sql(std::string_view sql, EngineKind dialect);

} // namespace dbc
