// Exporting a result cut at the first page: its statement runs again on the worker and every
// row streams to the file, whose bytes equal the command line's full CSV on the same data, on
// each engine. A cancelled export leaves no file and the connection serves the next request;
// a statement that changes data is not run again (the rows held are written).

#include "app/export/export_run.hpp"
#include "app/export/export_sink.hpp"
#include "servers/server_env.hpp"
#include "session_fixture.hpp"
#include "support/query_program_csv.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace dbc {
namespace {

std::string read_file(std::filesystem::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using test::cli_csv;

struct EngineCase {
    char const* name;
    EngineKind engine;
    // Statements that fill `exp_t` with 2500 rows of hostile texts, NULLs and reals.
    std::vector<std::string> setup;
    // A statement with far more rows than a page (a cut first page, then a long export). The
    // PostgreSQL one ends: its first page reads the rest of a statement the engine may not
    // cancel.
    char const* endless;
    // A statement that changes data and returns more than a page of rows; none where the
    // engine has no such statement.
    char const* writes;
};

std::vector<EngineCase> engine_cases() {
    return {
        {"sqlite",
         EngineKind::Sqlite,
         {"CREATE TABLE exp_t (id INTEGER PRIMARY KEY, name TEXT, r REAL)",
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2500) "
          "INSERT INTO exp_t SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE 'n' || x || "
          "' \"q\", ''s'' ' || char(10) || '=x' END, x * 0.25 FROM c"},
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
         "UPDATE exp_t SET r = r + 1 RETURNING id"},
        {"postgres",
         EngineKind::Postgres,
         {"DROP TABLE IF EXISTS exp_t",
          "CREATE TABLE exp_t (id int PRIMARY KEY, name text, r float8)",
          "INSERT INTO exp_t SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE 'n' || x || "
          "' \"q\", ''s'' ' || chr(10) || '=x' END, x * 0.25 FROM generate_series(1, 2500) x"},
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) "
         "SELECT x FROM c",
         "UPDATE exp_t SET r = r + 1 RETURNING id"},
        {"mysql",
         EngineKind::Mysql,
         {"DROP TABLE IF EXISTS exp_t",
          "CREATE TABLE exp_t (id int PRIMARY KEY, name text, r double)",
          "INSERT INTO exp_t SELECT seq, CASE WHEN seq % 7 = 0 THEN NULL ELSE CONCAT('n', seq, "
          "' \"q\", ''s'' ', CHAR(10), '=x') END, seq * 0.25 FROM seq_1_to_2500"},
         "SELECT seq FROM seq_1_to_2000000000",
         nullptr},
    };
}

class ExportServer : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("dbc-export-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ConnectionProfile profile = ConnectionProfile::create(GetParam().engine);
        profile.name = GetParam().name;
        if (GetParam().engine == EngineKind::Sqlite) {
            profile.file_path = (folder / "data.db").string();
        } else {
            if (test::skip_server_tests())
                GTEST_SKIP() << "DBC_SKIP_SERVER_TESTS=1";
            auto const env = test::load_server_env();
            ASSERT_TRUE(env) << "the test servers are not running (scripts/test-servers)";
            std::string const prefix =
                GetParam().engine == EngineKind::Postgres ? "DBC_TEST_PG_" : "DBC_TEST_MYSQL_";
            profile.host = env->at(prefix + "HOST");
            profile.port = static_cast<std::uint16_t>(std::stoi(env->at(prefix + "PORT")));
            profile.user = env->at(prefix + "USER");
            profile.password = env->at(prefix + "PASSWORD");
            profile.database = env->at(prefix + "DATABASE");
        }
        session.passwords[profile.id] = profile.password;
        session.profiles.push_back(profile);
        session.active_index = 0;
        connect_active(session);
        settle_and_apply(session);
        ASSERT_TRUE(session.connected) << session.status.text();
        for (auto const& sql : GetParam().setup)
            ASSERT_TRUE(run(sql)) << sql << ": " << session.status.text();
    }

    void TearDown() override {
        if (GetParam().engine != EngineKind::Sqlite && session.connected)
            run("DROP TABLE IF EXISTS exp_t");
        std::filesystem::remove_all(folder);
    }

    bool run(std::string const& sql) {
        run_query(session, sql);
        settle_and_apply(session);
        return session.status.kind() != AppStatus::Kind::Failed;
    }

    void start(std::filesystem::path const& path) {
        ASSERT_TRUE(session.query_result);
        start_export_run(session, ExportPlan{path, *session.query_result, export_source(session)},
                         nullptr);
    }

    // The files in the folder besides the database: no staged leftovers.
    std::vector<std::string> stray_files() const {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            auto const name = entry.path().filename().string();
            if (!name.starts_with("data.db"))
                names.push_back(name);
        }
        return names;
    }

    std::filesystem::path folder;
    DbSession session = test::make_session();
};

