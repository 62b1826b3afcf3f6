// Running a statement the text cannot prove read-only inside a read-only transaction, so that
// the server itself says whether it writes. A statement that only reads runs once, as it would
// have anyway; one that writes is refused before it changed anything.

#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/errors.hpp"

#include <string_view>

namespace dbc::postgres {

namespace {

// "cannot execute … in a read-only transaction".
constexpr std::string_view k_read_only_violation = "25006";
// "… cannot run inside a transaction block": VACUUM, CREATE DATABASE, ALTER SYSTEM and their
// like, all of which write.
constexpr std::string_view k_not_in_transaction = "25001";

// A command of our own, answered with no rows; its failure as the user's text.
std::expected<void, std::string> command(PGconn* conn, char const* sql) {
    PgResult const result(PQexec(conn, sql));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        return std::unexpected(result_error_text(result.get(), conn));
    return {};
}

} // namespace

std::expected<std::optional<QueryResult>, std::string>
execute_if_read_only(Session& session, std::string_view sql, ResultLimits const& limits) {
    PGconn* conn = session.conn.get();
    session.error_offset.reset();
    switch (PQtransactionStatus(conn)) {
    case PQTRANS_IDLE:
        break;
    case PQTRANS_INTRANS: {
        // SET TRANSACTION READ WRITE is refused once the transaction has run a query, so the
        // user's transaction is never made read-only itself: only a savepoint that is rolled
        // back whatever happens, which also ends its read-only setting.
        if (auto opened = command(conn, "SAVEPOINT dbc_read_only_probe;"
                                        " SET LOCAL transaction_read_only = on");
            !opened)
            return std::unexpected(opened.error());
        std::string failed_state;
        auto outcome = execute(session, sql, failed_state, limits);
        bool const held =
            failed_state == k_read_only_violation || failed_state == k_not_in_transaction;
        if (outcome || held) {
            if (auto closed = command(conn, "ROLLBACK TO SAVEPOINT dbc_read_only_probe;"
                                            " RELEASE SAVEPOINT dbc_read_only_probe");
                !closed)
                return std::unexpected(closed.error());
        }
        // Any other failure leaves the user's transaction failed, as it would have been.
        if (held)
            return std::nullopt;
        if (!outcome)
            return std::unexpected(outcome.error());
        return std::optional<QueryResult>(std::move(*outcome));
    }
    default: {
        // A failed transaction refuses everything but its end, and a lost connection fails
        // the same way with or without the probe.
        auto outcome = execute(session, sql, limits);
        if (!outcome)
            return std::unexpected(outcome.error());
        return std::optional<QueryResult>(std::move(*outcome));
    }
    }

    if (auto opened = command(conn, "BEGIN READ ONLY"); !opened)
        return std::unexpected(opened.error());
    std::string failed_state;
    auto outcome = execute(session, sql, failed_state, limits);
    // A read-only transaction has nothing to commit but what a reading statement set for the
    // session (set_config), which stays as it would have without the probe.
    if (auto closed = command(conn, outcome ? "COMMIT" : "ROLLBACK"); !closed)
        return std::unexpected(closed.error());
    if (failed_state == k_read_only_violation || failed_state == k_not_in_transaction)
        return std::nullopt;
    if (!outcome)
        return std::unexpected(outcome.error());
    return std::optional<QueryResult>(std::move(*outcome));
}

} // namespace dbc::postgres
