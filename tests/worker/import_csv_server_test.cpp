// Importing CSV files into tables of each engine against its server: quoted line breaks, a byte
// order mark, a header in another order mapped by name, hostile names and values, and every
// failure (a bad value on line 5000, a ragged line, an empty file, a cancel, a new table whose
// import fails) leaving the database exactly as it was.

#include "engines/connection.hpp"
#include "engines/sql_text.hpp"
#include "pg_server.hpp"
#include "servers/server_env.hpp"
#include "worker/csv_sniff.hpp"
#include "worker/import_csv.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace dbc {
namespace {

// Each test runs once per engine and starts with a fresh imp_items table (id, name, total, note)
// on its own connection.
class ImportCsv : public ::testing::TestWithParam<EngineKind> {
protected:
    void SetUp() override {
        EngineKind const kind = GetParam();
        m_profile = ConnectionProfile::create(kind);
        // The CSV path carries the process id and the engine's number, so runs for different
        // engines or processes do not write the same file.
        m_csv = std::filesystem::temp_directory_path() /
                fmt::format("dbc_import_{}_{}.csv", ::getpid(), static_cast<int>(kind));
        if (kind == EngineKind::Sqlite) {
            // A leftover SQLite file with the same process id is removed first, so the database
            // starts empty.
            m_file = std::filesystem::temp_directory_path() /
                     fmt::format("dbc_import_{}.sqlite", ::getpid());
            std::filesystem::remove(m_file);
            m_profile.file_path = m_file.string();
            m_schema = "main";
        } else if (kind == EngineKind::Postgres) {
            DBC_REQUIRE_PG_SERVER(server);
            // m_pg_db keeps a scratch database for the test's lifetime, and the profile is then
            // taken from the server for that database, replacing the one created above.
            m_pg_db.emplace(server, "import");
            m_profile = server.profile(m_pg_db->name());
            m_schema = "public";
        } else {
            // MariaDB settings come from DBC_TEST_MYSQL_* variables, and its schema is the
            // configured database itself.
            DBC_REQUIRE_SERVER_ENV(host, "DBC_TEST_MYSQL_HOST");
            DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
            DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_MYSQL_USER");
            DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_MYSQL_PASSWORD");
            DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_MYSQL_DATABASE");
            m_profile.host = host;
            m_profile.port = static_cast<std::uint16_t>(std::stoi(port));
            m_profile.user = user;
            m_profile.password = password;
            m_profile.database = database;
            m_schema = database;
        }
        auto opened = connect(m_profile);
        ASSERT_TRUE(opened) << opened.error();
        m_connection.emplace(std::move(*opened));
        // Dropping before creating keeps tables left by an earlier run from making CREATE TABLE
        // fail.
        drop_tables();
        // SQLite converts only in STRICT tables; elsewhere the column's type refuses bad text.
        std::string const big = kind == EngineKind::Sqlite ? "INTEGER" : "BIGINT";
        std::string const text = kind == EngineKind::Sqlite ? "TEXT" : "VARCHAR(200)";
        // {0} is the integer type, {1} is the text type and {2} is the engine's table suffix. The
        // 'none' default is what rows() shows for a file that does not name note.
        run(fmt::format("CREATE TABLE imp_items (id {0} PRIMARY KEY, name {1} NOT NULL, "
                        "total {0}, note {1} DEFAULT 'none'){2}",
                        big, text,
                        kind == EngineKind::Sqlite  ? " STRICT"
                        : kind == EngineKind::Mysql ? " DEFAULT CHARSET=utf8mb4"
                                                    : ""));
    }

    void drop_tables() {
        QuoteStyle const style = quote_style_for(GetParam());
        // These three names cover every table the tests create, the hostile one included, each
        // quoted in the engine's own style.
        for (char const* name : {"imp_items", "imp_new", "we\"ird `table'"})
            run(fmt::format("DROP TABLE IF EXISTS {}", quote_identifier(name, style)));
    }

    void TearDown() override {
        // Only MariaDB needs its tables dropped here, because it reuses one configured database;
        // the connection must still be open for that, which is why it is reset afterwards.
        if (m_connection && GetParam() == EngineKind::Mysql)
            drop_tables();
        m_connection.reset();
        // The SQLite file is removed only after the connection is closed.
        if (!m_file.empty())
            std::filesystem::remove(m_file);
        std::filesystem::remove(m_csv);
    }

    // A failing statement records a non-fatal failure and returns an empty result, so a test keeps
    // going and rows() on a failed SELECT just sees no rows.
    QueryResult run(std::string const& sql) {
        auto result = execute(*m_connection, sql);
        if (!result) {
            ADD_FAILURE() << sql << ": " << result.error();
            return {};
        }
        return std::move(*result);
    }

    void write_csv(std::string const& text) {
        // Binary mode writes CRLF and byte order mark bytes exactly as given.
        std::ofstream out(m_csv, std::ios::binary);
        out << text;
    }

