// How the worker serves requests on real SQLite connections: ordering, connect rules, the
// cancel slot around a query, the catalog refresh, and shutdown while a query executes.

#include "worker/worker_handle.hpp"
#include "worker_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace dbc {
namespace {

using test::endless_sql;
using test::interrupt_until_returned;
using test::wait_until_executing;

// Fixture whose every test starts with a worker already connected to the in-memory sample profile.
// The streamed ConnectFailed error is read only when the assertion fails, so it shows why the
// connect was refused.
class WorkerServing : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = WorkerHandle::start();
        ASSERT_TRUE(started.has_value());
        // The handle lives in an optional because it exists only once start() succeeds, and so
        // that a test can destroy it at a chosen moment.
        worker.emplace(std::move(*started));
        sample = test::sample_profile();
        worker->send(ConnectRequest{sample});
        // settle() gathers what the worker sent back; answers() keeps only the direct replies and
        // drops the follow-up catalog-listing steps, so one request yields exactly one entry.
        auto answers = test::answers(worker->settle());
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<Connected>(answers[0]))
            << std::get<ConnectFailed>(answers[0]).error;
    }

    // Sends one query on the sample connection and returns its single QueryFinished. EXPECT_EQ
    // lets the test continue, so at(0) throws on an empty list and std::get throws on any other
    // response type.
    QueryFinished run(std::string sql, std::uint64_t generation) {
        worker->send(QueryRequest{std::move(sql), sample.id, generation});
        auto answers = test::answers(worker->settle());
        EXPECT_EQ(answers.size(), 1u);
        return std::get<QueryFinished>(std::move(answers.at(0)));
    }

    std::optional<WorkerHandle> worker;
    ConnectionProfile sample;
};

// A second connect on an already connected profile still answers Connected, with the name, id and
// a non-empty catalog.
TEST_F(WorkerServing, ConnectAnswersWithTheCatalog) {
    worker->send(ConnectRequest{sample});
    auto answers = test::answers(worker->settle());
    ASSERT_EQ(answers.size(), 1u);
    auto const& connected = std::get<Connected>(answers[0]);
    EXPECT_EQ(connected.profile_name, "Sample");
    EXPECT_EQ(connected.connection_id, sample.id);
    EXPECT_FALSE(connected.catalog.empty());
}

// With CatalogListing::Never, neither the connect nor the CREATE TABLE carries a catalog, although
// that statement refreshes it under the default. The three requests go out before one settle(),
// and their answers come back in send order.
TEST(WorkerWithoutCatalog, NeverListsTheCatalog) {
    auto started = WorkerHandle::start(CatalogListing::Never);
    ASSERT_TRUE(started.has_value());
    ConnectionProfile const sample = test::sample_profile();
    started->send(ConnectRequest{sample});
    started->send(QueryRequest{"CREATE TABLE notes (body TEXT)", sample.id, 1});
    started->send(QueryRequest{"SELECT count(*) FROM notes", sample.id, 2});
    auto answers = test::answers(started->settle());
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<Connected>(answers[0]));
    EXPECT_TRUE(std::get<Connected>(answers[0]).catalog.empty());
    for (std::size_t i = 1; i < 3; ++i) {
        auto const& finished = std::get<QueryFinished>(answers[i]);
        ASSERT_TRUE(finished.outcome.has_value()) << finished.outcome.error();
        EXPECT_FALSE(finished.catalog.has_value());
    }
}

// A catalog is attached only to statements that return no columns: count(*) yields a column and
// gets none, while UPDATE and CREATE do.
TEST_F(WorkerServing, StatementWithoutColumnsRefreshesTheCatalog) {
    struct Case {
        char const* name;
        char const* sql;
        bool refreshed;
    };
    Case const cases[] = {
        {"select", "SELECT count(*) FROM albums", false},
        {"update", "UPDATE albums SET rating = rating", true},
        {"create", "CREATE TABLE notes (body TEXT)", true},
    };
    // Incremented before each run, so the cases use generations 1, 2 and 3 and the final DROP uses
    // 4. Each answer must echo its own generation.
    std::uint64_t generation = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto finished = run(c.sql, ++generation);
        ASSERT_TRUE(finished.outcome.has_value()) << finished.outcome.error();
        EXPECT_EQ(finished.catalog.has_value(), c.refreshed);
        EXPECT_EQ(finished.generation, generation);
    }
    // Dropping the table made by the create case must yield a catalog without it, so the refresh
    // is read after the statement rather than reused.
    auto listed = run("DROP TABLE notes", ++generation);
    ASSERT_TRUE(listed.catalog.has_value());
    for (auto const& schema : *listed.catalog)
        for (auto const& table : schema.tables)
            EXPECT_NE(table.name, "notes");
}

