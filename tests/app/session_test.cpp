// The session record's shared operations: the pill text, select_relation and request rows,
// and the connect answers that the rest builds on.

#include "session_fixture.hpp"

namespace dbc {
namespace {

// Only name and kind are set; the columns stay empty, which is enough for pill counts.
TableInfo relation(std::string name, TableKind kind = TableKind::Table) {
    TableInfo info;
    info.name = std::move(name);
    info.kind = kind;
    return info;
}

SchemaInfo schema(std::string name, std::vector<TableInfo> tables) {
    SchemaInfo info;
    info.name = std::move(name);
    info.tables = std::move(tables);
    return info;
}

// A fresh session has no profiles, so no profile is active.
TEST(PillText, WithoutActiveProfile) {
    DbSession session = test::make_session();
    EXPECT_EQ(pill_text(session), "No connection  ·  ready");
    // An index past the list means no active profile, too.
    session.profiles.push_back(sample_sqlite_profile());
    // With one profile, index 1 is out of range.
    session.active_index = 1;
    EXPECT_EQ(pill_text(session), "No connection  ·  ready");
}

TEST(PillText, WordsFollowTheStatus) {
    DbSession session = test::make_session();
    session.profiles.push_back(sample_network_profiles()[0]);
    // Two schemas holding a table, a view and a table make 2 + 1 = 3, so views count and schemas
    // are summed into "3 tables".
    session.catalog = {schema("public", {relation("a"), relation("b", TableKind::View)}),
                       schema("audit", {relation("log")})};
    struct Case {
        AppStatus status;
        char const* pill;
    };
    // Working shows "working…" whatever its text, failed shows "error" instead of the message, and
    // done shows its own summary.
    Case const cases[] = {
        {AppStatus::ready(), "Analytics · prod  ·  PostgreSQL  ·  3 tables  ·  ready"},
        {AppStatus::working("Running…"),
         "Analytics · prod  ·  PostgreSQL  ·  3 tables  ·  working…"},
        {AppStatus::done("3 rows · 1.0 ms"),
         "Analytics · prod  ·  PostgreSQL  ·  3 tables  ·  3 rows · 1.0 ms"},
        {AppStatus::failed("boom"), "Analytics · prod  ·  PostgreSQL  ·  3 tables  ·  error"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pill);
        session.status = c.status;
        EXPECT_EQ(pill_text(session), c.pill);
    }
}

TEST(StatusLine, FailureSaysWhetherThePreviousResultRemains) {
    // The second argument says whether an earlier result is still shown; only then does a failure
    // get the longer wording.
    EXPECT_EQ(status_line_text(AppStatus::ready(), false), "Ready");
    EXPECT_EQ(status_line_text(AppStatus::failed("no such table: x"), false), "✕ no such table: x");
    EXPECT_EQ(status_line_text(AppStatus::failed("no such table: x"), true),
              "✕ Query failed — previous result remains visible: no such table: x");
}

using SampleSessionTest = test::SampleSession;

// Connecting selects the catalog's first table but requests no rows, so nothing is left
// outstanding with the worker.
TEST_F(SampleSessionTest, SampleConnectsSilentlyAndSelectsTheFirstTable) {
    EXPECT_EQ(session.status, AppStatus::ready());
    EXPECT_TRUE(session.profiles[0].connected);
    ASSERT_TRUE(session.selected_table.has_value());
    EXPECT_EQ(session.selected_table->schema, session.catalog.at(0).name);
    // No rows until they are requested.
    EXPECT_FALSE(session.table_rows.has_value());
    EXPECT_EQ(session.worker.outstanding(), 0u);
    EXPECT_EQ(pill_text(session), "Sample · chinook  ·  SQLite  ·  7 tables  ·  ready");
}

TEST_F(SampleSessionTest, SelectingARelationAlwaysBrowsesFromTheFirstRow) {
    select_relation(session, "main", "albums");
    select_relation(session, "main", "albums");
    // Each selection sends its own request, even for the same relation.
    EXPECT_EQ(session.worker.outstanding(), 2u);
    EXPECT_EQ(session.page_offset, 0u);
    settle_and_apply(session);
    // Both answers echo the selected relation and offset, so both are accepted and the generation
    // rises twice.
    EXPECT_EQ(session.rows_generation, 2u);
    ASSERT_TRUE(session.table_rows.has_value());
    EXPECT_EQ(session.table_rows->rows.size(), 8u);
    EXPECT_EQ(session.result_tab, ResultTab::Query); // the tab is not changed
    EXPECT_TRUE(session.run_log.empty());            // browsing is not logged
}

TEST_F(SampleSessionTest, RowsForAnotherRelationAreDropped) {
    // The albums request is still answered, but the selection has moved on to genres.
    select_relation(session, "main", "albums");
    select_relation(session, "main", "genres");
    settle_and_apply(session);
    // Only the genres answer matches, so one answer was accepted.
    EXPECT_EQ(session.rows_generation, 1u);
    ASSERT_TRUE(session.table_rows.has_value());
    std::vector<std::string> genre_columns;
    // The expected columns come from the catalog entry for genres, so the accepted rows must be
    // that relation's.
    for (auto const& table : session.catalog.at(0).tables)
        if (table.name == "genres")
            for (auto const& column : table.columns)
                genre_columns.push_back(column.name);
    EXPECT_EQ(session.table_rows->columns, genre_columns);
}

// apply_table_rows must match connection id, schema, table and offset against the selection;
// changing any one of the four drops the rows.
TEST_F(SampleSessionTest, RowsAreAcceptedOnlyOnAnExactEcho) {
    // Set directly, without a request, so only the hand-made rows below are applied.
    session.selected_table = TableRef{"main", "albums"};
    struct Case {
        char const* name;
        bool other_connection;
        char const* schema;
        char const* table;
        std::uint64_t offset;
        bool accepted;
    };
    Case const cases[] = {
        {"exact echo", false, "main", "albums", 0, true},
        {"other connection", true, "main", "albums", 0, false},
        {"other schema", false, "temp", "albums", 0, false},
        {"other table", false, "main", "artists", 0, false},
        {"other offset", false, "main", "albums", 100, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t const before = session.rows_generation;
        QueryResult rows;
        rows.returns_rows = true;
        apply_table_rows(session,
                         TableRows{rows, c.schema, c.table,
                                   c.other_connection ? Uuid::random() : sample_id(), c.offset});
        // An accepted answer raises the generation by one; a dropped one leaves it as it was.
        EXPECT_EQ(session.rows_generation, before + (c.accepted ? 1 : 0));
    }
}

TEST_F(SampleSessionTest, BrowseErrorNeverLeavesAnotherRelationsRows) {
    select_relation(session, "main", "albums");
    settle_and_apply(session);
    ASSERT_TRUE(session.table_rows.has_value());
    // The error answer echoes the new name, so it is applied in place of the albums rows.
    select_relation(session, "main", "no_such_table");
    settle_and_apply(session);
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Failed);
    // The albums' rows must not show under the new name: the error takes their place.
    EXPECT_FALSE(session.table_rows.has_value());
    ASSERT_TRUE(session.table_error.has_value());
    EXPECT_TRUE(session.table_error->starts_with("no such table: main.no_such_table"))
        << *session.table_error;
    // The failed answer does not count, so the generation still reflects only the albums rows.
    EXPECT_EQ(session.rows_generation, 1u);
}

TEST(Connections, AnswerForAnotherProfileIsDropped) {
    DbSession session = test::make_session();
    session.profiles.push_back(sample_sqlite_profile());
    session.profiles.push_back(sample_sqlite_profile());
    session.active_index = 0;
    // Connecting profile 0 and then profile 1 leaves two connect answers in flight; the status
    // already names the later attempt.
    connect_active(session);
    session.active_index = 1;
    connect_active(session);
    EXPECT_EQ(session.status, AppStatus::working("Connecting to Sample · chinook…"));
    // The answers, without the later steps of the catalog listings they start.
    std::vector<WorkerResponse> answers;
    // answers_request keeps the connect answers and drops the catalog steps they start, so exactly
    // two remain.
    for (auto& response : session.worker.settle())
        if (answers_request(response))
            answers.push_back(std::move(response));
    ASSERT_EQ(answers.size(), 2u);
    apply_response(session, std::move(answers[0]));
    // The first answer is for a profile that is no longer active, so it does not mark the session
    // connected.
    EXPECT_FALSE(session.connected);
    apply_response(session, std::move(answers[1]));
    EXPECT_TRUE(session.connected);
}

TEST(Connections, FailedConnectEmptiesTheCatalog) {
    DbSession session = test::make_session();
    ConnectionProfile broken = ConnectionProfile::create(EngineKind::Sqlite);
    broken.name = "Broken";
    // The directory does not exist, so opening the file fails.
    broken.file_path = "/nonexistent-directory/db.sqlite";
    session.profiles.push_back(broken);
    // A stale catalog from before must not survive a failed connect.
    session.catalog = {schema("main", {relation("stale")})};
    connect_active(session);
    settle_and_apply(session);
    EXPECT_FALSE(session.connected);
    EXPECT_TRUE(session.catalog.empty());
    EXPECT_FALSE(session.selected_table.has_value());
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Failed);
    EXPECT_FALSE(session.status.text().empty());
}

} // namespace
} // namespace dbc
