/*
 * Checks transaction_open_after against a table of SQL texts, each paired with the expected effect
 * on transaction state. The cases cover several spellings of begin and end, statements that only
 * look like them, and keywords hidden in literals, identifiers and comments.
 */
#include "app/transaction.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

TEST(TransactionOpenAfter, ReadsTheStatementsThatBeginAndEndOne) {
    struct Case {
        char const* name;
        char const* sql;
        // True when the text leaves a transaction begun, false when it ends one, and nullopt when
        // it does neither by this reading, as with a savepoint rollback, COMMIT AND CHAIN or a
        // plain query.
        std::optional<bool> open;
    } const cases[] = {
        {"begin", "BEGIN", true},
        {"begin, lower case with a semicolon", "begin;", true},
        {"SQLite's begin immediate", "BEGIN IMMEDIATE TRANSACTION", true},
        {"start transaction", "START TRANSACTION READ ONLY", true},
        {"commit", "COMMIT", false},
        {"end", "END TRANSACTION", false},
        {"rollback", "ROLLBACK WORK", false},
        {"PostgreSQL's abort", "ABORT", false},
        {"commit and no chain", "COMMIT AND NO CHAIN", false},
        {"rollback to a savepoint keeps it", "ROLLBACK TO SAVEPOINT s1", std::nullopt},
        {"rollback transaction to keeps it", "ROLLBACK TRANSACTION TO s1", std::nullopt},
        {"commit and chain opens the next", "COMMIT AND CHAIN", std::nullopt},
        {"a prepared one is another transaction", "COMMIT PREPARED 'x'", std::nullopt},
        {"MariaDB's compound block", "BEGIN NOT ATOMIC SELECT 1", std::nullopt},
        {"a plain query", "SELECT * FROM t", std::nullopt},
        {"keywords inside a literal", "SELECT 'BEGIN'", std::nullopt},
        {"keywords inside a comment", "/* BEGIN */ SELECT 1 -- COMMIT", std::nullopt},
        {"a comment first", "-- open it\nBEGIN", true},
        {"the last one decides", "BEGIN; INSERT INTO t VALUES (1); COMMIT", false},
        {"a semicolon inside a literal", "BEGIN; SELECT ';COMMIT'", true},
        {"a quoted identifier", "SELECT \"COMMIT\" FROM t", std::nullopt},
        {"an unterminated literal", "BEGIN; SELECT 'COMMIT", true},
        {"empty", "", std::nullopt},
    };
    for (auto const& c : cases) {
        // Tags any failure in this iteration with the case name, so the failing row of the table
        // can be identified.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transaction_open_after(c.sql), c.open);
    }
}

} // namespace
} // namespace dbc
