// Plans asked of the real engines (the throwaway PostgreSQL and MariaDB servers, a SQLite
// file) through the real worker, and read into the one plan model: the steps each engine
// names, the relations they read, and what an analyzed plan adds.

#include "app/plan/query_plan.hpp"
#include "servers/server_env.hpp"
#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace dbc {
namespace {

// Builds a profile from the server environment by key prefix: with "DBC_TEST_PG_", the host comes
// from "DBC_TEST_PG_HOST", and so on. A missing key throws from at(), and the port text is parsed
// by stoi and narrowed to 16 bits.
ConnectionProfile server_profile(EngineKind engine, std::string const& prefix) {
    auto const env = test::load_server_env().value();
    ConnectionProfile profile = ConnectionProfile::create(engine);
    profile.name = std::string(engine_label(engine)) + " plans";
    profile.host = env.at(prefix + "HOST");
    profile.port = static_cast<std::uint16_t>(std::stoi(env.at(prefix + "PORT")));
    profile.user = env.at(prefix + "USER");
    profile.password = env.at(prefix + "PASSWORD");
    profile.database = env.at(prefix + "DATABASE");
    return profile;
}

// One explain request and what its plan must contain; either list may be empty.
struct PlanCase {
    char const* name;
    char const* statement;
    ExplainMode mode;
    // Every one of these must be some step's kind (a prefix of it is enough).
    std::vector<std::string> kinds;
    // Every one of these must be some step's relation.
    std::vector<std::string> relations;
};

// One session per test; connect must come first, because dialect, explain and check all read the
// active profile.
class Plans : public ::testing::Test {
protected:
    // The password goes into the session's map under the profile's id, and the profile becomes the
    // last and active entry, before connect_active is called; settle_and_apply runs before
    // connected is read.
    void connect(ConnectionProfile profile) {
        session.passwords[profile.id] = profile.password;
        session.profiles.push_back(std::move(profile));
        session.active_index = session.profiles.size() - 1;
        connect_active(session);
        settle_and_apply(session);
        ASSERT_TRUE(session.connected) << session.status.text();
    }

    // The dialect decides how explain_sql words the request, how the answer is parsed and which
    // checks apply in check.
    EngineKind dialect() const { return dialect_of(*session.active_profile()); }

    // For setup statements: any failed status stops the test with the statement and the status
    // text.
    void plain(std::string sql) {
        run_query(session, sql);
        settle_and_apply(session);
        ASSERT_NE(session.status.kind(), AppStatus::Kind::Failed)
            << sql << ": " << session.status.text();
    }

    // The statement is wrapped by explain_sql for the dialect and mode and run like any query; a
    // failed status becomes the error, otherwise the result is read into a plan with the same
    // dialect.
    std::expected<QueryPlan, std::string> explain(std::string_view statement, ExplainMode mode) {
        run_query(session, explain_sql(statement, dialect(), mode));
        settle_and_apply(session);
        if (session.status.kind() == AppStatus::Kind::Failed)
            return std::unexpected(session.status.text());
        return plan_from_result(session.query_result.value(), dialect());
    }

    void check(PlanCase const& c) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(can_explain(c.statement, dialect()));
        auto const plan = explain(c.statement, c.mode);
        ASSERT_TRUE(plan.has_value()) << plan.error();
        ASSERT_FALSE(plan->nodes.empty());
        // The plan as an indented listing, two spaces per depth (a step at depth 2 starts with
        // four spaces), attached to every failure below.
        std::string listing;
        for (auto const& node : plan->nodes)
            listing += std::string(node.depth * 2, ' ') + plan_node_text(node) + "\n";
        SCOPED_TRACE(listing);
        // The steps must read as a preorder tree: the first is the root at depth 0, and each next
        // step goes at most one level deeper. So depths 0,1,2,1 pass and 0,2 fails; climbing back
        // any number of levels is allowed.
        EXPECT_EQ(plan->nodes.front().depth, 0u);
        for (std::size_t i = 1; i < plan->nodes.size(); ++i)
            EXPECT_LE(plan->nodes[i].depth, plan->nodes[i - 1].depth + 1) << "a step skips a level";
        for (auto const& kind : c.kinds)
            EXPECT_TRUE(std::any_of(plan->nodes.begin(), plan->nodes.end(),
                                    [&](PlanNode const& n) { return n.kind.starts_with(kind); }))
                << "no step " << kind;
        for (auto const& relation : c.relations)
            EXPECT_TRUE(std::any_of(plan->nodes.begin(), plan->nodes.end(),
                                    [&](PlanNode const& n) { return n.relation == relation; }))
                << "no step on " << relation;
        // Analyze must mark the plan as analyzed on PostgreSQL and MariaDB only; SQLite answers
        // Analyze with the planner's plan, so analyzed stays false there.
        bool const analyzed = c.mode == ExplainMode::Analyze && dialect() != EngineKind::Sqlite;
        EXPECT_EQ(plan->analyzed, analyzed);
        // An analyzed plan must carry an actual row count on at least one step.
        if (analyzed) {
            EXPECT_TRUE(std::any_of(plan->nodes.begin(), plan->nodes.end(),
                                    [](PlanNode const& n) { return n.actual_rows.has_value(); }));
        }
        // A SQLite plan, or a plan of a single step, need not mark a most expensive step.
        if (dialect() != EngineKind::Sqlite && plan->nodes.size() > 1) {
            EXPECT_TRUE(std::any_of(plan->nodes.begin(), plan->nodes.end(), [](PlanNode const& n) {
                return n.expensive;
            })) << "no step marked as the most expensive";
        }
    }

