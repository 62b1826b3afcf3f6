// Cancelling a statement that a network server executes: the worker publishes the engine's
// cancellation means and issue() sends it from a short-lived thread.

#include "catalog_listing_checks.hpp"
#include "catalog_refresh_checks.hpp"
#include "servers/server_env.hpp"
#include "worker/worker_handle.hpp"
#include "worker_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

namespace dbc {
namespace {

struct ServerCase {
    char const* name;
    EngineKind engine;
    char const* prefix; // of the coordinates in the server env
    char const* endless_sql;
};

ConnectionProfile server_profile(ServerCase const& c, test::ServerEnv const& env) {
    std::string const prefix = c.prefix;
    ConnectionProfile profile = ConnectionProfile::create(c.engine);
    profile.name = c.name;
    profile.host = env.at(prefix + "HOST");
    profile.port = static_cast<std::uint16_t>(std::stoi(env.at(prefix + "PORT")));
    profile.user = env.at(prefix + "USER");
    profile.password = env.at(prefix + "PASSWORD");
    profile.database = env.at(prefix + "DATABASE");
    return profile;
}

// Runs the statement, issues its cancellation once it executes, and returns its answer; a
// cancellation that never arrives leaves the statement running into the test's timeout.
QueryFinished run_and_cancel(ConnectionProfile const& profile, std::string sql) {
    auto worker = WorkerHandle::start();
    EXPECT_TRUE(worker.has_value());
    worker->send(ConnectRequest{profile});
    auto connected = worker->settle();
    EXPECT_TRUE(std::holds_alternative<Connected>(connected.at(0)))
        << std::get<ConnectFailed>(connected.at(0)).error;
    QueryKey const key{profile.id, 1};
    worker->send(QueryRequest{std::move(sql), key.connection_id, key.generation});
    test::wait_until_executing(*worker, key);
    auto handle = worker->cancel_slot().copy_handle_for(key);
    EXPECT_TRUE(handle.has_value());
    issue(*handle);
    auto answers = worker->settle();
    EXPECT_EQ(answers.size(), 1u);
    return std::get<QueryFinished>(std::move(answers.at(0)));
}

TEST(WorkerServerCancel, EndlessStatementStopsOnCancel) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(mysql_port, "DBC_TEST_MYSQL_PORT");
    auto const env = test::load_server_env().value();
    ServerCase const cases[] = {
        {"PostgreSQL", EngineKind::Postgres, "DBC_TEST_PG_", "SELECT pg_sleep(3600)"},
        {"MySQL", EngineKind::Mysql, "DBC_TEST_MYSQL_", "SELECT SLEEP(3600)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QueryFinished finished = run_and_cancel(server_profile(c, env), c.endless_sql);
        if (c.engine == EngineKind::Postgres) {
            // The server ends the statement with an error.
            ASSERT_FALSE(finished.outcome.has_value());
            EXPECT_NE(finished.outcome.error().find("cancel"), std::string::npos)
                << finished.outcome.error();
        } else if (finished.outcome) {
            // An interrupted SLEEP returns 1 instead of failing.
            ASSERT_EQ(finished.outcome->rows.size(), 1u);
            EXPECT_EQ(cell_display_text(finished.outcome->rows[0].at(0)), "1");
        }
        EXPECT_EQ(finished.generation, 1u);
    }
}

std::string generated_table_name(std::size_t i) {
    return fmt::format("gen_{:03}", i);
}
std::int64_t generated_table_rows(std::size_t i) {
    return static_cast<std::int64_t>(i % 5);
}
// reltuples of a table analysed without rows is 0, which reads as no estimate.
bool pg_table_analysed(std::size_t i) {
    return i % 4 == 0 && generated_table_rows(i) > 0;
}

// The listing's order on a generated PostgreSQL schema of 200 tables, with reltuples as the
// estimate of the analysed ones.
TEST(WorkerServerListing, NamesFirstQueryBeforeDetailsCountsLastOnPostgres) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    auto const env = test::load_server_env().value();
    ServerCase const pg{"PostgreSQL", EngineKind::Postgres, "DBC_TEST_PG_",
                        "SELECT pg_sleep(3600)"};
    ConnectionProfile const profile = server_profile(pg, env);
    std::string const schema = "gen_listing_" + Uuid::random().to_string().substr(0, 8);
    constexpr std::size_t k_tables = 200;
    auto c = connect(profile);
    ASSERT_TRUE(c.has_value()) << c.error();
    std::vector<std::string> script{fmt::format("CREATE SCHEMA {}", schema)};
    for (std::size_t i = 0; i < k_tables; ++i) {
        std::string const table = fmt::format("{}.{}", schema, generated_table_name(i));
        script.push_back(fmt::format("CREATE TABLE {} (id serial PRIMARY KEY, label text)", table));
        if (generated_table_rows(i) > 0)
            script.push_back(
                fmt::format("INSERT INTO {} (label) SELECT 'x' FROM generate_series(1, {})", table,
                            generated_table_rows(i)));
        if (i % 4 == 0)
            script.push_back("ANALYZE " + table);
    }
    for (auto const& statement : script) {
        auto done = execute(*c, statement);
        ASSERT_TRUE(done.has_value()) << statement << ": " << done.error();
    }
    test::GeneratedCatalog const g{schema, k_tables, generated_table_rows, generated_table_name,
                                   pg_table_analysed};
    test::check_listing_steps(profile, g, pg.endless_sql);
    ASSERT_TRUE(execute(*c, fmt::format("DROP SCHEMA {} CASCADE", schema)).has_value());
}

bool never_analysed(std::size_t) {
    return false;
}

// The same order on MariaDB, in a database of its own: the names come without estimates, as
// reading TABLE_ROWS would open every table.
TEST(WorkerServerListing, NamesFirstQueryBeforeDetailsCountsLastOnMariaDb) {
    DBC_REQUIRE_SERVER_ENV(mysql_port, "DBC_TEST_MYSQL_PORT");
    auto const env = test::load_server_env().value();
    ServerCase const my{"MariaDB", EngineKind::Mysql, "DBC_TEST_MYSQL_", "SELECT SLEEP(3600)"};
    ConnectionProfile profile = server_profile(my, env);
    std::string const database = "dbc_listing_" + Uuid::random().to_string().substr(0, 8);
    constexpr std::size_t k_tables = 120;
    auto c = connect(profile);
    ASSERT_TRUE(c.has_value()) << c.error();
    ASSERT_TRUE(execute(*c, fmt::format("CREATE DATABASE {}", database)).has_value());
    ASSERT_TRUE(execute(*c, fmt::format("USE {}", database)).has_value());
    for (std::size_t i = 0; i < k_tables; ++i) {
        std::string const table = generated_table_name(i);
        auto made =
            execute(*c, fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY AUTO_INCREMENT, label "
                                    "VARCHAR(40))",
                                    table));
        ASSERT_TRUE(made.has_value()) << made.error();
        if (generated_table_rows(i) > 0) {
            std::string values = "('x')";
            for (std::int64_t k = 1; k < generated_table_rows(i); ++k)
                values += ", ('x')";
            auto filled =
                execute(*c, fmt::format("INSERT INTO {} (label) VALUES {}", table, values));
            ASSERT_TRUE(filled.has_value()) << filled.error();
        }
    }
    profile.database = database;
    test::GeneratedCatalog const g{database, k_tables, generated_table_rows, generated_table_name,
                                   never_analysed};
    test::check_listing_steps(profile, g, my.endless_sql);
    ASSERT_TRUE(execute(*c, fmt::format("DROP DATABASE {}", database)).has_value());
}

