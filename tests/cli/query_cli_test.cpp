// db-client-query as a user runs it: output formats and exit statuses.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// status stays -1 when the program did not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps the argument in single quotes and turns each embedded quote into '\'' (close, escaped
// quote, reopen); for example, it's becomes 'it'\''s'.
std::string shell_quote(std::string const& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string slurp(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "{x}","r{x}" and its line feed: one CSV row of k_long_result.
std::string fmt_row(std::size_t x) {
    return "\"" + std::to_string(x) + "\",\"r" + std::to_string(x) + "\"\n";
}

// The table line of row x of k_long_result, from the number's right edge.
std::string fmt_table_row(std::size_t x) {
    return std::to_string(x) + " | r" + std::to_string(x) + "\n";
}

// Each test runs in its own mkdtemp directory, removed in TearDown with errors ignored.
class QueryCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "dbc-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Every argument is shell-quoted, stdin is /dev/null, and both outputs go to files. setsid
    // runs the program in a new session without a controlling terminal. A signal death becomes
    // status -1.
    Outcome query(std::vector<std::string> const& args) {
        std::string command = shell_quote(DBC_QUERY_PROGRAM);
        for (auto const& arg : args)
            command += " " + shell_quote(arg);
        command += " </dev/null >" + shell_quote(dir / "out") + " 2>" + shell_quote(dir / "err");
        // No terminal and no password variable: the password is empty.
        command = "env -u DB_CLIENT_PASSWORD setsid " + command;
        int const raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = slurp(dir / "out");
        outcome.err = slurp(dir / "err");
        return outcome;
    }

    std::filesystem::path dir;
};

TEST_F(QueryCli, TableFormatForPeople) {
    Outcome o =
        query({"--sample", "-c", "SELECT name, genre_id FROM genres ORDER BY genre_id LIMIT 2"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Everything from the last '(' on is the row summary, which is checked apart from the table
    // lines.
    EXPECT_EQ(o.out.substr(0, o.out.rfind('(')), "name | genre_id\n"
                                                 "-----+---------\n"
                                                 "Rock |        1\n"
                                                 "Jazz |        2\n");
    EXPECT_TRUE(o.out.find("(2 rows, ") != std::string::npos) << o.out;

    Outcome sample = query({"--sample", "--sample-sql"});
    EXPECT_EQ(sample.status, 0) << sample.err;
    EXPECT_TRUE(sample.out.starts_with("album ")) << sample.out;
    EXPECT_TRUE(sample.out.find("(8 rows, ") != std::string::npos) << sample.out;
}

// The expectation fixes the CSV rules: every non-null value is quoted, NULL is an empty unquoted
// field, a leading = gets an apostrophe, quotes are doubled, and bytes show as a count.
TEST_F(QueryCli, CsvFormatIsTheExportFormat) {
    Outcome o = query({"--sample", "--format", "csv", "-c",
                       "SELECT '=1+1' AS f, 'a\"b' AS q, NULL AS n, -5 AS neg, 2.5 AS r, "
                       "x'00ff' AS b, '' AS e, '-5' AS t, 1e-10 AS tiny"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\"f\",\"q\",\"n\",\"neg\",\"r\",\"b\",\"e\",\"t\",\"tiny\"\n"
                     "\"'=1+1\",\"a\"\"b\",,\"-5\",\"2.5\",\"«2 bytes»\",\"\",\"-5\",\"1e-10\"\n");
}

// Each JSON cell is an object keyed by its type, with a blob given as its byte count.
TEST_F(QueryCli, JsonFormatOfAResult) {
    Outcome o = query({"--sample", "--format=json", "-c",
                       "SELECT 1 AS i, 2.5 AS r, 'x' AS t, NULL AS n, x'0102' AS b"});
    EXPECT_EQ(o.status, 0) << o.err;
    auto json = nlohmann::json::parse(o.out);
    EXPECT_EQ(json["columns"], nlohmann::json({"i", "r", "t", "n", "b"}));
    EXPECT_EQ(json["rows"],
              nlohmann::json::parse(
                  R"([[{"integer":1},{"real":2.5},{"text":"x"},{"null":true},{"bytes":2}]])"));
    EXPECT_EQ(json["returns_rows"], true);
    EXPECT_EQ(json["truncated"], false);
    EXPECT_TRUE(json["affected_rows"].is_null());
    EXPECT_TRUE(json["elapsed_ms"].is_number());

    // 1001 rows go in, and the default limit keeps 1000 and marks the result truncated.
    Outcome limited = query({"--sample", "--format", "json", "-c",
                             "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s "
                             "LIMIT 1001) SELECT x FROM s"});
    EXPECT_EQ(limited.status, 0) << limited.err;
    auto truncated = nlohmann::json::parse(limited.out);
    EXPECT_EQ(truncated["rows"].size(), 1000u);
    EXPECT_EQ(truncated["truncated"], true);

    // A statement that returns no rows reports the affected count and empty columns.
    Outcome change = query({"--sample", "--format", "json", "-c", "DELETE FROM invoices"});
    EXPECT_EQ(change.status, 0) << change.err;
    auto changed = nlohmann::json::parse(change.out);
    EXPECT_EQ(changed["affected_rows"], 7);
    EXPECT_EQ(changed["returns_rows"], false);
    EXPECT_EQ(changed["columns"], nlohmann::json::array());
}

// 2500 rows, x = 1 … 2500.
constexpr char const* k_long_result = "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                      "FROM s LIMIT 2500) SELECT x, 'r' || x AS t FROM s";

// Counts line feeds; CSV output is one header line plus one line per row.
std::size_t line_count(std::string const& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// CSV exits with 3 only when rows were cut. Asking for exactly 2500 rows keeps all of them, so it
// exits with 0.
TEST_F(QueryCli, MaxRowsCutsVisiblyInEveryFormat) {
    struct Case {
        char const* name;
        std::vector<std::string> args;
        int status;
        // Data rows in the output.
        std::size_t rows;
        // In stdout for the table and JSON, in stderr for CSV.
        char const* note;
    };
    Case const cases[] = {
        {"table default", {"--format", "table"}, 0, 1000, "Stopped after 1000 rows"},
        {"table chosen", {"--max-rows", "7"}, 0, 7, "Stopped after 7 rows"},
        {"table every row", {"--max-rows", "0"}, 0, 2500, nullptr},
        {"csv default", {"--format", "csv"}, 3, 1000, "stopped after 1000 rows"},
        {"csv chosen", {"--format", "csv", "--max-rows=10"}, 3, 10, "stopped after 10 rows"},
        {"csv every row", {"--format", "csv", "--max-rows", "0"}, 0, 2500, nullptr},
        {"csv exactly all", {"--format", "csv", "--max-rows", "2500"}, 0, 2500, nullptr},
        {"json default", {"--format", "json"}, 0, 1000, "\"truncated\":true"},
        {"json every row", {"--format", "json", "--max-rows", "0"}, 0, 2500, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--sample", "-c", k_long_result};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = query(args);
        EXPECT_EQ(o.status, c.status) << o.err;
        // The format is detected only from the first two extra arguments, so every CSV and JSON
        // case puts --format first; any other case is checked as a table.
        bool const csv = c.args[0] == "--format" && c.args[1] == "csv";
        bool const json = c.args[0] == "--format" && c.args[1] == "json";
        if (json) {
            auto const parsed = nlohmann::json::parse(o.out);
            EXPECT_EQ(parsed["rows"].size(), c.rows);
            EXPECT_EQ(parsed["truncated"], c.note != nullptr);
            // Rows come in order 1…N, so the last row's text is r followed by the expected row
            // count.
            EXPECT_EQ(parsed["rows"].back()[1]["text"], "r" + std::to_string(c.rows));
        } else if (csv) {
            EXPECT_EQ(line_count(o.out), c.rows + 1);
            EXPECT_TRUE(o.out.ends_with(fmt_row(c.rows))) << o.out.substr(o.out.size() - 40);
        } else {
            // Row N must appear and row N+1 must not, which shows the cut falls exactly at N.
            EXPECT_NE(o.out.find(fmt_table_row(c.rows)), std::string::npos);
            EXPECT_EQ(o.out.find(fmt_table_row(c.rows + 1)), std::string::npos);
        }
        std::string const& noted = csv ? o.err : o.out;
        // "topped after" matches both the table's "Stopped" and CSV's "stopped".
        if (c.note)
            EXPECT_NE(noted.find(c.note), std::string::npos) << noted.substr(0, 300);
        else
            EXPECT_EQ(noted.find("topped after"), std::string::npos);
    }

    // Every row streamed is the whole result, byte for byte.
    std::string expected = "\"x\",\"t\"\n";
    // The expected output is the header plus all 2500 rows, with no cut note.
    for (int x = 1; x <= 2500; ++x)
        expected += fmt_row(static_cast<std::size_t>(x));
    EXPECT_EQ(query({"--sample", "-c", k_long_result, "--format", "csv", "--max-rows", "0"}).out,
              expected);
}

TEST_F(QueryCli, CutValuesAreNamedInEveryFormat) {
    // hex of a 10000-byte zero blob is 20000 characters, more than 16384, so that column alone is
    // cut.
    std::string const sql = "SELECT 1 AS n, substr(hex(zeroblob(10000)), 1) AS big, 'short' AS s";
    Outcome table = query({"--sample", "-c", sql});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("1 value cut to 16384 bytes: row 1, column big\n"), std::string::npos)
        << table.out.substr(table.out.size() - 200);

    Outcome json = query({"--sample", "-c", sql, "--format", "json"});
    auto const parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["rows"][0][1]["truncated"], true);
    // The cut text is 16384 bytes followed by the marker.
    EXPECT_EQ(parsed["rows"][0][1]["text"].get<std::string>().size(),
              16384u + std::string("… [truncated]").size());
    EXPECT_FALSE(parsed["rows"][0][2].contains("truncated"));
    EXPECT_EQ(parsed["truncated"], false);

    Outcome csv = query({"--sample", "-c", sql, "--format", "csv"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_NE(csv.err.find("1 values cut to 16384 bytes: row 1, column big"), std::string::npos)
        << csv.err;
}

// The sample has one schema, main, with seven relations. The first is a view with a null row
// count, and tracks is the seventh.
TEST_F(QueryCli, JsonFormatOfTheCatalog) {
    Outcome o = query({"--sample", "--catalog", "--format", "json"});
    EXPECT_EQ(o.status, 0) << o.err;
    auto json = nlohmann::json::parse(o.out);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["name"], "main");
    auto const& tables = json[0]["tables"];
    ASSERT_EQ(tables.size(), 7u);
    EXPECT_EQ(tables[0]["name"], "track_catalog");
    EXPECT_EQ(tables[0]["kind"], "View");
    EXPECT_TRUE(tables[0]["row_count"].is_null());
    auto const& tracks = tables[6];
    EXPECT_EQ(tracks["name"], "tracks");
    EXPECT_EQ(tracks["kind"], "Table");
    EXPECT_EQ(tracks["row_count"], 15);
    auto const unit_price = nlohmann::json::parse(
        R"j({"name":"unit_price","data_type":"NUMERIC(10,2)","not_null":true,"default":"0.99",)j"
        R"j("primary_key":false,"type_class":"Decimal"})j");
    EXPECT_EQ(tracks["columns"][5], unit_price);
    EXPECT_TRUE(tracks["columns"][7]["default"].is_null());
    EXPECT_EQ(tracks["foreign_keys"].size(), 2u);
    EXPECT_EQ(tracks["foreign_keys"][0].size(), 3u);
    EXPECT_TRUE(tracks["foreign_keys"][0].contains("referenced_column"));
    EXPECT_EQ(tracks["indexes"].size(), 2u);
    EXPECT_TRUE(tracks["indexes"][0]["unique"].is_boolean());
}

// The first run creates the file's table, and the second reads it back as catalog CSV; a missing
// default is an empty unquoted field.
TEST_F(QueryCli, SqliteFileAndCatalogCsv) {
    std::string const path = (dir / "file.db").string();
    EXPECT_EQ(query({"--sqlite", path, "-c", "CREATE TABLE t (x INTEGER NOT NULL)"}).status, 0);
    Outcome o = query({"--sqlite", path, "--catalog", "--format", "csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\"schema\",\"table\",\"kind\",\"row_count\",\"column\",\"data_type\","
                     "\"class\",\"not_null\",\"default\",\"primary_key\",\"references\"\n"
                     "\"main\",\"t\",\"Table\",\"0\",\"x\",\"INTEGER\",\"#\",\"yes\",,"
                     "\"no\",\"\"\n");
}

// Database errors exit with 1, put only the message on stderr, and leave stdout empty.
TEST_F(QueryCli, DatabaseErrorsExitWithOne) {
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::string err;
    };
    Case const cases[] = {
        {"unknown table", {"--sample", "-c", "SELECT * FROM nope"}, "no such table: nope\n"},
        {"two statements",
         {"--sample", "-c", "SELECT 1; SELECT 2"},
         "Multiple statements provided\n"},
        {"empty file path", {"--sqlite", "", "--catalog"}, "SQLite connection has no file path\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = query(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
}

// Every malformed command line exits with 2 and prints usage on stderr.
TEST_F(QueryCli, BadUsageExitsWithTwo) {
    std::vector<std::vector<std::string>> const cases = {
        {},
        {"--sample"},
        {"-c", "SELECT 1"},
        {"--sample", "--sqlite", "x.db", "-c", "SELECT 1"},
        {"--sample", "-c", "SELECT 1", "--catalog"},
        {"--sample", "-c", "SELECT 1", "--format", "xml"},
        {"--sample", "-c"},
        {"--sample", "--host", "h", "--catalog"},
        {"--postgres", "--port", "70000", "--catalog"},
        {"--postgres", "--password", "secret", "--catalog"},
        {"--sample", "--catalog=yes"},
        {"--sample", "-c", "SELECT 1", "--max-rows", "-1"},
        {"--sample", "-c", "SELECT 1", "--max-rows", "ten"},
        {"--sample", "-c", "SELECT 1", "--max-rows="},
    };
    for (auto const& args : cases) {
        std::string joined;
        for (auto const& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        Outcome o = query(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(o.err.find("Usage: db-client-query") != std::string::npos) << o.err;
        // Even a password given with --password must not be echoed into the error output.
        EXPECT_EQ(o.err.find("secret"), std::string::npos);
        EXPECT_EQ(o.out, "");
    }
}

} // namespace