    DbSession session = test::make_session();
};

TEST_F(Plans, PostgresStepsRelationsAndAnalyze) {
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_PG_PORT");
    connect(server_profile(EngineKind::Postgres, "DBC_TEST_PG_"));
    // CASCADE also drops whatever depends on the tables, such as the foreign key, so reruns start
    // clean.
    plain("DROP TABLE IF EXISTS plan_tracks, plan_albums CASCADE");
    plain("CREATE TABLE plan_albums (id int PRIMARY KEY, title text)");
    plain("CREATE TABLE plan_tracks (id int PRIMARY KEY, album int REFERENCES plan_albums, "
          "name text)");
    plain("INSERT INTO plan_albums SELECT g, 'album ' || g FROM generate_series(1, 200) g");
    // album = 1 + g % 200 spreads the 2000 tracks evenly: g = 7 goes to album 8 and g = 200 to
    // album 1, ten tracks per album.
    plain("INSERT INTO plan_tracks SELECT g, 1 + g % 200, 'track ' || g "
          "FROM generate_series(1, 2000) g");
    // ANALYZE gives the planner statistics on the real table sizes, which the expected steps, such
    // as the Hash Join, depend on.
    plain("ANALYZE plan_albums");
    plain("ANALYZE plan_tracks");

    PlanCase const cases[] = {
        {"scan with a filter",
         "SELECT * FROM plan_tracks WHERE name LIKE 'track 1%'",
         ExplainMode::Plan,
         {"Seq Scan"},
         {"plan_tracks"}},
        {"join",
         "SELECT a.title, t.name FROM plan_albums a JOIN plan_tracks t ON t.album = a.id",
         ExplainMode::Plan,
         {"Hash Join"},
         {"plan_albums", "plan_tracks"}},
        {"index lookup, run",
         "SELECT * FROM plan_tracks WHERE id = 7",
         ExplainMode::Analyze,
         {"Index Scan"},
         {"plan_tracks"}},
        {"aggregate over a join, run",
         "WITH c AS (SELECT album, count(*) n FROM plan_tracks GROUP BY album) "
         "SELECT a.title, c.n FROM plan_albums a JOIN c ON c.album = a.id ORDER BY c.n DESC",
         ExplainMode::Analyze,
         {"Sort", "HashAggregate"},
         {"plan_albums", "plan_tracks"}},
        {"update, planned only",
         "UPDATE plan_albums SET title = 'x' WHERE id = 3",
         ExplainMode::Plan,
         {"Update"},
         {"plan_albums"}},
    };
    for (auto const& c : cases)
        check(c);
    // Planning alone changed nothing.
    plain("SELECT title FROM plan_albums WHERE id = 3");
    // Plan mode never ran the UPDATE, so album 3 keeps its inserted title.
    EXPECT_EQ(cell_display_text(session.query_result->rows.at(0).at(0)), "album 3");
}

TEST_F(Plans, MariadbStepsRelationsAndAnalyze) {
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
    connect(server_profile(EngineKind::Mysql, "DBC_TEST_MYSQL_"));
    plain("DROP TABLE IF EXISTS plan_tracks, plan_albums");
    plain("CREATE TABLE plan_albums (id int PRIMARY KEY, title varchar(40))");
    plain("CREATE TABLE plan_tracks (id int PRIMARY KEY, album int, name varchar(40), "
          "KEY (album))");
    // seq_1_to_200 and seq_1_to_2000 are MariaDB Sequence engine tables, with one row per number
    // in the range.
    plain("INSERT INTO plan_albums SELECT seq, concat('album ', seq) FROM seq_1_to_200");
    plain("INSERT INTO plan_tracks SELECT seq, 1 + seq % 200, concat('track ', seq) "
          "FROM seq_1_to_2000");

    // Every MariaDB plan here must have a query block step, and in the join the relations are the
    // aliases "a" and "t".
    PlanCase const cases[] = {
        {"scan with a filter",
         "SELECT * FROM plan_tracks WHERE name LIKE 'track 1%'",
         ExplainMode::Plan,
         {"Query block", "Table access (ALL)"},
         {"plan_tracks"}},
        {"join",
         "SELECT a.title, t.name FROM plan_albums a JOIN plan_tracks t ON t.album = a.id",
         ExplainMode::Plan,
         {"Query block", "Table access"},
         {"a", "t"}},
        {"sorted, run",
         "SELECT album, count(*) FROM plan_tracks GROUP BY album ORDER BY 2 DESC",
         ExplainMode::Analyze,
         {"Query block", "Filesort", "Table access"},
         {"plan_tracks"}},
        {"delete, planned only",
         "DELETE FROM plan_albums WHERE id = 3",
         ExplainMode::Plan,
         {"Query block", "Table access"},
         {"plan_albums"}},
    };
    for (auto const& c : cases)
        check(c);
    // Plan mode never ran the DELETE, so the row with id 3 is still there.
    plain("SELECT count(*) FROM plan_albums WHERE id = 3");
    EXPECT_EQ(cell_display_text(session.query_result->rows.at(0).at(0)), "1");
}

