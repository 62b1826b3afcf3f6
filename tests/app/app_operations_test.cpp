// Operations resolved against the live state, and the tracked-task protocol, on the sample
// application with its real worker.

#include "actions/payload_json.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dbc {
namespace {

// The recursive query has no stopping condition, so it keeps counting until cancelled; the tests
// use it to keep the worker busy while they try a second start or a cancel.
constexpr char const* k_endless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

// Each test builds the sample application on a fresh session and attaches it to a host rooted in a
// temporary folder. SetUp stops the test when no session can be made or the session is not
// connected after attach.
class SampleApp : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        app->attach(host);
        ASSERT_TRUE(app->session.connected);
    }

    // The tests treat the first profile as the active connection and expect operations on the
    // second to be refused as inactive; at() throws if the session holds fewer profiles.
    std::string sample_id() const { return app->session.profiles.at(0).id.to_string(); }
    std::string other_id() const { return app->session.profiles.at(1).id.to_string(); }

    // Wraps an operation in the encoded form that the task runner's start takes.
    actions::EncodedAction op(DbClientOperation const& operation) {
        return encode_operation(operation);
    }

    // Polls every millisecond, for at most 5000 tries, until the worker's cancel slot holds the
    // running query's key, so a cancel sent afterwards reaches an executing query. On timeout it
    // returns quietly and the later assertions fail instead.
    void wait_until_executing() {
        auto const key = app->session.running_query;
        ASSERT_TRUE(key);
        for (int i = 0; i < 5000 && app->session.worker.cancel_slot().current() != *key; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Declaration order matters. Members are built top to bottom, so the folder exists before host
    // takes its path. They are destroyed in reverse, so app goes before the host it attached to
    // and the folder goes last.
    test::TempFolder folder;
    test::TestApp host{folder.path()};
    std::unique_ptr<DbClientApp> app;
};

TEST_F(SampleApp, OperationChecksGiveTheFirstFailingMessage) {
    // Taken once, before any case runs; the ShowResult and ExportCsv cases derive an older
    // generation (current - 1) and a newer one (current + 1) from it, and both must be refused.
    std::uint64_t const current = app->session.result_generation;
    struct Case {
        char const* name;
        DbClientOperation operation;
        char const* message;
    };
    auto const id = sample_id();
    auto const other = other_id();
    // The first case's empty id fails to parse, while the second's parses but matches no profile,
    // so the two get different messages.
    Case const cases[] = {
        {"unparsable id", db_operation::RunQuery{"", "SELECT 1"}, "invalid database connection id"},
        {"unknown connection", db_operation::Connect{"00000000-0000-4000-8000-000000000000"},
         "connection is no longer available"},
        {"query on an inactive connection", db_operation::RunQuery{other, "SELECT 1"},
         "the requested connection is no longer active"},
        {"unknown history entry", db_operation::RunHistory{id, 999},
         "the local history entry is no longer available"},
        {"focus on an inactive connection", db_operation::FocusCatalog{other, std::nullopt},
         "the catalog connection is no longer active"},
        {"focus on a missing schema", db_operation::FocusCatalog{id, "nope"},
         "schema is no longer available in the active catalog"},
        {"browse an inactive connection", db_operation::BrowseTable{other, "main", "tracks"},
         "the table's connection is no longer open"},
        {"browse a missing table", db_operation::BrowseTable{id, "main", "nope"},
         "table is no longer available in the active schema"},
        {"browse a table of another schema", db_operation::BrowseTable{id, "temp", "tracks"},
         "table is no longer available in the active schema"},
        {"show an older result", db_operation::ShowResult{id, current - 1},
         "the query result is no longer current"},
        {"show on an inactive connection", db_operation::ShowResult{other, current},
         "the query result is no longer current"},
        {"export an older result", db_operation::ExportCsv{id, current + 1},
         "the query result is no longer current"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken per case, so each comparison is independent of the cases before it.
        auto const before_status = app->session.status;
        auto r = app->carry_out(c.operation);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
        // A failed resolution changes nothing.
        EXPECT_EQ(app->session.status, before_status);
        // A zero count shows the refused operation queued no work on the worker.
        EXPECT_EQ(app->session.worker.outstanding(), 0u);
    }
}

TEST_F(SampleApp, OperationsCarriedOut) {
    auto const id = sample_id();
    // Focus without schema works while not connected, as long as the connection is active.
    app->session.connected = false;
    // Closing the flap first makes the Open check prove that the focus opened it.
    app->layout.flap.mode = ui::FlapMode::Closed;
    EXPECT_TRUE(app->carry_out(db_operation::FocusCatalog{id, std::nullopt}));
    EXPECT_EQ(app->layout.flap.mode, ui::FlapMode::Open);
    EXPECT_EQ(app->carry_out(db_operation::RunQuery{id, "SELECT 1"}).error(),
              "connect to this database before running SQL");
    // Restored here because every later step runs SQL or browses.
    app->session.connected = true;

    EXPECT_TRUE(app->carry_out(db_operation::FocusCatalog{id, "main"}));
    EXPECT_TRUE(app->tree.expanded_schemas.contains("main"));

    // selected_table changes at once; the rows arrive only after settle_and_apply applies the
    // worker's answer.
    ASSERT_TRUE(app->carry_out(db_operation::BrowseTable{id, "main", "tracks"}));
    EXPECT_EQ(app->session.selected_table, (TableRef{"main", "tracks"}));
    settle_and_apply(app->session);
    ASSERT_TRUE(app->session.table_rows);

    ASSERT_TRUE(app->carry_out(db_operation::RunQuery{id, "UPDATE albums SET rating = rating"}));
    settle_and_apply(app->session);
    // The sample's engine holds the write for confirmation.
    ASSERT_TRUE(app->session.pending_confirmation);
    // Releases the held write; the following settle applies its result, whose generation gen names
    // for the rest of the test.
    confirm_held(app->session);
    settle_and_apply(app->session);
    auto const gen = app->session.result_generation;
    // The generation is current, but an UPDATE returns no rows, so the export is refused for that
    // reason instead.
    EXPECT_EQ(app->carry_out(db_operation::ExportCsv{id, gen}).error(),
              "only row-returning query results can be exported as CSV");

    // Starting on the Data tab makes the switch to Query observable.
    app->session.result_tab = ResultTab::Data;
    ASSERT_TRUE(app->carry_out(db_operation::ShowResult{id, gen}));
    EXPECT_EQ(app->session.result_tab, ResultTab::Query);

    // The history entry of the sample query runs again under a new generation.
    ASSERT_TRUE(app->carry_out(db_operation::RunHistory{id, 1}));
    settle_and_apply(app->session);
    // A replay counts as a new result, so the generation moves from gen to gen + 1.
    EXPECT_EQ(app->session.result_generation, gen + 1);
    // The replay appends a run-log record whose SQL matches the first record.
    EXPECT_EQ(app->session.run_log.records().back().sql, app->session.run_log.records()[0].sql);
    // After the next result, the previous generation can be neither shown nor exported.
    EXPECT_EQ(app->carry_out(db_operation::ShowResult{id, gen}).error(),
              "the query result is no longer current");
    EXPECT_EQ(app->carry_out(db_operation::ExportCsv{id, gen}).error(),
              "the query result is no longer current");
}

TEST_F(SampleApp, RunEditorSqlWithoutActiveProfileFails) {
    // Index 99 is past the profile list, so there is no active profile. run_editor_sql reports the
    // refusal through the status, not through a return value, and queues no work.
    app->session.active_index = 99;
    app->run_editor_sql("SELECT 1");
    EXPECT_EQ(app->session.status, AppStatus::failed("Connect to a database before running SQL"));
    EXPECT_EQ(app->session.worker.outstanding(), 0u);
}

TEST_F(SampleApp, InvocationsReachTheOperationHandlerThroughTheRouter) {
    auto& router = host.invocation_router();
    // The router passes invocations with other names on as not handled by this application.
    EXPECT_EQ(router.invoke({"db_client.action", "{}", {}}).kind,
              actions::InvocationAnswer::Kind::NotHandled);
    // The name matches but the payload names no known operation, so the answer is Failed, not
    // NotHandled.
    auto bad = router.invoke({"db_client.operation", "{\"Nope\":{}}", {}});
    EXPECT_EQ(bad.kind, actions::InvocationAnswer::Kind::Failed);
    // A stale generation yields a Failed answer carrying the same message that carry_out gives.
    auto stale = router.invoke(
        {"db_client.operation", encode_payload(db_operation::ShowResult{sample_id(), 77}), {}});
    EXPECT_EQ(stale, actions::InvocationAnswer::failed("the query result is no longer current"));
    // Starting on Structure makes the switch to Query prove the handled invocation ran.
    app->session.result_tab = ResultTab::Structure;
    auto ok = router.invoke(
        {"db_client.operation",
         encode_payload(db_operation::ShowResult{sample_id(), app->session.result_generation}),
         {}});
    EXPECT_EQ(ok, actions::InvocationAnswer::handled());
    EXPECT_EQ(app->session.result_tab, ResultTab::Query);
    // Gone with the application: the router no longer reaches it.
    app.reset();
    EXPECT_EQ(router.invoke({"db_client.operation", "{}", {}}).kind,
              actions::InvocationAnswer::Kind::NotHandled);
}

TEST_F(SampleApp, SecondTrackedStartIsRefusedEvenAfterTheRunButton) {
    auto* runner = host.task_runner();
    ASSERT_NE(runner, nullptr);
    // The query is started through the editor path, not the task runner, yet the tracked start
    // below is still refused as busy and leaves no live task.
    app->run_editor_sql(k_endless);
    auto refused = runner->start(op(db_operation::RunQuery{sample_id(), "SELECT 1"}),
                                 actions::TaskMode::Tracked);
    EXPECT_EQ(refused.answer, actions::TaskAnswer::error(k_busy_message));
    EXPECT_EQ(runner->live_count(), 0u);
    // Untracked operations skip the busy test.
    auto untracked = runner->start(op(db_operation::FocusCatalog{sample_id(), std::nullopt}),
                                   actions::TaskMode::Untracked);
    EXPECT_EQ(untracked.answer, actions::TaskAnswer::success());
    // Cleanup: the endless query is waited on until it executes, then cancelled and settled, so no
    // running query is left behind when the test ends.
    wait_until_executing();
    ASSERT_TRUE(cancel(app->session));
    settle_and_apply(app->session);
}

TEST_F(SampleApp, TrackedQueryCancelledWhileRunning) {
    auto* runner = host.task_runner();
    auto started = runner->start(op(db_operation::RunQuery{sample_id(), k_endless}),
                                 actions::TaskMode::Tracked);
    // Pending, because the endless query cannot finish on its own.
    ASSERT_EQ(started.answer, actions::TaskAnswer::pending());
    auto second = runner->start(op(db_operation::RunQuery{sample_id(), "SELECT 1"}),
                                actions::TaskMode::Tracked);
    EXPECT_EQ(second.answer, actions::TaskAnswer::error(k_busy_message));
    // A poll for another id is answered pending.
    EXPECT_EQ(app->poll_task(actions::TaskId::random(), true), actions::TaskAnswer::pending());
    wait_until_executing();
    // Polling with true asks for cancellation. The answer is Cancelled with code 0, and the task
    // stops being live immediately, before the worker's answer is applied.
    auto cancelled = runner->poll(started.id, true);
    EXPECT_EQ(cancelled, actions::TaskAnswer::cancelled(started.id, 0,
                                                        "Cancellation requested for this query"));
    EXPECT_FALSE(runner->is_live(started.id));
    settle_and_apply(app->session);
    // After the cancelled result is applied, the status returns to ready.
    EXPECT_EQ(app->session.status, AppStatus::ready());
}

TEST_F(SampleApp, CancelAfterCompletionIsNotActiveAndStaysTracked) {
    auto* runner = host.task_runner();
    auto started = runner->start(op(db_operation::RunQuery{sample_id(), "SELECT 1"}),
                                 actions::TaskMode::Tracked);
    ASSERT_EQ(started.answer.kind, actions::TaskAnswer::Kind::Pending);
    // settle lets the query finish; the loop then waits up to about a second for the cancel slot
    // to clear.
    app->session.worker.settle();
    // The answer waits in the worker's queue; the query is no longer executing.
    for (int i = 0; i < 1000 && app->session.worker.cancel_slot().current(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asking to cancel after completion gives an Error with k_cancel_not_active_code. The task
    // stays live because its answer has not been applied yet.
    auto answer = runner->poll(started.id, true);
    EXPECT_EQ(answer.kind, actions::TaskAnswer::Kind::Error);
    EXPECT_EQ(answer.code, k_cancel_not_active_code);
    EXPECT_EQ(answer.message,
              "The requested query already completed; no newer query was cancelled");
    EXPECT_TRUE(runner->is_live(started.id));
}

TEST_F(SampleApp, CompletionIsJudgedByTheOutstandingCount) {
    auto* runner = host.task_runner();
    auto started =
        runner->start(op(db_operation::Connect{sample_id()}), actions::TaskMode::Tracked);
    ASSERT_EQ(started.answer.kind, actions::TaskAnswer::Kind::Pending);
    EXPECT_EQ(app->pending_operation()->kind_flag, 1);
    // Wait for the connect, then send a browse request after it.
    while (app->session.worker.outstanding() > 0 && !app->session.connected)
        drain_and_apply(app->session);
    // The browse is queued after the connect finished, so the outstanding count rises again. The
    // tracked connect is reported done only when that count reaches zero, which is why table_rows
    // is already set below.
    select_relation(app->session, "main", "tracks");
    auto answer = runner->poll(started.id);
    // Polls without an upper bound, so a task that never ends hangs the test here.
    while (answer.kind == actions::TaskAnswer::Kind::Pending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answer = runner->poll(started.id);
    }
    EXPECT_EQ(answer, actions::TaskAnswer::success(started.id, 1));
    EXPECT_TRUE(app->session.table_rows);
    EXPECT_EQ(app->session.worker.outstanding(), 0u);
}

TEST_F(SampleApp, FailedTaskCarriesTheStatusText) {
    auto* runner = host.task_runner();
    auto started = runner->start(op(db_operation::RunQuery{sample_id(), "SELECT * FROM nope"}),
                                 actions::TaskMode::Tracked);
    ASSERT_EQ(started.answer.kind, actions::TaskAnswer::Kind::Pending);
    auto answer = runner->poll(started.id);
    // Busy-polls without sleeping until the failure is reported.
    while (answer.kind == actions::TaskAnswer::Kind::Pending)
        answer = runner->poll(started.id);
    // A failed query ends as Failure with k_operation_failed_code, and its message is the status
    // text, which names the missing table.
    EXPECT_EQ(answer.kind, actions::TaskAnswer::Kind::Failure);
    EXPECT_EQ(answer.code, k_operation_failed_code);
    EXPECT_EQ(answer.message, app->session.status.text());
    EXPECT_NE(answer.message.find("nope"), std::string::npos);
    // A refused start changes nothing and is not tracked.
    auto bad = runner->start({"db_client.operation", "not json"}, actions::TaskMode::Tracked);
    EXPECT_EQ(bad.answer.kind, actions::TaskAnswer::Kind::Error);
    EXPECT_FALSE(app->pending_operation());
    // Another invocation name is reported as not handled.
    auto other = runner->start({"db_client.action", "{}"}, actions::TaskMode::Tracked);
    EXPECT_EQ(other.answer, actions::TaskAnswer::not_handled());
}

TEST_F(SampleApp, FramePollsTrackedTasksToTheirEnd) {
    auto* runner = host.task_runner();
    auto started = runner->start(op(db_operation::RunQuery{sample_id(), "SELECT 42"}),
                                 actions::TaskMode::Tracked);
    ASSERT_EQ(started.answer.kind, actions::TaskAnswer::Kind::Pending);
    // Each frame lets the application poll its tracked task; the loop gives it at most 5000 frames
    // to end.
    for (int i = 0; i < 5000 && runner->is_live(started.id); ++i) {
        test::frame(*app, host);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The host keeps the last answer a frame delivered, which for a SELECT that succeeds is
    // success with code 0.
    ASSERT_TRUE(host.last_task_answer());
    EXPECT_EQ(*host.last_task_answer(), actions::TaskAnswer::success(started.id, 0));
}

} // namespace
} // namespace dbc