TEST_P(ExportServer, ACutResultIsExportedWholeWithTheCommandLinesBytes) {
    std::string const sql = "SELECT id, name, r FROM exp_t ORDER BY id";
    ASSERT_TRUE(run(sql)) << session.status.text();
    ASSERT_TRUE(session.query_result->truncated);
    ASSERT_EQ(session.query_result->rows.size(), 1000u);
    auto const results = session.result_generation;

    auto const path = folder / "all.csv";
    start(path);
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Working) << session.status.text();
    EXPECT_TRUE(session.status.text().starts_with("Exporting… ")) << session.status.text();
    settle_and_apply(session);
    EXPECT_EQ(session.status.text(), "Exported 2500 rows to " + path.string());
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done);
    // The result on screen and the log are the query's, not the export's.
    EXPECT_EQ(session.result_generation, results);
    EXPECT_EQ(session.query_result->rows.size(), 1000u);

    std::string const expected = cli_csv(session.profiles.at(0), sql);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_file(path), expected);

    // The other formats hold every row too.
    auto const json = folder / "all.json";
    start(json);
    settle_and_apply(session);
    EXPECT_EQ(session.status.text(), "Exported 2500 rows to " + json.string());
    std::string const body = read_file(json);
    EXPECT_TRUE(body.starts_with("[\n{\"id\":1,\"name\":\"n1 \\\"q\\\", 's' \\n=x\",\"r\":0.25}"))
        << body.substr(0, 80);
    EXPECT_TRUE(body.ends_with("{\"id\":2500,\"name\":\"n2500 \\\"q\\\", 's' \\n=x\",\"r\":625.0}"
                               "\n]\n"))
        << body.substr(body.size() - 80);
    EXPECT_EQ(stray_files(), (std::vector<std::string>{"all.csv", "all.json"}));
}

TEST_P(ExportServer, ACancelledExportLeavesNoFileAndTheConnectionServesOn) {
    ASSERT_TRUE(run(GetParam().endless)) << session.status.text();
    ASSERT_TRUE(session.query_result->truncated);
    auto const path = folder / "endless.csv";
    start(path);
    ASSERT_TRUE(session.export_run);
    auto const sink = session.export_run->sink;
    // Until rows are on their way to the file.
    // Until rows are on their way to the file; the bound only keeps a broken export from
    // hanging the test, it measures nothing.
    for (int i = 0; i < 12'000 && sink->rows_written() < 2 * ExportSink::k_progress_rows; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(sink->rows_written(), 2 * ExportSink::k_progress_rows) << session.status.text();
    show_export_progress(session);
    EXPECT_TRUE(session.status.text().starts_with("Exporting… ")) << session.status.text();
    ASSERT_TRUE(cancel(session));
    settle_and_apply(session);
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Ready) << session.status.text();
    EXPECT_FALSE(session.export_run);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(stray_files(), std::vector<std::string>{});

    ASSERT_TRUE(run("SELECT count(*) FROM exp_t")) << session.status.text();
    EXPECT_EQ(cell_display_text(session.query_result->rows.at(0).at(0)), "2500");
}

TEST_P(ExportServer, AStatementThatWritesIsNotRunAgain) {
    if (!GetParam().writes)
        GTEST_SKIP() << "no statement of this engine writes and returns rows";
    ASSERT_TRUE(run(GetParam().writes)) << session.status.text();
    ASSERT_TRUE(session.query_result->truncated);
    auto const path = folder / "held.csv";
    start(path);
    settle_and_apply(session);
    EXPECT_EQ(session.status.text(), "Exported the 1000 rows held to " + path.string() +
                                         ": the statement changes data, so it was not run again");
    EXPECT_EQ(std::ranges::count(read_file(path), '\n'), 1001);
    // Run once (r + 1), not twice.
    ASSERT_TRUE(run("SELECT sum(r) FROM exp_t")) << session.status.text();
    EXPECT_EQ(cell_display_text(session.query_result->rows.at(0).at(0)), "784062.5");
}

TEST_P(ExportServer, AnExistingFileIsRefusedBeforeTheStatementRuns) {
    ASSERT_TRUE(run("SELECT id FROM exp_t ORDER BY id")) << session.status.text();
    auto const path = folder / "taken.csv";
    std::ofstream(path) << "keep";
    start(path);
    EXPECT_FALSE(session.running_query);
    EXPECT_EQ(session.status.text(),
              "CSV export failed: " + std::system_category().message(EEXIST));
    EXPECT_EQ(read_file(path), "keep");
}

INSTANTIATE_TEST_SUITE_P(Engines, ExportServer, ::testing::ValuesIn(engine_cases()),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace dbc