TEST_F(Plans, SqliteQueryPlanRows) {
    // A folder named by the process id keeps concurrent runs apart; any leftover database file is
    // removed so the CREATE TABLE statements succeed.
    auto const folder =
        std::filesystem::temp_directory_path() / ("dbc-plans-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.name = "plans";
    profile.file_path = (folder / "plans.db").string();
    std::filesystem::remove(profile.file_path);
    connect(profile);
    plain("CREATE TABLE plan_albums (id INTEGER PRIMARY KEY, title TEXT)");
    plain("CREATE TABLE plan_tracks (id INTEGER PRIMARY KEY, album INT, name TEXT)");
    plain("CREATE INDEX plan_tracks_album ON plan_tracks(album)");

    // The tables stay empty, so the steps come from the schema and the index alone; the join's
    // relations are again the aliases.
    PlanCase const cases[] = {
        {"scan",
         "SELECT * FROM plan_tracks WHERE name LIKE 'a%'",
         ExplainMode::Plan,
         {"SCAN"},
         {"plan_tracks"}},
        {"join through an index",
         "SELECT a.title, t.name FROM plan_albums a JOIN plan_tracks t ON t.album = a.id",
         ExplainMode::Plan,
         {"SCAN", "SEARCH"},
         {"a", "t"}},
        {"subquery and sort",
         "SELECT title FROM plan_albums WHERE id IN (SELECT album FROM plan_tracks) "
         "ORDER BY title",
         ExplainMode::Plan,
         {"USE TEMP B-TREE"},
         {}},
        // SQLite has no analyze: the planner's plan again.
        {"analyze asked",
         "SELECT * FROM plan_albums WHERE id = 1",
         ExplainMode::Analyze,
         {"SEARCH"},
         {"plan_albums"}},
    };
    for (auto const& c : cases)
        check(c);
    std::filesystem::remove_all(folder);
}

// What cannot be explained is never sent: other statements, comments alone, a keyword that
// only appears inside a literal or a comment.
TEST(CanExplain, OnlyStatementsWithAPlan) {
    struct Case {
        char const* name;
        char const* sql;
        EngineKind dialect;
        bool expect;
    };
    // The cases require the planned keyword to lead the statement after any comments. REPLACE
    // counts only for MariaDB, and an opening parenthesis, EXPLAIN itself, a keyword inside a
    // literal or comment, and empty input are all refused.
    Case const cases[] = {
        {"select after a comment", "/* why */ -- and\n select 1", EngineKind::Postgres, true},
        {"with", "WITH x AS (SELECT 1) SELECT * FROM x", EngineKind::Sqlite, true},
        {"delete", "delete from t", EngineKind::Mysql, true},
        {"replace on MariaDB", "REPLACE INTO t VALUES (1)", EngineKind::Mysql, true},
        {"replace is a function elsewhere", "REPLACE INTO t VALUES (1)", EngineKind::Sqlite, false},
        {"create", "CREATE TABLE t (a int)", EngineKind::Postgres, false},
        {"explain itself", "EXPLAIN SELECT 1", EngineKind::Postgres, false},
        {"keyword in a string", "'SELECT 1'", EngineKind::Postgres, false},
        {"keyword in a comment", "-- SELECT\nDROP TABLE t", EngineKind::Mysql, false},
        {"keyword in MariaDB's hash comment", "# SELECT\nDROP TABLE t", EngineKind::Mysql, false},
        {"empty", "", EngineKind::Sqlite, false},
        {"parenthesised select", "(SELECT 1)", EngineKind::Postgres, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(can_explain(c.sql, c.dialect), c.expect);
    }
}

// Answers that are not plans are refused with a text, never read as an empty plan.
TEST(PlanParsing, BrokenAnswersAreRefused) {
    // Each parser must return an error for input that is not a plan: invalid or truncated JSON,
    // JSON without the expected shape, an empty array, or a SQLite result with only the columns
    // id, parent and detail.
    EXPECT_FALSE(parse_postgres_plan("not json").has_value());
    EXPECT_FALSE(parse_postgres_plan("[{\"Nothing\": 1}]").has_value());
    EXPECT_FALSE(parse_postgres_plan("[]").has_value());
    EXPECT_FALSE(parse_mariadb_plan("{\"query_block\": 3}").has_value());
    EXPECT_FALSE(parse_mariadb_plan("{").has_value());
    QueryResult three_columns;
    three_columns.columns = {"id", "parent", "detail"};
    EXPECT_FALSE(parse_sqlite_plan(three_columns).has_value());
}

} // namespace
} // namespace dbc