// Creates `tables` tables gen_000… (id, label) through `c`.
void create_refresh_tables(DbConnection& c, std::size_t tables) {
    for (std::size_t i = 0; i < tables; ++i) {
        auto done = execute(c, fmt::format("CREATE TABLE gen_{:03} (id INTEGER PRIMARY KEY, "
                                           "label VARCHAR(40))",
                                           i));
        ASSERT_TRUE(done.has_value()) << done.error();
    }
}

constexpr std::size_t k_refresh_tables = 40;

// A database of its own, so that no other test's tables come and go during the refresh.
TEST(WorkerServerRefresh, ListsOnlyWhatChangedOnPostgres) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    auto const env = test::load_server_env().value();
    ServerCase const pg{"PostgreSQL", EngineKind::Postgres, "DBC_TEST_PG_", ""};
    ConnectionProfile admin = server_profile(pg, env);
    admin.user = env.at("DBC_TEST_PG_SUPERUSER");
    admin.password = env.at("DBC_TEST_PG_SUPERPASSWORD");
    std::string const database = "gen_refresh_" + Uuid::random().to_string().substr(0, 8);
    auto a = connect(admin);
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(execute(*a, fmt::format("CREATE DATABASE {} OWNER {}", database,
                                        env.at("DBC_TEST_PG_USER")))
                    .has_value());
    ConnectionProfile profile = server_profile(pg, env);
    profile.database = database;
    {
        auto c = connect(profile);
        ASSERT_TRUE(c.has_value()) << c.error();
        create_refresh_tables(*c, k_refresh_tables);
    }
    auto cases = test::common_refresh_cases("DROP INDEX gen_ix");
    // Named by no word of the statement: the relation's own row version marks it.
    cases.push_back({"column added out of sight",
                     "DO $$ BEGIN EXECUTE 'ALTER TABLE gen_' || '007 ADD COLUMN z int'; END $$"});
    cases.push_back({"not null", "ALTER TABLE gen_008 ALTER label SET NOT NULL"});
    test::check_refresh_steps(profile, k_refresh_tables, cases);
    ASSERT_TRUE(execute(*a, fmt::format("DROP DATABASE {} WITH (FORCE)", database)).has_value());
}

