// A result cut at its first page keeps its statement open on the worker: the next pages come
// from the same statement, in order, until every row is held, and they equal the command line's
// full output on the same data, on each engine. Any other request closes the open statement and
// is served (inside a transaction too, which stays open); a cancelled fetch keeps the rows read
// and leaves the connection serving.

#include "app/export/export_format.hpp"
#include "app/result_pages.hpp"
#include "servers/server_env.hpp"
#include "session_fixture.hpp"
#include "support/query_program_csv.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace dbc {
namespace {

using test::cli_csv;

struct EngineCase {
    char const* name;
    EngineKind engine;
    // Fill `page_t` with 7345 rows of hostile texts, NULLs and reals.
    std::vector<std::string> setup;
    // Gives a little more than a page at once, then looks for more forever without finding any:
    // a fetch of the second page runs until it is cancelled. The servers keep the end of what
    // they send in a buffer until it fills, so the last rows are wide.
    char const* stalls_after_first_page;
    // 6500 rows of values a compact store could mistake: NULL beside the empty text, 4-byte
    // characters, a text over the display cap, binary values, the integer extremes, reals.
    char const* values;
};

std::vector<EngineCase> engine_cases() {
    return {
        {"sqlite",
         EngineKind::Sqlite,
         {"CREATE TABLE page_t (id INTEGER PRIMARY KEY, name TEXT, r REAL)",
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 7345) "
          "INSERT INTO page_t SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE 'n' || x || "
          "' \"q\", ''s'' ' || char(10) || char(9) || '=x' END, x * 0.25 FROM c"},
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
         "SELECT x FROM c WHERE x <= 1001 OR x < 0",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 6500) "
         "SELECT x, CASE x % 4 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN char(128512) || 'é' "
         "ELSE 'n' || x END AS t, CASE WHEN x % 2000 = 1 THEN printf('%.*c', 20000, 'h') END AS "
         "big, zeroblob(x % 50) AS b, CASE x % 3 WHEN 0 THEN 9223372036854775807 WHEN 1 THEN "
         "-9223372036854775808 ELSE -x END AS i, x * -0.37 AS r FROM c"},
        {"postgres",
         EngineKind::Postgres,
         {"DROP TABLE IF EXISTS page_t",
          "CREATE TABLE page_t (id int PRIMARY KEY, name text, r float8)",
          "INSERT INTO page_t SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE 'n' || x || "
          "' \"q\", ''s'' ' || chr(10) || chr(9) || '=x' END, x * 0.25 "
          "FROM generate_series(1, 7345) x"},
         "SELECT x, repeat('p', CASE WHEN x > 990 THEN 20000 ELSE 0 END) AS pad "
         "FROM generate_series(1, 2000) x WHERE x <= 1002 OR pg_sleep(3600) IS NULL",
         "SELECT x, CASE x % 4 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN chr(128512) || 'é' "
         "ELSE 'n' || x END AS t, CASE WHEN x % 2000 = 1 THEN repeat('h', 20000) END AS big, "
         "decode(repeat('ff', x % 50), 'hex') AS b, CASE x % 3 WHEN 0 THEN "
         "9223372036854775807::bigint WHEN 1 THEN (-9223372036854775807 - 1)::bigint ELSE -x END "
         "AS i, x * -0.37::float8 AS r FROM generate_series(1, 6500) x"},
        {"mysql",
         EngineKind::Mysql,
         {"DROP TABLE IF EXISTS page_t",
          "CREATE TABLE page_t (id int PRIMARY KEY, name text, r double)",
          "INSERT INTO page_t SELECT seq, CASE WHEN seq % 7 = 0 THEN NULL ELSE CONCAT('n', seq, "
          "' \"q\", ''s'' ', CHAR(10), CHAR(9), '=x') END, seq * 0.25 FROM seq_1_to_7345"},
         "SELECT seq, REPEAT('p', IF(seq > 990, 20000, 0)) AS pad FROM seq_1_to_2000000000 "
         "WHERE seq <= 1002 OR seq * 1 < 0",
         "SELECT seq, CASE seq % 4 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN "
         "CONCAT(CONVERT(X'F09F9880' USING utf8mb4), 'é') ELSE CONCAT('n', seq) END AS t, "
         "IF(seq % 2000 = 1, REPEAT('h', 20000), NULL) AS big, UNHEX(REPEAT('ff', seq % 50)) AS "
         "b, CASE seq % 3 WHEN 0 THEN 9223372036854775807 WHEN 1 THEN -9223372036854775808 ELSE "
         "-CAST(seq AS SIGNED) END AS i, seq * -0.37e0 AS r FROM seq_1_to_6500"},
    };
}

