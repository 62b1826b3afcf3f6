// The handle's bookkeeping: outstanding counts, settle and drain, shutdown, and the answer
// callback. None of these needs a database.

#include "worker/worker_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace dbc {
namespace {

WorkerHandle start_worker() {
    auto worker = WorkerHandle::start();
    EXPECT_TRUE(worker.has_value());
    return std::move(*worker);
}

QueryRequest query(std::uint64_t generation) {
    return QueryRequest{"SELECT 1", Uuid::random(), generation};
}

TEST(WorkerHandle, AnswersWithoutConnectionEchoTheirRequests) {
    WorkerHandle worker = start_worker();
    Uuid const id = Uuid::random();
    worker.send(QueryRequest{"SELECT 1", id, 7});
    worker.send(BrowseRequest{"main", "albums", id, 100, 0});
    EXPECT_EQ(worker.outstanding(), 2u);

    auto answers = worker.settle();
    EXPECT_EQ(worker.outstanding(), 0u);
    ASSERT_EQ(answers.size(), 2u);
    auto const& finished = std::get<QueryFinished>(answers[0]);
    EXPECT_EQ(finished.outcome.error(), "No live connection");
    EXPECT_FALSE(finished.catalog.has_value());
    EXPECT_EQ(finished.connection_id, id);
    EXPECT_EQ(finished.generation, 7u);
    auto const& rows = std::get<TableRows>(answers[1]);
    EXPECT_EQ(rows.outcome.error(), "No live connection");
    EXPECT_EQ(rows.schema, "main");
    EXPECT_EQ(rows.table, "albums");
    EXPECT_EQ(rows.connection_id, id);
    EXPECT_EQ(rows.offset, 0u);
}

TEST(WorkerHandle, DrainTakesOnlyWhatHasArrived) {
    WorkerHandle worker = start_worker();
    EXPECT_TRUE(worker.drain().empty());
    EXPECT_EQ(worker.outstanding(), 0u);

    worker.send(query(1));
    worker.send(query(2));
    std::vector<std::uint64_t> generations;
    while (generations.size() < 2) {
        for (auto& answer : worker.drain())
            generations.push_back(std::get<QueryFinished>(answer).generation);
        EXPECT_EQ(worker.outstanding(), 2u - generations.size());
    }
    EXPECT_EQ(generations, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(worker.drain().empty());
    EXPECT_EQ(worker.outstanding(), 0u);
}

TEST(WorkerHandle, RequestsBehindShutdownAreNeverServedAndSettleReturns) {
    WorkerHandle worker = start_worker();
    worker.send(query(1));
    worker.send(ShutdownRequest{});
    worker.send(query(2));
    // One answer for the first query; then the worker is gone and the rest is never answered.
    auto answers = worker.settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<QueryFinished>(answers[0]).generation, 1u);
    EXPECT_EQ(worker.outstanding(), 0u);

    // The worker is gone: requests are discarded without counting, settle returns at once.
    worker.send(query(3));
    EXPECT_EQ(worker.outstanding(), 0u);
    EXPECT_TRUE(worker.settle().empty());
    EXPECT_TRUE(worker.drain().empty());
}

TEST(WorkerHandle, AnswerCallbackRunsOncePerAnswer) {
    std::atomic<int> calls{0};
    {
        WorkerHandle worker = start_worker();
        worker.set_answer_callback([&] { calls.fetch_add(1); });
        worker.send(query(1));
        worker.send(query(2));
        EXPECT_EQ(worker.settle().size(), 2u);
        // Dropping the handle joins the thread, so every callback has run by then.
    }
    EXPECT_EQ(calls.load(), 2);
}

TEST(WorkerHandle, MovedHandleKeepsTheWorker) {
    WorkerHandle first = start_worker();
    first.send(query(1));
    WorkerHandle second = std::move(first);
    EXPECT_EQ(second.outstanding(), 1u);
    EXPECT_EQ(second.settle().size(), 1u);

    WorkerHandle third = start_worker();
    third = std::move(second); // shuts the third's own worker down first
    third.send(query(2));
    EXPECT_EQ(third.settle().size(), 1u);
}

} // namespace
} // namespace dbc
