#pragma once

// Where in the SQL a MySQL or MariaDB error lies. The server names no offset: its syntax errors
// quote the text from the error on and the line it starts on ("… near 'FRM albums' at line 2"),
// so the offset is found by looking for that quote on that line.

#include <cstddef>
#include <optional>
#include <string_view>

namespace dbc {

// A byte offset into `sql` (the text as given to execute, before the engine trims it);
// nothing when the message quotes no position or the quote is not found on its line. An empty
// quote means the end of the text.
std::optional<std::size_t> mysql_error_offset(std::string_view sql, std::string_view message);

} // namespace dbc
