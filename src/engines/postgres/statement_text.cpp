/*
 * Tells whether a statement text cannot have side effects, judged in PostgreSQL's dialect.
 */
#include "engines/postgres/statement_text.hpp"

#include "engines/side_effects.hpp"

namespace dbc::postgres {

bool is_plain_read(std::string_view sql) {
    return cannot_have_side_effects(sql, EngineKind::Postgres);
}

} // namespace dbc::postgres
