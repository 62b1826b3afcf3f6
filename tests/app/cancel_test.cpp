// Cancelling the running query: only while the worker executes it, and its answer then leaves
// the previous result on screen and nothing in the run log.

#include "session_fixture.hpp"

#include <atomic>

namespace dbc {
namespace {

class CancelSession : public test::SampleSession {
protected:
    // Collects answers until the running query's own has been applied, issuing the
    // cancellation again while the query still executes, as the query tool does.
    void wait_for_cancelled_answer() {
        while (session.running_query) {
            drain_and_apply(session);
            if (!session.running_query)
                break;
            if (auto handle = session.worker.cancel_slot().copy_handle_for(*session.running_query))
                issue(*handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(CancelSession, NothingRunningIsRefused) {
    EXPECT_FALSE(cancel(session));
    EXPECT_FALSE(session.cancel_requested.has_value());
    EXPECT_EQ(session.status, AppStatus::ready());
}

TEST_F(CancelSession, ExecutingQueryIsCancelledAndThePreviousResultStays) {
    run("SELECT 'previous'");
    QueryResult const previous = session.query_result.value();
    std::size_t const logged = session.run_log.size();

    run_query(session, test::endless_sql);
    QueryKey const key = session.running_query.value();
    wait_until_executing(key);
    ASSERT_TRUE(cancel(session));
    EXPECT_EQ(session.cancel_requested, key);
    EXPECT_EQ(session.status, AppStatus::working("Cancelling query…"));
    // cancel() leaves the slot alone: it holds this query's entry until the worker withdraws
    // it, which may already have happened, and never anything else.
    auto const slot_entry = session.worker.cancel_slot().current();
    EXPECT_TRUE(!slot_entry || *slot_entry == key);

    wait_for_cancelled_answer();
    EXPECT_EQ(session.status, AppStatus::ready());
    EXPECT_FALSE(session.cancel_requested.has_value());
    EXPECT_EQ(session.query_result, previous);
    EXPECT_EQ(session.result_generation, 1u);
    EXPECT_EQ(session.run_log.size(), logged);
    EXPECT_EQ(session.worker.outstanding(), 0u);

    // The connection is usable again.
    run("SELECT 2");
    EXPECT_EQ(session.result_generation, 2u);
}

TEST_F(CancelSession, QueryWaitingBehindAnotherRequestIsNotCancelled) {
    // An earlier query still executes (as after a reconnect that cleared running_query).
    QueryKey const earlier{sample_id(), 1000};
    session.worker.send(QueryRequest{test::endless_sql, earlier.connection_id, earlier.generation});
    wait_until_executing(earlier);
    run_query(session, "SELECT 'queued'");
    ASSERT_TRUE(session.running_query.has_value());

    EXPECT_FALSE(cancel(session)); // the slot holds the earlier query, not this one
    EXPECT_FALSE(session.cancel_requested.has_value());
    EXPECT_EQ(session.status, AppStatus::working("Running…"));

    while (auto handle = session.worker.cancel_slot().copy_handle_for(earlier)) {
        issue(*handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    settle_and_apply(session);
    // The earlier query's error arrived first; then the queued query's result.
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
    EXPECT_EQ(session.query_result->columns, std::vector<std::string>{"'queued'"});
}

TEST_F(CancelSession, QueryThatReturnedButIsNotYetDrainedIsNotCancelled) {
    std::atomic<bool> answered{false};
    session.worker.set_answer_callback([&] { answered = true; });
    run_query(session, "SELECT 'done'");
    while (!answered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session.worker.set_answer_callback({});

    EXPECT_FALSE(cancel(session));
    EXPECT_FALSE(session.cancel_requested.has_value());
    settle_and_apply(session);
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
    EXPECT_EQ(session.run_log.size(), 1u);
}

TEST_F(CancelSession, ResultThatBeatTheCancellationIsDiscarded) {
    run("SELECT 'previous'");
    QueryResult const previous = session.query_result.value();
    // The query completed before the interrupt reached it; its cancellation was recorded.
    QueryKey const key{sample_id(), 42};
    session.running_query = key;
    session.cancel_requested = key;
    QueryResult complete;
    complete.returns_rows = true;
    complete.columns = {"'late'"};
    apply_query_finished(session,
                         QueryFinished{complete, std::nullopt, key.connection_id, key.generation});
    EXPECT_EQ(session.status, AppStatus::ready());
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_FALSE(session.cancel_requested.has_value());
    EXPECT_EQ(session.query_result, previous);
    EXPECT_EQ(session.result_generation, 1u);
    EXPECT_EQ(session.run_log.size(), 1u);
}

TEST_F(CancelSession, CancelledAnswerForAnotherProfileKeepsTheStatus) {
    QueryKey const key{Uuid::random(), 5};
    session.running_query = key;
    session.cancel_requested = key;
    session.status = AppStatus::done("kept");
    apply_query_finished(session, QueryFinished{std::unexpected(std::string("interrupted")),
                                                std::nullopt, key.connection_id, key.generation});
    EXPECT_EQ(session.status, AppStatus::done("kept"));
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_FALSE(session.cancel_requested.has_value());
}

} // namespace
} // namespace dbc
