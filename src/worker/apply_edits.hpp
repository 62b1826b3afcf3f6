#pragma once

// Runs the statements of a grid's staged changes in one transaction: all of them or none.
// An UPDATE or DELETE must find exactly the one row it names (its key and the values the user
// saw); finding none or several means somebody else changed the row meanwhile, and the whole
// transaction is rolled back. Worker thread only.

#include "engines/browse_query.hpp"
#include "engines/connection.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace dbc {

struct EditStatement {
    BoundStatement statement;
    // An UPDATE or DELETE: reads the row's current values by its key, after a rollback, to
    // show what the row holds now. None for an INSERT.
    std::optional<BoundStatement> reread;
};

struct ApplyFailure {
    // The statement that failed, by its index.
    std::size_t statement = 0;
    // What the user reads.
    std::string error;
    // The statement found no row or several: the row changed under the user.
    bool conflict = false;
    // With a conflict: the row as it is now (no rows when it is gone).
    std::optional<QueryResult> current;
};

// The text of a conflict's error.
inline constexpr char const* k_changed_by_someone_else = "changed by someone else";
// Refused before anything runs: the changes would join the user's own transaction.
inline constexpr char const* k_transaction_open_message =
    "Commit or roll back the open transaction before applying changes.";

// The rows the statements changed in total. On a failure nothing of them stays.
std::expected<std::uint64_t, ApplyFailure> apply_edits(DbConnection& connection,
                                                       std::span<EditStatement const> statements);

} // namespace dbc
