#pragma once

// Whether the active connection holds an open transaction, as far as the statements run on it
// tell: "Begin transaction" from the palette runs BEGIN, and COMMIT, ROLLBACK or END close it.
// Read from the text of statements that succeeded, so a transaction the server ended by itself
// (a MySQL statement that commits implicitly) is not seen; the window uses it only to ask
// before closing.

#include <optional>
#include <string_view>

namespace dbc {

// Whether a transaction is open after `sql` ran without error, or nothing when no statement of
// it begins or ends one. Statements are split at semicolons outside quotes and comments; the
// last one that begins or ends a transaction decides.
std::optional<bool> transaction_open_after(std::string_view sql);

} // namespace dbc
