// Issuing queries and applying their answers: refusals, generations, summaries, the run log
// and answers that are no longer wanted.

#include "session_fixture.hpp"

#include <limits>

namespace dbc {
namespace {

using QuerySession = test::SampleSession;

// With no active profile the query is refused at once: nothing reaches the worker and
// query_generation stays 0, so a refusal does not use up an identity.
TEST(RunQuery, WithoutActiveProfileSendsNothing) {
    DbSession session = test::make_session();
    run_query(session, "SELECT 1");
    EXPECT_EQ(session.status, AppStatus::failed("No live connection"));
    EXPECT_EQ(session.worker.outstanding(), 0u);
    EXPECT_EQ(session.query_generation, 0u);
}

// The cases pin the format. A row result prints its row count, adds "+" when truncated, then the
// elapsed time to one decimal (0.04 gives "0.0", 1.26 gives "1.3"). A result without rows prints
// its affected count instead, and a missing count shows as 0.
TEST(ResultSummary, Formats) {
    auto rows = [](std::size_t n, bool truncated, double ms) {
        QueryResult r;
        r.returns_rows = true;
        for (std::size_t i = 0; i < n; ++i)
            r.rows.push_back(Row{});
        r.truncated = truncated;
        r.elapsed_ms = ms;
        return r;
    };
    // Builds a result whose returns_rows stays unset, so the summary uses the affected count
    // rather than the row count.
    auto affected = [](std::optional<std::uint64_t> n, double ms) {
        QueryResult r;
        r.affected_rows = n;
        r.elapsed_ms = ms;
        return r;
    };
    struct Case {
        char const* name;
        QueryResult result;
        char const* summary;
    };
    Case const cases[] = {
        {"truncated", rows(1000, true, 12.5), "1000 rows+ · 12.5 ms"},
        {"complete", rows(3, false, 0.04), "3 rows · 0.0 ms"},
        {"empty", rows(0, false, 7.0), "0 rows · 7.0 ms"},
        {"affected", affected(12, 1.26), "12 rows affected · 1.3 ms"},
        {"no count", affected(std::nullopt, 3.0), "0 rows affected · 3.0 ms"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result_summary(c.result), c.summary);
    }
}

// One successful run moves both counters to 1: query_generation counts queries issued and
// result_generation counts results applied. The log record's summary is the same text as the
// status.
TEST_F(QuerySession, SuccessfulQueryIsShownAndLogged) {
    run("SELECT 1 AS one");
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(session.query_result->columns, std::vector<std::string>{"one"});
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
    EXPECT_TRUE(session.status.text().starts_with("1 rows · ")) << session.status.text();
    EXPECT_EQ(session.result_generation, 1u);
    EXPECT_EQ(session.query_generation, 1u);
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_TRUE(session.pending_sql.empty());
    ASSERT_EQ(session.run_log.size(), 1u);
    RunRecord const& record = session.run_log.records().front();
    EXPECT_EQ(record.sql, "SELECT 1 AS one");
    EXPECT_EQ(record.summary, session.status.text());
    EXPECT_EQ(record.connection_id, sample_id());
    EXPECT_EQ(record.generation, 1u);
}

// The run log holds 20 records. After 21 runs the record with generation 1 is gone and generation
// 2 is the oldest; find looks records up by connection id and generation.
TEST_F(QuerySession, TwentyFirstQueryEvictsTheFirstRecord) {
    for (int i = 1; i <= 21; ++i)
        run("SELECT " + std::to_string(i));
    EXPECT_EQ(session.result_generation, 21u);
    ASSERT_EQ(session.run_log.size(), 20u);
    EXPECT_EQ(session.run_log.find(sample_id(), 1), nullptr);
    ASSERT_NE(session.run_log.find(sample_id(), 2), nullptr);
    EXPECT_EQ(session.run_log.find(sample_id(), 2)->sql, "SELECT 2");
    EXPECT_EQ(session.run_log.records().back().sql, "SELECT 21");
}

// A failure leaves the earlier result, the log and result_generation as they were. Only
// query_generation advances, because issuing the query used up an identity, so the counters end at
// 2 and 1.
TEST_F(QuerySession, FailedQueryKeepsResultLogAndGeneration) {
    run("SELECT 1");
    run("SELECT * FROM no_such_table");
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Failed);
    EXPECT_NE(session.status.text().find("no_such_table"), std::string::npos);
    EXPECT_EQ(session.result_generation, 1u);
    EXPECT_EQ(session.run_log.size(), 1u);
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(session.query_result->columns, std::vector<std::string>{"1"});
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_EQ(session.query_generation, 2u);
}

TEST_F(QuerySession, StatementWithoutColumnsReplacesTheCatalog) {
    TableRef const selected = session.selected_table.value();
    run("CREATE TABLE notes (body TEXT)");
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
    // SQLite keeps the change count of the previous data-changing statement here.
    EXPECT_NE(session.status.text().find(" rows affected · "), std::string::npos)
        << session.status.text();
    // The pill joins the profile name, the engine, the table count and the status text, each
    // separated by " · ".
    EXPECT_EQ(pill_text(session),
              "Sample · chinook  ·  SQLite  ·  8 tables  ·  " + session.status.text());
    EXPECT_EQ(session.selected_table, selected); // the selection does not change
    // This statement changes rows, so the status now reports the rows this UPDATE matched rather
    // than the count left over from an earlier statement.
    run("UPDATE albums SET rating = rating");
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
    EXPECT_TRUE(session.status.text().starts_with("8 rows affected")) << session.status.text();
}

// Only one query may be in flight. The refused second query leaves the generation at 1 and the
// worker with one outstanding request, and settling then applies the first query's answer.
TEST_F(QuerySession, SecondQueryIsRefusedAndTheFirstStillArrives) {
    run_query(session, "SELECT 'first'");
    run_query(session, "SELECT 'second'");
    EXPECT_EQ(session.status, AppStatus::failed("A query is already running"));
    EXPECT_EQ(session.query_generation, 1u);
    EXPECT_EQ(session.worker.outstanding(), 1u);
    settle_and_apply(session);
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(session.query_result->columns, std::vector<std::string>{"'first'"});
    EXPECT_EQ(session.run_log.records().back().sql, "SELECT 'first'");
}

// At the maximum value run_query refuses rather than wrapping to 0, and it changes no state. One
// below the maximum, it issues the maximum value itself, so the last identity can still be used.
TEST_F(QuerySession, GenerationsNeverWrap) {
    session.query_generation = std::numeric_limits<std::uint64_t>::max();
    run_query(session, "SELECT 1");
    EXPECT_EQ(session.status,
              AppStatus::failed("Query identity space exhausted; restart Database Client"));
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_EQ(session.worker.outstanding(), 0u);
    EXPECT_EQ(session.query_generation, std::numeric_limits<std::uint64_t>::max());

    session.query_generation = std::numeric_limits<std::uint64_t>::max() - 1;
    run_query(session, "SELECT 1");
    EXPECT_EQ(session.running_query->generation, std::numeric_limits<std::uint64_t>::max());
    settle_and_apply(session);
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
}

// The answer belongs to the profile that was active when the query was issued, so it is dropped
// once another profile is active. Only running_query is cleared: the result, the log and the
// "Running…" status set at issue all stay unchanged.
TEST_F(QuerySession, AnswerOfAProfileNoLongerActiveIsDropped) {
    run("SELECT 1");
    session.profiles.push_back(sample_sqlite_profile());
    run_query(session, "SELECT 2");
    session.active_index = 1; // another profile became active meanwhile
    settle_and_apply(session);
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_EQ(session.result_generation, 1u);
    EXPECT_EQ(session.run_log.size(), 1u);
    EXPECT_EQ(session.query_result->columns, std::vector<std::string>{"1"});
    EXPECT_EQ(session.status, AppStatus::working("Running…"));
}

// An answer from the active connection is applied even with the unrelated generation 99.
// result_generation becomes 1 and the log record takes that result generation, not 99.
// running_query stays set until the running query's own answer is applied, which raises
// result_generation to 2.
TEST_F(QuerySession, ResultOfTheActiveProfileIsAcceptedWhateverItsGeneration) {
    run_query(session, "SELECT 1");
    QueryResult result;
    result.returns_rows = true;
    // An answer from before a reconnect, with a generation other than the running one.
    apply_query_finished(session, QueryFinished{result, std::nullopt, sample_id(), 99});
    EXPECT_EQ(session.result_generation, 1u);
    EXPECT_TRUE(session.running_query.has_value()); // only its own answer clears it
    EXPECT_EQ(session.run_log.records().back().generation, 1u);
    settle_and_apply(session);
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_EQ(session.result_generation, 2u);
}

} // namespace
} // namespace dbc