// The update fails on a missing table: no catalog comes back, and the cancel slot is empty again,
// so the error path also clears it.
TEST_F(WorkerServing, FailedStatementRefreshesNothing) {
    auto finished = run("UPDATE no_such_table SET x = 1", 1);
    EXPECT_FALSE(finished.outcome.has_value());
    EXPECT_FALSE(finished.catalog.has_value());
    EXPECT_TRUE(worker->cancel_slot().current() == std::nullopt);
}

TEST_F(WorkerServing, ConnectSentDuringALongQueryIsServedAfterIt) {
    QueryKey const key{sample.id, 1};
    worker->send(QueryRequest{endless_sql, key.connection_id, key.generation});
    // Polling the slot until the key appears guarantees that the following requests arrive while
    // the endless query is running.
    wait_until_executing(*worker, key);

    // A fresh profile with a new id, so the answers can be told apart from the sample's. The
    // expected order is query, connect, then browse.
    ConnectionProfile other = test::sample_profile();
    worker->send(ConnectRequest{other});
    worker->send(BrowseRequest{"main", "albums", other.id, 100, 0});
    // The connect waits; the query is still the one in the slot.
    EXPECT_EQ(worker->cancel_slot().current(), key);
    // Repeats the interrupt until the key leaves the slot, so the query can end and the queued
    // connect and browse can run.
    interrupt_until_returned(*worker, key);

    auto answers = test::answers(worker->settle());
    ASSERT_EQ(answers.size(), 3u);
    auto const& finished = std::get<QueryFinished>(answers[0]);
    EXPECT_EQ(finished.generation, 1u);
    EXPECT_FALSE(finished.outcome.has_value()); // interrupted, not cut off by the connect
    EXPECT_EQ(std::get<Connected>(answers[1]).connection_id, other.id);
    auto const& rows = std::get<TableRows>(answers[2]);
    ASSERT_TRUE(rows.outcome.has_value()) << rows.outcome.error();
    EXPECT_EQ(rows.connection_id, other.id);
    // The slot was emptied after the query and browsing stores nothing in it.
    EXPECT_EQ(worker->cancel_slot().current(), std::nullopt);
}

TEST_F(WorkerServing, ReconnectOpensTheNewConnectionBeforeClosingTheOld) {
    // A shared in-memory database lives only while a connection to it is open: it survives a
    // reconnect only when the new connection opens before the old one closes.
    ConnectionProfile shared = test::file_profile("file:worker-reconnect?mode=memory&cache=shared");
    // Replaces the sample connection with the shared in-memory database, in which the next
    // statement creates a table.
    worker->send(ConnectRequest{shared});
    worker->send(QueryRequest{"CREATE TABLE kept (x INTEGER)", shared.id, 1});
    worker->send(ConnectRequest{shared});
    auto answers = test::answers(worker->settle());
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<Connected>(answers[2]));
    auto const& catalog = std::get<Connected>(answers[2]).catalog;
    ASSERT_FALSE(catalog.empty());
    // The shared database holds exactly the one table created before the reconnect.
    ASSERT_EQ(catalog[0].tables.size(), 1u);
    EXPECT_EQ(catalog[0].tables[0].name, "kept");
}

TEST_F(WorkerServing, FailedConnectDropsTheLiveConnection) {
    // The directory does not exist, so opening fails. file_profile names the profile after the
    // file name, which is why "db.sqlite" is expected.
    ConnectionProfile broken = test::file_profile("/nonexistent-directory/db.sqlite");
    worker->send(ConnectRequest{broken});
    auto answers = test::answers(worker->settle());
    ASSERT_EQ(answers.size(), 1u);
    auto const& failed = std::get<ConnectFailed>(answers[0]);
    EXPECT_EQ(failed.profile_name, "db.sqlite");
    EXPECT_EQ(failed.connection_id, broken.id);
    EXPECT_FALSE(failed.error.empty());

    // The worker never compares ids: a query for the sample finds no connection at all now.
    auto finished = run("SELECT 1", 2);
    // outcome.error() is valid only because the query failed. The sample connection was dropped by
    // the failed connect.
    EXPECT_EQ(finished.outcome.error(), "No live connection");
}

