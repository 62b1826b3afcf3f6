/*
 * Applies a grid's edit statements inside one transaction that the function opens itself. It
 * refuses to start while the user has a transaction open, then runs each bound statement in order.
 * Any error or row count other than one rolls back and reports the index of the failing statement.
 * The total is returned only after COMMIT succeeds.
 */
#include "worker/apply_edits.hpp"

#include <fmt/format.h>

namespace dbc {

namespace {

char const* begin_sql(EngineKind kind) {
    // SQLite: take the write lock at once, so no other writer slips between the statements.
    switch (kind) {
    case EngineKind::Sqlite:
        return "BEGIN IMMEDIATE";
    case EngineKind::Postgres:
        return "BEGIN";
    case EngineKind::Mysql:
        return "START TRANSACTION";
    }
    // Reached only when kind holds a value outside the three listed enumerators.
    return "BEGIN";
}

ApplyFailure failed(std::size_t index, std::string error) {
    return ApplyFailure{index, std::move(error), false, std::nullopt};
}

} // namespace

std::expected<std::uint64_t, ApplyFailure> apply_edits(DbConnection& connection,
                                                       std::span<EditStatement const> statements) {
    // An empty list opens no transaction and reports zero rows changed.
    if (statements.empty())
        return 0;
    if (transaction_state(connection) != TransactionState::None)
        return std::unexpected(failed(0, k_transaction_open_message));
    if (auto begun = execute(connection, begin_sql(connection.kind())); !begun)
        return std::unexpected(failed(0, begun.error()));
    auto roll_back = [&] {
        // A rollback that fails (the connection broke) leaves nothing applied either: the
        // server discards an unfinished transaction with its session.
        [[maybe_unused]] auto rolled = execute(connection, "ROLLBACK");
    };
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto const& bound = statements[i].statement;
        auto done = execute(connection, bound.sql, bound.parameters);
        if (!done) {
            roll_back();
            return std::unexpected(failed(i, done.error()));
        }
        // A driver that reports no count gives zero, which is handled as a conflict.
        std::uint64_t const rows = done->affected_rows.value_or(0);
        if (rows != 1) {
            roll_back();
            ApplyFailure conflict = failed(i, k_changed_by_someone_else);
            conflict.conflict = true;
            // The reread runs after roll_back, so it sees the committed row rather than this
            // transaction's edits. A failed reread leaves current empty.
            if (auto const& reread = statements[i].reread) {
                ResultLimits limits;
                limits.max_rows = 2;
                if (auto now = execute(connection, reread->sql, reread->parameters, limits))
                    conflict.current = std::move(*now);
            }
            return std::unexpected(std::move(conflict));
        }
        changed += rows;
    }
    if (auto committed = execute(connection, "COMMIT"); !committed) {
        roll_back();
        // An index equal to statements.size() marks the commit itself as what failed, for example
        // 3 with three statements.
        return std::unexpected(failed(statements.size(), committed.error()));
    }
    return changed;
}

} // namespace dbc
