// The transaction state each finished request carries comes from the engine itself: a BEGIN,
// START TRANSACTION or SAVEPOINT typed by the user opens it, COMMIT and ROLLBACK close it, a
// MariaDB statement that commits implicitly closes it without a word, and a PostgreSQL error
// leaves it failed until it is rolled back. SQLite on a file, PostgreSQL and MariaDB on the
// fixture's throwaway servers.

#include "servers/server_env.hpp"
#include "worker/worker_handle.hpp"
#include "worker_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

namespace dbc {
namespace {

struct Step {
    char const* sql;
    TransactionState after;
    bool fails = false;
};

char const* state_name(TransactionState s) {
    switch (s) {
    case TransactionState::None:
        return "none";
    case TransactionState::Open:
        return "open";
    case TransactionState::Failed:
        return "failed";
    }
    return "?";
}

ConnectionProfile server_profile(EngineKind engine, char const* prefix,
                                 test::ServerEnv const& env) {
    std::string const p = prefix;
    ConnectionProfile profile = ConnectionProfile::create(engine);
    profile.name = engine_label(engine);
    profile.host = env.at(p + "HOST");
    profile.port = static_cast<std::uint16_t>(std::stoi(env.at(p + "PORT")));
    profile.user = env.at(p + "USER");
    profile.password = env.at(p + "PASSWORD");
    profile.database = env.at(p + "DATABASE");
    return profile;
}

// Runs the steps in order on one connection and checks the state each answer reports.
void run_steps(ConnectionProfile const& profile, std::vector<Step> const& steps) {
    auto worker = WorkerHandle::start();
    ASSERT_TRUE(worker.has_value());
    worker->send(ConnectRequest{profile});
    auto connected = test::answers(worker->settle());
    ASSERT_EQ(connected.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Connected>(connected[0]))
        << std::get<ConnectFailed>(connected[0]).error;
    std::uint64_t generation = 0;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.sql);
        worker->send(QueryRequest{step.sql, profile.id, ++generation});
        auto answers = test::answers(worker->settle());
        ASSERT_EQ(answers.size(), 1u);
        auto const& finished = std::get<QueryFinished>(answers[0]);
        EXPECT_EQ(finished.outcome.has_value(), !step.fails)
            << (finished.outcome ? std::string("succeeded") : finished.outcome.error());
        EXPECT_EQ(state_name(finished.transaction), state_name(step.after));
    }
}

TEST(WorkerTransactionState, SqliteReportsItsAutocommitFlag) {
    std::random_device rd;
    auto const path = std::filesystem::temp_directory_path() /
                      ("dbc-txn-" + std::to_string(rd()) + std::to_string(rd()) + ".db");
    using S = TransactionState;
    run_steps(test::file_profile(path),
              {
                  {"CREATE TABLE t(x INTEGER)", S::None},
                  {"BEGIN", S::Open},
                  {"INSERT INTO t VALUES (1)", S::Open},
                  // An error inside keeps SQLite's transaction open.
                  {"SELECT * FROM missing_table", S::Open, true},
                  {"COMMIT", S::None},
                  {"SAVEPOINT a", S::Open},
                  {"RELEASE a", S::None},
                  {"begin immediate", S::Open},
                  {"ROLLBACK", S::None},
                  // A comment before the keyword fooled no reader of the text here.
                  {"/* one */ BEGIN", S::Open},
                  {"END", S::None},
              });
    std::filesystem::remove(path);
}

TEST(WorkerTransactionState, PostgresReportsOpenAndFailedTransactions) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    auto const env = test::load_server_env().value();
    using S = TransactionState;
    run_steps(server_profile(EngineKind::Postgres, "DBC_TEST_PG_", env),
              {
                  {"SELECT 1", S::None},
                  {"BEGIN", S::Open},
                  {"CREATE TEMP TABLE t(x int)", S::Open},
                  {"SELECT 1/0", S::Failed, true},
                  {"SELECT 1", S::Failed, true},
                  {"ROLLBACK", S::None},
                  {"START TRANSACTION ISOLATION LEVEL SERIALIZABLE", S::Open},
                  {"SAVEPOINT s", S::Open},
                  {"SELECT 1/0", S::Failed, true},
                  // Back to the savepoint mends the transaction.
                  {"ROLLBACK TO SAVEPOINT s", S::Open},
                  {"COMMIT", S::None},
                  {"BEGIN", S::Open},
                  {"SELECT 1/0", S::Failed, true},
                  // COMMIT of a failed transaction rolls it back.
                  {"COMMIT", S::None},
              });
}

TEST(WorkerTransactionState, MariaDbReportsItsInTransactionFlag) {
    DBC_REQUIRE_SERVER_ENV(mysql_port, "DBC_TEST_MYSQL_PORT");
    auto const env = test::load_server_env().value();
    using S = TransactionState;
    run_steps(server_profile(EngineKind::Mysql, "DBC_TEST_MYSQL_", env),
              {
                  {"SELECT 1", S::None},
                  {"START TRANSACTION", S::Open},
                  {"SELECT 1", S::Open},
                  {"COMMIT", S::None},
                  {"BEGIN", S::Open},
                  // A failed statement leaves MariaDB's transaction open.
                  {"SELECT * FROM dbc_no_such_table", S::Open, true},
                  // DDL commits implicitly: the transaction ends without a COMMIT.
                  {"CREATE TABLE IF NOT EXISTS dbc_txn_probe (x INT)", S::None},
                  {"DROP TABLE dbc_txn_probe", S::None},
                  {"BEGIN", S::Open},
                  {"ROLLBACK", S::None},
              });
}

} // namespace
} // namespace dbc