class ResultPagesServer : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("dbc-pages-" + std::to_string(::getpid()) + "-" + GetParam().name);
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
            run("DROP TABLE IF EXISTS page_t");
        std::filesystem::remove_all(folder);
    }

    bool run(std::string const& sql) {
        run_query(session, sql);
        settle_and_apply(session);
        return session.status.kind() != AppStatus::Kind::Failed;
    }

    // Asks for the next page and applies the answer.
    void load_more() {
        ASSERT_TRUE(load_more_rows(session)) << session.status.text();
        EXPECT_TRUE(session.running_query.has_value());
        settle_and_apply(session);
        EXPECT_FALSE(session.running_query.has_value());
    }

    std::string summary_head() const {
        std::string const& text = session.status.text();
        return text.substr(0, text.find(" · "));
    }

    std::filesystem::path folder;
    DbSession session = test::make_session();
};

TEST_P(ResultPagesServer, EveryRowArrivesInOrderAsTheCommandLinePrintsIt) {
    std::string const sql = "SELECT id, name, r FROM page_t ORDER BY id";
    ASSERT_TRUE(run(sql)) << session.status.text();
    ASSERT_EQ(session.query_result->rows.size(), 1000u);
    EXPECT_EQ(summary_head(), "1000 rows+");
    auto const generation = session.result_generation;

    // The pill's count grows with each page, and loses its "+" once the rows ran out.
    struct Step {
        std::size_t rows;
        char const* summary;
        bool more;
    };
    Step const steps[] = {{6000, "6000 rows+", true}, {7345, "7345 rows", false}};
    for (auto const& step : steps) {
        SCOPED_TRACE(step.summary);
        EXPECT_TRUE(can_load_more(session));
        load_more();
        EXPECT_EQ(session.status.kind(), AppStatus::Kind::Done) << session.status.text();
        EXPECT_EQ(summary_head(), step.summary);
        EXPECT_EQ(session.query_result->rows.size(), step.rows);
        EXPECT_EQ(session.query_result->truncated, step.more);
        EXPECT_EQ(can_load_more(session), step.more);
    }
    // The same result grew: it was not run again as a new one.
    EXPECT_EQ(session.result_generation, generation);
    EXPECT_FALSE(load_more_rows(session));

    std::string const expected = cli_csv(session.profiles.at(0), sql);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(encode_result(*session.query_result, ExportFormat::Csv,
                            InsertTarget{"page_t", GetParam().engine}),
              expected);
}

// A script's results take turns on screen: a result only grows while it is the one shown, and a
// page that arrives after another one was put on screen is never appended to it.
TEST_P(ResultPagesServer, OnlyTheResultOnScreenGrows) {
    ASSERT_TRUE(run("SELECT 1 AS one"));
    auto const small_generation = session.result_generation;
    QueryResult const small = *session.query_result;
    ASSERT_TRUE(run("SELECT id, name, r FROM page_t ORDER BY id"));
    auto const big_generation = session.result_generation;
    QueryResult big = *session.query_result;
    ASSERT_TRUE(can_load_more(session));

    // The first result shown again, as its tab does: nothing can load into it.
    session.query_result = small;
    session.result_generation = small_generation;
    EXPECT_FALSE(can_load_more(session));
    EXPECT_FALSE(load_more_rows(session));

    // Back on the cut result, a page is asked for; the first result is shown before it arrives.
    session.query_result = big;
    session.result_generation = big_generation;
    ASSERT_TRUE(load_more_rows(session));
    session.query_result = small;
    session.result_generation = small_generation;
    settle_and_apply(session);
    EXPECT_EQ(session.query_result->rows.size(), 1u);
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_NE(session.status.kind(), AppStatus::Kind::Working) << session.status.text();
    session.query_result = big;
    session.result_generation = big_generation;
    EXPECT_FALSE(can_load_more(session));
    EXPECT_TRUE(run("SELECT 2 AS two")) << session.status.text();
}

TEST_P(ResultPagesServer, AnotherRequestClosesTheOpenResultAndIsServed) {
    struct Case {
        char const* name;
        bool in_transaction;
    };
    Case const cases[] = {{"outside a transaction", false}, {"inside a transaction", true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.in_transaction) {
            ASSERT_TRUE(run("BEGIN")) << session.status.text();
        }
        ASSERT_TRUE(run("SELECT id, name FROM page_t ORDER BY id")) << session.status.text();
        ASSERT_TRUE(can_load_more(session));
        QueryKey const open = *session.result_paging.open;

        ASSERT_TRUE(run("SELECT count(*) FROM page_t")) << session.status.text();
        EXPECT_EQ(cell_display_text(session.query_result->rows.at(0).at(0)), "7345");
        EXPECT_FALSE(can_load_more(session));
        EXPECT_EQ(session.transaction,
                  c.in_transaction ? TransactionState::Open : TransactionState::None);

        // The closed result is no longer there to continue.
        session.worker.send(MoreRowsRequest{open.connection_id, open.generation, 10});
        auto answers = session.worker.settle();
        ASSERT_EQ(answers.size(), 1u);
        auto const& more = std::get<MoreRows>(answers.at(0));
        EXPECT_EQ(more.error, std::optional<std::string>(result_closed_message));
        EXPECT_TRUE(more.rows.empty());

        if (c.in_transaction) {
            ASSERT_TRUE(run("ROLLBACK")) << session.status.text();
        }
        ASSERT_TRUE(run("SELECT max(id) FROM page_t")) << session.status.text();
        EXPECT_EQ(cell_display_text(session.query_result->rows.at(0).at(0)), "7345");
        EXPECT_EQ(session.transaction, TransactionState::None);
    }
}

