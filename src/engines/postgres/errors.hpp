#pragma once

// The texts a user reads when PostgreSQL or libpq fails. Each starts with the category
// ("db error", "error connecting to server", "connection closed", …) and, when the server or
// libpq gave a reason, goes on with it after ": ".

#include <string>
#include <string_view>

#include <libpq-fe.h>

namespace dbc::postgres {

// A failed request: `result` may be null (libpq could not even build one).
// Server errors read "db error: ERROR: relation \"nope\" does not exist", followed by the
// server's detail and hint on lines of their own ("\nDETAIL: …", "\nHINT: …") when it gave them.
std::string result_error_text(PGresult const* result, PGconn const* conn);

// True for the server's refusal to prepare a text holding several statements ("cannot insert
// multiple commands into a prepared statement"): a syntax error without a position, which
// every other syntax error has. Read from the fields, so any message language will do.
bool refuses_several_statements(PGresult const* result);

// A connection attempt that did not reach the ready state.
std::string connect_error_text(PGconn const* conn);

// The first line of a libpq message, without trailing white space.
std::string_view first_line(std::string_view message);

} // namespace dbc::postgres