// MariaDB's marks are the tables' types, kept from one listing to the next: what a statement
// names, and what is new, is listed again; a procedure's ALTER is out of sight, so CALL lists
// everything.
TEST(WorkerServerRefresh, ListsOnlyWhatChangedOnMariaDb) {
    DBC_REQUIRE_SERVER_ENV(mysql_port, "DBC_TEST_MYSQL_PORT");
    auto const env = test::load_server_env().value();
    ServerCase const my{"MariaDB", EngineKind::Mysql, "DBC_TEST_MYSQL_", ""};
    ConnectionProfile profile = server_profile(my, env);
    std::string const database = "dbc_refresh_" + Uuid::random().to_string().substr(0, 8);
    auto c = connect(profile);
    ASSERT_TRUE(c.has_value()) << c.error();
    ASSERT_TRUE(execute(*c, fmt::format("CREATE DATABASE {}", database)).has_value());
    ASSERT_TRUE(execute(*c, fmt::format("USE {}", database)).has_value());
    create_refresh_tables(*c, k_refresh_tables);
    profile.database = database;
    auto cases = test::common_refresh_cases("DROP INDEX gen_ix ON gen_003");
    cases.insert(cases.end() - 2, {{"procedure created",
                                    "CREATE PROCEDURE gen_alter() ALTER TABLE gen_009 ADD z INT"},
                                   {"procedure called", "CALL gen_alter()", false},
                                   // A new name's type is read for that name alone.
                                   {"new view", "CREATE VIEW gen_view AS SELECT * FROM gen_006"}});
    test::check_refresh_steps(profile, k_refresh_tables, cases);
    ASSERT_TRUE(execute(*c, fmt::format("DROP DATABASE {}", database)).has_value());
}

} // namespace
} // namespace dbc