TEST_P(ResultPagesServer, CancelStopsAFetchAndKeepsTheRowsRead) {
    ASSERT_TRUE(run(GetParam().stalls_after_first_page)) << session.status.text();
    ASSERT_EQ(session.query_result->rows.size(), 1000u);
    ASSERT_TRUE(load_more_rows(session));
    QueryKey const key = *session.running_query;
    // The fetch runs on the worker: the row after the first page is read, then nothing comes.
    while (session.worker.cancel_slot().current() != key)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(session.status.text(), "Loading more rows… 1,000 rows");
    ASSERT_TRUE(cancel(session));
    settle_and_apply(session);
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Ready) << session.status.text();
    EXPECT_EQ(session.cancellations_done, 1u);
    EXPECT_FALSE(session.running_query.has_value());
    // The rows read before the cancellation stay, in order.
    auto const& rows = session.query_result->rows;
    EXPECT_GT(rows.size(), 1000u);
    EXPECT_EQ(cell_display_text(rows.back().at(0)), std::to_string(rows.size()));
    // Rows may remain, but the statement is gone.
    EXPECT_TRUE(session.query_result->truncated);
    EXPECT_FALSE(can_load_more(session));

    ASSERT_TRUE(run("SELECT count(*) FROM page_t")) << session.status.text();
    EXPECT_EQ(cell_display_text(session.query_result->rows.at(0).at(0)), "7345");
}

TEST_P(ResultPagesServer, LoadingStopsAtTheMemoryBoundAndTheStripSaysSo) {
    session.result_paging.memory_bound = 1;
    ASSERT_TRUE(run("SELECT id, name FROM page_t ORDER BY id")) << session.status.text();
    EXPECT_FALSE(result_limit_note(session).has_value());
    load_more();
    EXPECT_EQ(session.query_result->rows.size(), 6000u);
    EXPECT_EQ(result_limit_note(session),
              std::optional<std::string>("Showing the first 6,000 rows: memory limit"));
    EXPECT_FALSE(can_load_more(session));
    EXPECT_FALSE(load_more_rows(session));
}

// Keeps every row a statement gives, as the engine made it.
struct AllRows final : RowSink {
    void begin(QueryResult const&) override {}
    bool row(Row&& row) override {
        rows.push_back(std::move(row));
        return true;
    }
    std::vector<Row> rows;
};

// The rows held page after page are the values the engine gave for the same statement in one
// pass, cell for cell: kinds, bytes and sizes.
TEST_P(ResultPagesServer, PagedValuesEqualTheEngineRowsCellForCell) {
    std::string const sql = GetParam().values;
    ASSERT_TRUE(run(sql)) << session.status.text();
    while (can_load_more(session))
        load_more();
    ASSERT_EQ(session.status.kind(), AppStatus::Kind::Done) << session.status.text();

    auto direct = connect(session.profiles.at(0));
    ASSERT_TRUE(direct) << direct.error();
    AllRows all;
    ResultLimits limits;
    limits.max_rows = 0;
    limits.sink = &all;
    auto const ran = execute(*direct, sql, limits);
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_EQ(all.rows.size(), 6500u);

    ResultRows const& held = session.query_result->rows;
    ASSERT_EQ(held.size(), all.rows.size());
    std::size_t empty_texts = 0;
    std::size_t nulls = 0;
    for (std::size_t r = 0; r < all.rows.size(); ++r) {
        RowView const row = held[r];
        ASSERT_EQ(row.size(), all.rows[r].size()) << "row " << r;
        for (std::size_t c = 0; c < row.size(); ++c) {
            Cell const want = all.rows[r][c];
            Cell const got = row[c];
            ASSERT_EQ(got.index(), want.index()) << "row " << r << " column " << c;
            if (auto const* real = std::get_if<double>(&want))
                EXPECT_EQ(std::get<double>(got), *real) << "row " << r;
            else
                EXPECT_TRUE(got == want) << "row " << r << " column " << c;
        }
        Cell const text = row[1];
        empty_texts += text == Cell{std::string()} ? 1 : 0;
        nulls += std::holds_alternative<CellNull>(text) ? 1 : 0;
    }
    EXPECT_EQ(empty_texts, 1625u);
    EXPECT_EQ(nulls, 1625u);
    EXPECT_EQ(held[1][1], Cell{std::string("\xF0\x9F\x98\x80\xC3\xA9")});
    EXPECT_TRUE(text_was_cut(std::get<std::string>(held[0][2])));
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultPagesServer, ::testing::ValuesIn(engine_cases()),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace dbc