    // The rows as "a|b|c", in the order of the first column.
    std::vector<std::string> rows(std::string const& table, std::string const& columns) {
        std::vector<std::string> out;
        for (auto const& row :
             run(fmt::format("SELECT {} FROM {} ORDER BY 1", columns,
                             quote_identifier(table, quote_style_for(GetParam()))))
                 .rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i)
                line += (i ? "|" : "") + cell_display_text(row[i]);
            out.push_back(line);
        }
        return out;
    }

    // A plan into imp_items with the file's header mapped by name.
    CsvImportPlan plan_for(std::vector<std::string> file_columns, CsvFormat format = {}) {
        CsvImportPlan plan;
        plan.path = m_csv;
        plan.format = format;
        plan.schema = m_schema;
        plan.table = "imp_items";
        std::vector<std::string> const table = {"id", "name", "total", "note"};
        // Columns are matched by name against imp_items, ignoring case ("Total" and "ID" map in
        // the first test); a table column absent from the file is left to its default.
        plan.columns = csv_columns_by_name(file_columns, table);
        plan.file_columns = std::move(file_columns);
        return plan;
    }

    std::expected<std::uint64_t, CsvImportFailure> import(CsvImportPlan const& plan) {
        // A fresh progress object has no cancel request, unlike the one CancelRollsBack builds
        // itself.
        CsvImportProgress progress;
        return import_csv(*m_connection, plan, progress);
    }

    bool table_exists(std::string const& name) {
        // Only the fixture's schema is searched, so a same-named table elsewhere does not count.
        auto listed = list_relations(*m_connection);
        EXPECT_TRUE(listed) << listed.error();
        for (auto const& schema : *listed)
            if (schema.name == m_schema)
                for (auto const& table : schema.tables)
                    if (table.name == name)
                        return true;
        return false;
    }

    ConnectionProfile m_profile;
    std::optional<test::ScratchDatabase> m_pg_db;
    std::optional<DbConnection> m_connection;
    std::filesystem::path m_file;
    std::filesystem::path m_csv;
    std::string m_schema;
};

TEST_P(ImportCsv, HeaderOutOfOrderWithBomQuotedLineBreaksAndDefaults) {
    // The header names the columns in another order and in another case; note is not in the
    // file and gets its default; a quoted value holds a line break, a delimiter and quotes.
    write_csv("\xEF\xBB\xBF"
              "Total,name,ID\r\n"
              "10,\"two\nlines, \"\"quoted\"\"\",1\r\n"
              ",\"'); DROP TABLE imp_items; --\",2\r\n"
              "-9223372036854775808,\"😀 café\",3\r\n"
              "7,\"\",4\r\n");
    // Three mappings prove that the differently cased header names still matched.
    auto plan = plan_for({"Total", "name", "ID"});
    ASSERT_EQ(plan.columns.size(), 3u);
    auto imported = import(plan);
    ASSERT_TRUE(imported) << imported.error().error;
    // Four rows are imported; the header line is not counted.
    EXPECT_EQ(*imported, 4u);
    // The empty unquoted total becomes NULL, the quoted empty name stays empty text and passes NOT
    // NULL, the SQL-shaped name is stored verbatim, and the int64 minimum survives.
    EXPECT_EQ(rows("imp_items", "id, name, total, note"),
              (std::vector<std::string>{"1|two\nlines, \"quoted\"|10|none",
                                        "2|'); DROP TABLE imp_items; --|NULL|none",
                                        "3|😀 café|-9223372036854775808|none", "4||7|none"}));
}

