// db-client-query as a user runs it: output formats and exit statuses.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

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

std::string slurp(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

TEST_F(QueryCli, CsvFormatIsTheExportFormat) {
    Outcome o = query({"--sample", "--format", "csv", "-c",
                       "SELECT '=1+1' AS f, 'a\"b' AS q, NULL AS n, -5 AS neg, 2.5 AS r, "
                       "x'00ff' AS b"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\"f\",\"q\",\"n\",\"neg\",\"r\",\"b\"\n"
                     "\"'=1+1\",\"a\"\"b\",\"NULL\",\"'-5\",\"2.5\",\"«2 bytes»\"\n");
}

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

    Outcome limited = query({"--sample", "--format", "json", "-c",
                             "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s "
                             "LIMIT 1001) SELECT x FROM s"});
    EXPECT_EQ(limited.status, 0) << limited.err;
    auto truncated = nlohmann::json::parse(limited.out);
    EXPECT_EQ(truncated["rows"].size(), 1000u);
    EXPECT_EQ(truncated["truncated"], true);

    Outcome change = query({"--sample", "--format", "json", "-c", "DELETE FROM invoices"});
    EXPECT_EQ(change.status, 0) << change.err;
    auto changed = nlohmann::json::parse(change.out);
    EXPECT_EQ(changed["affected_rows"], 7);
    EXPECT_EQ(changed["returns_rows"], false);
    EXPECT_EQ(changed["columns"], nlohmann::json::array());
}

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

TEST_F(QueryCli, SqliteFileAndCatalogCsv) {
    std::string const path = (dir / "file.db").string();
    EXPECT_EQ(query({"--sqlite", path, "-c", "CREATE TABLE t (x INTEGER NOT NULL)"}).status, 0);
    Outcome o = query({"--sqlite", path, "--catalog", "--format", "csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\"schema\",\"table\",\"kind\",\"row_count\",\"column\",\"data_type\","
                     "\"class\",\"not_null\",\"default\",\"primary_key\",\"references\"\n"
                     "\"main\",\"t\",\"Table\",\"0\",\"x\",\"INTEGER\",\"#\",\"yes\",\"NULL\","
                     "\"no\",\"\"\n");
}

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
    };
    for (auto const& args : cases) {
        std::string joined;
        for (auto const& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        Outcome o = query(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(o.err.find("Usage: db-client-query") != std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("secret"), std::string::npos);
        EXPECT_EQ(o.out, "");
    }
}

} // namespace
