#pragma once

// Looking at statement texts before they are sent.

#include <string_view>

namespace dbc::postgres {

// A query that only reads: it starts with SELECT, VALUES, TABLE or WITH (after comments and
// parentheses) and names none of INSERT, UPDATE, DELETE, MERGE, CALL or COPY anywhere. Errs on
// the side of "no": a false "no" only costs reading the rest of a long result.
bool is_plain_read(std::string_view sql);

} // namespace dbc::postgres