TEST_P(ImportCsv, FailuresRollBackEverythingAndNameTheLine) {
    // This row exists before every case, so each failed import must leave exactly this row behind.
    run("INSERT INTO imp_items (id, name, total) VALUES (999999, 'kept', 1)");
    std::string big = "id,name,total\n";
    for (int line = 2; line <= 6000; ++line)
        big += line == 5000 ? fmt::format("{},n{},abc\n", line, line)
                            : fmt::format("{},n{},{}\n", line, line, line * 2);
    std::string duplicate = "id,name,total\n";
    for (int line = 2; line <= 1500; ++line)
        duplicate += fmt::format("{},n,1\n", line == 1400 ? 2 : line);
    struct Case {
        char const* name;
        std::string text;
        // The error's beginning.
        std::string error;
        // No line is expected when the file holds no data rows at all.
        std::optional<std::uint64_t> line;
    };
    Case const cases[] = {
        {"bad value on line 5000", big, "Line 5000, column total: ", 5000},
        {"NOT NULL on line 3", "id,name,total\n1,a,1\n2,,2\n", "Line 3, column name: ", 3},
        {"duplicate key found across batches", duplicate, "Line 1400", 1400},
        {"ragged line", "id,name,total\n1,a,1\n2,b\n",
         "Line 3: 2 values where the file has 3 columns; a line must hold one value for each "
         "column",
         3},
        {"quote never closed", "id,name,total\n1,\"a,1\n",
         "Line 2, column name: a quoted value is never closed (a quote is missing)", 2},
        {"empty file", "", k_import_empty_file, std::nullopt},
        {"header only", "id,name,total\n", k_import_empty_file, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_csv(c.text);
        auto imported = import(plan_for({"id", "name", "total"}));
        ASSERT_FALSE(imported);
        // Only the beginning is compared, because the engine's own message may follow it.
        EXPECT_EQ(imported.error().error.substr(0, c.error.size()), c.error)
            << imported.error().error;
        EXPECT_EQ(imported.error().line, c.line);
        EXPECT_FALSE(imported.error().cancelled);
        EXPECT_EQ(rows("imp_items", "id, name"), (std::vector<std::string>{"999999|kept"}));
        // No transaction may stay open, so the next case starts from the same state.
        EXPECT_EQ(transaction_state(*m_connection), TransactionState::None);
    }
}

TEST_P(ImportCsv, CancelRollsBack) {
    std::string text = "id,name,total\n";
    for (int line = 2; line <= 3000; ++line)
        text += fmt::format("{},n,1\n", line);
    write_csv(text);
    CsvImportProgress progress;
    // Cancel is already set when the import starts; the import must still answer as cancelled and
    // leave the table empty.
    progress.cancel = true;
    auto imported = import_csv(*m_connection, plan_for({"id", "name", "total"}), progress);
    ASSERT_FALSE(imported);
    EXPECT_TRUE(imported.error().cancelled);
    EXPECT_EQ(imported.error().error, k_import_cancelled);
    EXPECT_TRUE(rows("imp_items", "id").empty());
}

TEST_P(ImportCsv, CreatesATableWithGuessedTypesAndHostileNames) {
    EngineKind const kind = GetParam();
    write_csv("n;we\"ird `col';price;day;flag\n"
              "1;x;2.5;2024-01-31;true\n"
              "2;\"a;b\";-1;2024-02-29;FALSE\n");
    CsvFormat const format =
        sniff_csv_format("n;we\"ird `col';price;day;flag\n1;x;2.5;2024-01-31;true\n");
    ASSERT_EQ(format.delimiter, ';');
    ASSERT_TRUE(format.header);
    std::vector<std::string> const columns = {"n", "we\"ird `col'", "price", "day", "flag"};
    std::vector<GuessedType> const guessed = {GuessedType::Integer, GuessedType::Text,
                                              GuessedType::Real, GuessedType::Date,
                                              GuessedType::Boolean};
    std::vector<std::string> types;
    for (auto type : guessed)
        types.push_back(column_type_sql(type, kind));
    CsvImportPlan plan;
    plan.path = m_csv;
    plan.format = format;
    plan.schema = m_schema;
    plan.table = "we\"ird `table'";
    plan.file_columns = columns;
    // The file's columns are mapped to themselves because the new table takes the file's names.
    plan.columns = csv_columns_by_name(columns, columns);
    // With create_sql set, the import creates the table before loading rows into it.
    plan.create_sql = create_table_sql(kind, m_schema, plan.table, columns, types);
    auto imported = import(plan);
    ASSERT_TRUE(imported) << imported.error().error;
    EXPECT_EQ(*imported, 2u);
    QuoteStyle const style = quote_style_for(kind);
    // Postgres booleans are turned into yes/no text and its dates are cast to text, so each engine
    // yields comparable strings.
    std::string const flag =
        kind == EngineKind::Postgres ? "CASE WHEN flag THEN 'yes' ELSE 'no' END" : "flag";
    std::vector<std::string> const expected = {
        fmt::format("1|x|2.5|2024-01-31|{}", kind == EngineKind::Postgres ? "yes" : "true"),
        fmt::format("2|a;b|-1.0|2024-02-29|{}", kind == EngineKind::Postgres ? "no" : "FALSE")};
    auto got = rows(plan.table,
                    fmt::format("n, {}, price, {}, {}", quote_identifier("we\"ird `col'", style),
                                kind == EngineKind::Postgres ? "day::text" : "day", flag));
    if (kind == EngineKind::Mysql)
        // MariaDB answers a DOUBLE -1 as "-1".
        for (auto& row : got)
            if (auto at = row.find("|-1|"); at != std::string::npos)
                row.replace(at, 4, "|-1.0|");
    EXPECT_EQ(got, expected);

    // A new table whose import fails is gone again (on MariaDB the CREATE TABLE committed by
    // itself, so the import drops it).
    run(fmt::format("DROP TABLE {}", quote_identifier(plan.table, style)));
    write_csv(
        "n;we\"ird `col';price;day;flag\n1;x;2.5;2024-01-31;true\n2;x;oops;2024-01-31;true\n");
    auto failed = import(plan);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().line, 3u);
    // The table created by the failed import must be gone, not just empty.
    EXPECT_FALSE(table_exists(plan.table));
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportCsv,
                         ::testing::Values(EngineKind::Sqlite, EngineKind::Postgres,
                                           EngineKind::Mysql),
                         [](auto const& info) {
                             // These names label each engine's instantiation in test output.
                             return std::string(info.param == EngineKind::Sqlite     ? "Sqlite"
                                                : info.param == EngineKind::Postgres ? "Postgres"
                                                                                     : "MariaDb");
                         });

} // namespace
} // namespace dbc