TEST_F(WorkerServing, QueryAndBrowseRunOnWhateverConnectionIsLive) {
    auto finished = run("SELECT 1", 1);
    ASSERT_TRUE(finished.outcome.has_value());
    Uuid const stranger = Uuid::random();
    // The connection id is never used to route a request. It is echoed back unchanged, together
    // with generation 5.
    worker->send(QueryRequest{"SELECT 2", stranger, 5});
    auto answers = test::answers(worker->settle());
    ASSERT_EQ(answers.size(), 1u);
    auto const& echoed = std::get<QueryFinished>(answers[0]);
    EXPECT_TRUE(echoed.outcome.has_value());
    EXPECT_EQ(echoed.connection_id, stranger);
    EXPECT_EQ(echoed.generation, 5u);
}

TEST_F(WorkerServing, DropWaitsForTheExecutingQuery) {
    QueryKey const key{sample.id, 1};
    worker->send(QueryRequest{endless_sql, key.connection_id, key.generation});
    wait_until_executing(*worker, key);
    // A copy stays usable after the connection closes; it then does nothing.
    auto handle = worker->cancel_slot().copy_handle_for(key);
    ASSERT_TRUE(handle.has_value());

    std::atomic<bool> interrupting{false};
    std::atomic<bool> dropped{false};
    // Waits 50 ms before interrupting, so the reset below is already blocked on the query, then
    // interrupts every 5 ms until the drop returns.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        interrupting = true;
        while (!dropped) {
            issue(*handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    worker.reset(); // only returns once the endless query was interrupted
    // interrupting is set before the first interrupt is issued, so seeing it true shows that
    // reset() did not return before interrupts began.
    EXPECT_TRUE(interrupting.load());
    dropped = true;
    canceller.join();
}

} // namespace
} // namespace dbc

namespace dbc {
namespace {

// Stopping the worker during an endless statement: the statement is interrupted, the statement
// queued behind it never runs, and the worker ends within the bound.
TEST(WorkerStop, InterruptsTheRunningQueryAndServesNothingQueued) {
    // A random file name keeps runs apart. A file, unlike :memory:, outlives the worker, so a
    // second worker can inspect what happened.
    auto const path = std::filesystem::temp_directory_path() /
                      ("dbc-worker-stop-" + Uuid::random().to_string() + ".db");
    ConnectionProfile file = test::file_profile(path);
    {
        auto worker = WorkerHandle::start();
        ASSERT_TRUE(worker.has_value());
        worker->send(ConnectRequest{file});
        ASSERT_EQ(test::answers(worker->settle()).size(), 1u);
        QueryKey const key{file.id, 1};
        worker->send(QueryRequest{endless_sql, key.connection_id, key.generation});
        // Queued behind the endless query; stopping must discard it unexecuted.
        worker->send(QueryRequest{"CREATE TABLE never_created (x INTEGER)", file.id, 2});
        wait_until_executing(*worker, key);
        // The 30-second bound lets stop() report whether the worker ended in time.
        EXPECT_TRUE(worker->stop(std::chrono::seconds(30)));
        EXPECT_EQ(worker->outstanding(), 0u);
        // A stopped handle sends nothing and answers nothing.
        worker->send(QueryRequest{"SELECT 1", file.id, 3});
        EXPECT_TRUE(test::answers(worker->settle()).empty());
    }
    // A new worker reopens the same file to confirm that the queued CREATE TABLE never ran.
    auto checker = WorkerHandle::start();
    ASSERT_TRUE(checker.has_value());
    checker->send(ConnectRequest{file});
    auto connected = test::answers(checker->settle());
    ASSERT_EQ(connected.size(), 1u);
    auto const& catalog = std::get<Connected>(connected[0]).catalog;
    for (auto const& schema : catalog)
        for (auto const& table : schema.tables)
            EXPECT_NE(table.name, "never_created");
    std::filesystem::remove(path);
}

} // namespace
} // namespace dbc
