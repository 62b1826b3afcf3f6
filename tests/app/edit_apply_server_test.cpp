// Staged grid changes applied on each engine against its server: the statements the stage
// plans run in one transaction, every value bound; a row changed by another connection between
// the page and the apply rolls everything back and names the row; a failing statement in the
// middle leaves the table as it was; views and keyless tables refuse with their reason.

#include "app/edit/edit_plan.hpp"
#include "app/edit/edit_stage.hpp"
#include "app/edit/edit_target.hpp"
#include "engines/connection.hpp"
#include "pg_server.hpp"
#include "servers/server_env.hpp"
#include "worker/apply_edits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dbc {
namespace {

// Each test runs once per engine against a fresh set of tables; the helpers below keep the latest
// catalog and first page in the fixture, so stages are always built from, and keyed by, what the
// last target() call read.
class EditApply : public ::testing::TestWithParam<EngineKind> {
protected:
    // SQLite works on a file named after the process id, PostgreSQL on the scratch database held
    // in m_pg_db, and MySQL on the database named by the DBC_TEST_MYSQL_* variables that the
    // macros read.
    void SetUp() override {
        EngineKind const kind = GetParam();
        m_profile = ConnectionProfile::create(kind);
        if (kind == EngineKind::Sqlite) {
            m_file = std::filesystem::temp_directory_path() /
                     fmt::format("dbc_edit_{}.sqlite", ::getpid());
            // A file left by an earlier run with the same process id is dropped, so the connection
            // starts on an empty file.
            std::filesystem::remove(m_file);
            m_profile.file_path = m_file.string();
            // m_schema is the schema the catalog lists these tables under: "main" on SQLite,
            // "public" on PostgreSQL, the configured database on MySQL; info() and target() look
            // tables up by it.
            m_schema = "main";
        } else if (kind == EngineKind::Postgres) {
            DBC_REQUIRE_PG_SERVER(server);
            m_pg_db.emplace(server, "edit");
            m_profile = server.profile(m_pg_db->name());
            m_schema = "public";
        } else {
            DBC_REQUIRE_SERVER_ENV(host, "DBC_TEST_MYSQL_HOST");
            DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_MYSQL_PORT");
            DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_MYSQL_USER");
            DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_MYSQL_PASSWORD");
            DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_MYSQL_DATABASE");
            m_profile.host = host;
            // The port arrives as text, e.g. "3306", and is parsed into the profile's 16-bit
            // field.
            m_profile.port = static_cast<std::uint16_t>(std::stoi(port));
            m_profile.user = user;
            m_profile.password = password;
            m_profile.database = database;
            m_schema = database;
        }
        auto opened = connect(m_profile);
        ASSERT_TRUE(opened) << opened.error();
        m_connection.emplace(std::move(*opened));
        // The view is dropped first because it depends on edit_items; the name alone picks DROP
        // VIEW or DROP TABLE.
        for (char const* name : {"edit_v", "edit_items", "edit_loose", "edit_unique"})
            run(fmt::format("DROP {} IF EXISTS {}",
                            name == std::string("edit_v") ? "VIEW" : "TABLE", name));
        // qty must hold the full 64-bit range that HostileValuesArriveAsTyped writes; SQLite's
        // INTEGER already does, the others need BIGINT.
        std::string const big = kind == EngineKind::Sqlite ? "INTEGER" : "BIGINT";
        run("CREATE TABLE edit_items (id INTEGER PRIMARY KEY, name VARCHAR(200) NOT NULL, "
            "qty " +
            big + ", note VARCHAR(200))" +
            // Four-byte characters need utf8mb4 whatever the server's default.
            (kind == EngineKind::Mysql ? " DEFAULT CHARSET=utf8mb4" : ""));
        // Four rows; row 4 exists to be deleted and row 2 starts with a NULL note.
        run("INSERT INTO edit_items (id, name, qty, note) VALUES (1, 'one', 10, 'a'), "
            "(2, 'two', 20, NULL), (3, 'three', 30, 'c'), (4, 'four', 7, 'd')");
        run("CREATE VIEW edit_v AS SELECT id, name FROM edit_items");
        // edit_loose has no key of any kind, to check the refusal and SQLite's rowid fallback.
        run("CREATE TABLE edit_loose (n INTEGER, label VARCHAR(20))");
        run("INSERT INTO edit_loose (n, label) VALUES (1, 'a'), (2, 'b')");
        // edit_unique has no primary key, only a UNIQUE constraint over a NOT NULL column.
        run("CREATE TABLE edit_unique (code VARCHAR(10) NOT NULL, label VARCHAR(20), "
            "UNIQUE (code))");
    }

    void TearDown() override {
        // Only the MySQL tables outlive the test in a shared database, so only they are dropped
        // here.
        if (m_connection && GetParam() == EngineKind::Mysql)
            for (char const* sql :
                 {"DROP VIEW IF EXISTS edit_v", "DROP TABLE IF EXISTS edit_items",
                  "DROP TABLE IF EXISTS edit_loose", "DROP TABLE IF EXISTS edit_unique"})
                run(sql);
        // The connection is closed before the SQLite file is removed.
        m_connection.reset();
        if (!m_file.empty())
            std::filesystem::remove(m_file);
    }

    // A failing statement records a non-fatal failure and yields an empty result, so the test goes
    // on and later checks see no rows.
    QueryResult run(std::string const& sql) {
        auto result = execute(*m_connection, sql);
        if (!result) {
            ADD_FAILURE() << sql << ": " << result.error();
            return {};
        }
        return std::move(*result);
    }

    // The rows as text, "id|name|qty|note" per row in key order.
    std::vector<std::string> items() {
        std::vector<std::string> out;
        for (auto const& row : run("SELECT id, name, qty, note FROM edit_items ORDER BY id").rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i)
                line += (i ? "|" : "") + cell_display_text(row[i]);
            out.push_back(line);
        }
        return out;
    }

    // The catalog is reread on each call so tables created mid-test, such as edit_odd, are found;
    // the returned pointer points into m_catalog and stays valid only until the next call.
    TableInfo const* info(std::string const& name) {
        auto listed = list_catalog(*m_connection);
        EXPECT_TRUE(listed) << listed.error();
        if (!listed)
            return nullptr;
        m_catalog = std::move(*listed);
        for (auto const& schema : m_catalog)
            if (schema.name == m_schema)
                for (auto const& table : schema.tables)
                    if (table.name == name)
                        return &table;
        ADD_FAILURE() << name << " is not listed";
        return nullptr;
    }

    // A stage for `table` with the columns of its first page, and that page.
    std::expected<EditTarget, std::string> target(std::string const& table) {
        BrowseSpec spec;
        spec.schema = m_schema;
        spec.table = table;
        auto const* table_info = info(table);
        if (table_info == nullptr)
            return std::unexpected(std::string("not listed"));
        // The key is every primary-key column, in the order the catalog lists them.
        for (auto const& column : table_info->columns)
            if (column.primary_key)
                spec.key.push_back(column.name);
        // The rowid stands in as the key only for a SQLite ordinary table with no primary key:
        // edit_loose on SQLite gets it, edit_items and edit_v do not.
        spec.rowid_key = spec.key.empty() && GetParam() == EngineKind::Sqlite &&
                         table_info->kind == TableKind::Table;
        // The page replaces m_page, which page_row, key_of and edit all read, so a stage must be
        // used with the page of its own target() call.
        auto page = browse(*m_connection, spec);
        EXPECT_TRUE(page) << page.error();
        if (!page)
            return std::unexpected(page.error());
        m_page = std::move(*page);
        // edit_target decides whether the relation can be edited; its refusal text is what
        // ReadOnlyRelationsSayWhy compares.
        return edit_target(GetParam(), m_schema, *table_info, m_page.rows.columns);
    }

    // The page's row whose first cell displays as `first`.
    std::size_t page_row(std::string const& first) const {
        for (std::size_t i = 0; i < m_page.rows.rows.size(); ++i)
            if (cell_display_text(m_page.rows.rows[i][0]) == first)
                return i;
        ADD_FAILURE() << "no row " << first;
        return 0;
    }

    std::vector<Cell> key_of(EditStage const& stage, std::size_t row) const {
        // The page's row ids are only used when they reach this row; otherwise the key comes from
        // the row's cells alone.
        std::optional<Cell> rowid;
        if (row < m_page.row_ids.size())
            rowid = m_page.row_ids[row];
        auto key = row_key(stage.target(), m_page.rows.rows.at(row), rowid);
        EXPECT_TRUE(key);
        // A row whose key cannot be bound yields an empty key after the failed expectation.
        return key.value_or(std::vector<Cell>{});
    }

    // The page's current cell is passed as the seen value, which the stage keeps for the check at
    // apply time; for edit_items, column 1 is name, 2 is qty and 3 is note.
    void edit(EditStage& stage, std::string const& first, std::size_t column, StagedValue value) {
        std::size_t const row = page_row(first);
        EXPECT_TRUE(stage.set_cell(key_of(stage, row), column, m_page.rows.rows[row][column],
                                   std::move(value)));
    }

    std::expected<std::uint64_t, ApplyFailure> apply(EditStage const& stage) {
        // The plan is built from the stage as it stands, so planning again later gives the same
        // statement order that a failure's index refers to.
        EditPlan const plan = plan_edits(stage);
        return apply_edits(*m_connection, plan.statements);
    }

    ConnectionProfile m_profile;
    std::filesystem::path m_file;
    std::optional<test::ScratchDatabase> m_pg_db;
    std::string m_schema;
    std::optional<DbConnection> m_connection;
    // Owns the tables that info() hands out by pointer.
    Catalog m_catalog;
    BrowsePage m_page;
};

// Three cell edits, one delete and two new rows go into one apply; the new rows' unset cells end
// up NULL.
TEST_P(EditApply, EditInsertDeleteApplyTogether) {
    auto t = target("edit_items");
    ASSERT_TRUE(t) << t.error();
    EditStage stage;
    stage.reset(*t);
    edit(stage, "1", 1, "uno");
    edit(stage, "2", 3, "was null");
    edit(stage, "3", 3, std::nullopt);
    ASSERT_TRUE(stage.set_deleted(key_of(stage, page_row("4")), true));
    std::size_t const added = stage.add_row();
    stage.set_new_cell(added, 0, StagedValue{"5"});
    stage.set_new_cell(added, 1, StagedValue{"five"});
    // The copy takes all of row 1's cells, so only its id must change to avoid clashing with row
    // 1.
    std::size_t const copy = stage.duplicate_row(m_page.rows.rows[page_row("1")]);
    stage.set_new_cell(copy, 0, StagedValue{"6"});
    // Each edited cell, deleted row and new row counts once: 3 + 1 + 2 = 6.
    EXPECT_EQ(stage.change_count(), 6u);
    auto applied = apply(stage);
    ASSERT_TRUE(applied) << applied.error().error;
    EXPECT_EQ(*applied, 6u);
    EXPECT_EQ(items(),
              (std::vector<std::string>{"1|uno|10|a", "2|two|20|was null", "3|three|30|NULL",
                                        "5|five|NULL|NULL", "6|one|10|a"}));
}

TEST_P(EditApply, HostileValuesArriveAsTyped) {
    struct Case {
        char const* name;
        std::size_t column;
        StagedValue value;
        std::string read_back;
    };
    // Each value must be stored exactly as typed, whatever SQL, quoting or placeholder syntax it
    // contains.
    std::vector<Case> const cases = {
        // The row holds 10 already: the server finds the row although nothing changes.
        {"same number written differently", 2, "010", "10"},
        {"quotes", 1, "it's \"x\" ' OR '1'='1", "it's \"x\" ' OR '1'='1"},
        {"comment and semicolon", 3, "a; DROP TABLE edit_items; --",
         "a; DROP TABLE edit_items; --"},
        {"backslash", 3, "\\' \\\\", "\\' \\\\"},
        {"unicode", 1, "Zoë ✓ 𝄞 عربى", "Zoë ✓ 𝄞 عربى"},
        {"empty text is not NULL", 3, "", ""},
        {"NULL", 3, std::nullopt, "NULL"},
        {"largest integer", 2, "9223372036854775807", "9223372036854775807"},
        {"smallest integer", 2, "-9223372036854775808", "-9223372036854775808"},
        {"question mark and dollar", 1, "? $1 $$", "? $1 $$"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh target, so the seen value comes from what the previous case
        // wrote, not from the setup rows.
        auto t = target("edit_items");
        ASSERT_TRUE(t) << t.error();
        EditStage stage;
        stage.reset(*t);
        edit(stage, "1", c.column, c.value);
        auto applied = apply(stage);
        ASSERT_TRUE(applied) << applied.error().error;
        // The column index maps back to its name: 1 is name, 2 is qty, 3 is note.
        auto row = run(fmt::format("SELECT {} FROM edit_items WHERE id = 1",
                                   c.column == 1 ? "name" : (c.column == 2 ? "qty" : "note")));
        ASSERT_EQ(row.rows.size(), 1u);
        EXPECT_EQ(cell_display_text(row.rows[0][0]), c.read_back);
    }
}

TEST_P(EditApply, RowChangedMeanwhileRollsEverythingBack) {
    struct Case {
        char const* name;
        char const* meanwhile;
        std::optional<std::string> now;
    };
    std::vector<Case> const cases = {
        {"value changed", "UPDATE edit_items SET name = 'changed' WHERE id = 2", "changed"},
        {"row deleted", "DELETE FROM edit_items WHERE id = 2", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is reset each round, because the first case's meanwhile update changed row 2
        // for good.
        run("DELETE FROM edit_items");
        run("INSERT INTO edit_items (id, name, qty, note) VALUES (1, 'one', 10, 'a'), "
            "(2, 'two', 20, NULL), (3, 'three', 30, 'c')");
        auto t = target("edit_items");
        ASSERT_TRUE(t) << t.error();
        EditStage stage;
        stage.reset(*t);
        edit(stage, "1", 1, "first");
        edit(stage, "2", 1, "mine");
        std::size_t const added = stage.add_row();
        stage.set_new_cell(added, 0, StagedValue{"9"});
        stage.set_new_cell(added, 1, StagedValue{"nine"});
        // Another connection changes the row between the page and the apply.
        auto other = connect(m_profile);
        ASSERT_TRUE(other) << other.error();
        ASSERT_TRUE(execute(*other, c.meanwhile));
        // Taken after the meanwhile change, so any difference would come from the apply itself,
        // e.g. row 1 named "first" or a row 9.
        std::vector<std::string> const before = items();
        auto applied = apply(stage);
        ASSERT_FALSE(applied);
        EXPECT_TRUE(applied.error().conflict);
        EXPECT_EQ(applied.error().error, k_changed_by_someone_else);
        EditPlan const plan = plan_edits(stage);
        // The failing statement's index picks its key out of the plan, and that key must be row
        // 2's.
        EXPECT_EQ(plan.keys.at(applied.error().statement), key_of(stage, page_row("2")));
        // current holds row 2 as it now reads: one row whose name is in column 1 after an update,
        // no rows after a delete.
        ASSERT_TRUE(applied.error().current);
        if (c.now) {
            ASSERT_EQ(applied.error().current->rows.size(), 1u);
            EXPECT_EQ(cell_display_text(applied.error().current->rows[0][1]), *c.now);
        } else {
            EXPECT_TRUE(applied.error().current->rows.empty());
        }
        EXPECT_EQ(items(), before);
        // The fixture's connection must have no transaction left open after the rollback.
        EXPECT_EQ(transaction_state(*m_connection), TransactionState::None);
    }
}

// Values a plain "=" cannot find again (a text cut for display, a binary value, MariaDB's
// FLOAT and case-blind texts, PostgreSQL's json and geometric types) are still compared: a
// change made meanwhile is caught, and an unchanged row applies.
TEST_P(EditApply, ValuesWithoutAPlainEqualityAreComparedToo) {
    EngineKind const kind = GetParam();
    struct Case {
        char const* name;
        std::optional<EngineKind> only;
        char const* type;
        char const* initial;
        char const* meanwhile;
    };
    bool const sqlite = kind == EngineKind::Sqlite;
    bool const pg = kind == EngineKind::Postgres;
    // Both expressions give 10000 copies of "xy", 20000 characters: on SQLite the hex of 10000
    // zero bytes is 20000 zeros, and each "00" becomes "xy".
    std::string const long_text =
        sqlite ? "replace(hex(zeroblob(10000)), '00', 'xy')" : "REPEAT('xy', 10000)";
    // The meanwhile change only swaps the first character for "z", so the length stays the same.
    std::string const long_changed =
        kind == EngineKind::Mysql ? "CONCAT('z', SUBSTRING(v, 2))" : "'z' || substr(v, 2)";
    std::vector<Case> const cases = {
        {"a text cut for display", std::nullopt, "TEXT", long_text.c_str(), long_changed.c_str()},
        {"a binary value", std::nullopt, pg ? "BYTEA" : "BLOB", pg ? "'\\x0102'::bytea" : "x'0102'",
         pg ? "'\\x010203'::bytea" : "x'010203'"},
        {"a FLOAT", EngineKind::Mysql, "FLOAT", "3.14159274", "2.5"},
        {"a DOUBLE", EngineKind::Mysql, "DOUBLE", "1e300 / 3", "1e300 / 7"},
        {"a text equal under the column's collation", EngineKind::Mysql,
         "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci", "'Café'", "'cafe'"},
        {"a text with trailing spaces", EngineKind::Mysql, "VARCHAR(20)", "'pad'", "'pad  '"},
        {"json", EngineKind::Postgres, "json", "'{\"a\": 1}'", "'{\"a\": 2}'"},
        {"a point", EngineKind::Postgres, "point", "'(1,2)'", "'(1,3)'"},
        {"a box of the same area", EngineKind::Postgres, "box", "'(1,1),(0,0)'", "'(6,6),(5,5)'"},
    };
    for (auto const& c : cases) {
        // Cases tied to one engine are skipped on the others.
        if (c.only && *c.only != kind)
            continue;
        SCOPED_TRACE(c.name);
        // Each case runs twice: changed meanwhile, the apply must fail as a conflict; unchanged,
        // it must apply and leave v NULL.
        for (bool changed : {true, false}) {
            SCOPED_TRACE(changed ? "changed meanwhile" : "unchanged");
            // The table is recreated for each round so the unchanged round starts from the initial
            // value.
            run("DROP TABLE IF EXISTS edit_odd");
            run(fmt::format("CREATE TABLE edit_odd (id INTEGER PRIMARY KEY, v {})", c.type));
            run(fmt::format("INSERT INTO edit_odd (id, v) VALUES (1, {})", c.initial));
            auto t = target("edit_odd");
            ASSERT_TRUE(t) << t.error();
            EditStage stage;
            stage.reset(*t);
            edit(stage, "1", 1, std::nullopt);
            if (changed) {
                auto other = connect(m_profile);
                ASSERT_TRUE(other) << other.error();
                auto done = execute(*other, fmt::format("UPDATE edit_odd SET v = {}", c.meanwhile));
                ASSERT_TRUE(done) << done.error();
            }
            auto applied = apply(stage);
            if (changed) {
                // On a wrong result the planned UPDATE is printed to show how the column was
                // compared.
                ASSERT_FALSE(applied) << plan_edits(stage).statements[0].statement.sql;
                EXPECT_TRUE(applied.error().conflict) << applied.error().error;
            } else {
                ASSERT_TRUE(applied) << applied.error().error << "\n"
                                     << plan_edits(stage).statements[0].statement.sql;
                auto const now = run("SELECT v FROM edit_odd WHERE id = 1");
                ASSERT_EQ(now.rows.size(), 1u);
                EXPECT_TRUE(std::holds_alternative<CellNull>(now.rows[0][0]));
            }
        }
    }
    // edit_odd is not in the fixture's drop lists, so it is removed here.
    run("DROP TABLE IF EXISTS edit_odd");
}

// The middle update breaks the NOT NULL on name, so the first update must be undone as well.
TEST_P(EditApply, FailingStatementInTheMiddleLeavesTheTableUnchanged) {
    auto t = target("edit_items");
    ASSERT_TRUE(t) << t.error();
    EditStage stage;
    stage.reset(*t);
    edit(stage, "1", 1, "changed");
    edit(stage, "2", 1, std::nullopt); // name is NOT NULL
    edit(stage, "3", 1, "changed too");
    std::vector<std::string> const before = items();
    auto applied = apply(stage);
    ASSERT_FALSE(applied);
    // A server error, not a conflict: the row was found as seen, but the statement itself failed.
    EXPECT_FALSE(applied.error().conflict);
    EXPECT_FALSE(applied.error().error.empty());
    EXPECT_EQ(items(), before);
    EXPECT_EQ(transaction_state(*m_connection), TransactionState::None);
}

TEST_P(EditApply, ReadOnlyRelationsSayWhy) {
    // Views are refused whatever the engine.
    auto view = target("edit_v");
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), k_read_only_view);
    auto loose = target("edit_loose");
    if (GetParam() == EngineKind::Sqlite) {
        // An ordinary SQLite table is found by its rowid.
        ASSERT_TRUE(loose) << loose.error();
        EditStage stage;
        stage.reset(*loose);
        // Row "2" of edit_loose is found by its n value; column 1 is label.
        edit(stage, "2", 1, "by rowid");
        ASSERT_TRUE(apply(stage));
        EXPECT_EQ(
            cell_display_text(run("SELECT label FROM edit_loose WHERE n = 2").rows.at(0).at(0)),
            "by rowid");
    } else {
        // Without a key or rowid, PostgreSQL and MySQL refuse the table.
        ASSERT_FALSE(loose);
        EXPECT_EQ(loose.error(), k_read_only_no_key);
    }
    // A unique key over NOT NULL columns finds rows on MariaDB.
    auto unique = target("edit_unique");
    // Only PostgreSQL refuses edit_unique; SQLite and MySQL both give a target.
    if (GetParam() == EngineKind::Postgres)
        EXPECT_FALSE(unique);
    else
        EXPECT_TRUE(unique) << unique.error();
}

TEST_P(EditApply, OpenTransactionIsNotJoined) {
    auto t = target("edit_items");
    ASSERT_TRUE(t) << t.error();
    EditStage stage;
    stage.reset(*t);
    edit(stage, "1", 1, "inside");
    // A transaction opened by hand on the same connection must make the apply refuse rather than
    // run inside it.
    run(GetParam() == EngineKind::Mysql ? "START TRANSACTION" : "BEGIN");
    auto applied = apply(stage);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().error, k_transaction_open_message);
    // Closes the hand-opened transaction so TearDown's statements do not run inside it.
    run("ROLLBACK");
}

// Each engine's instance is named after the engine, through engine_name.
INSTANTIATE_TEST_SUITE_P(Engines, EditApply,
                         ::testing::Values(EngineKind::Sqlite, EngineKind::Postgres,
                                           EngineKind::Mysql),
                         [](auto const& info) { return std::string(engine_name(info.param)); });

} // namespace
} // namespace dbc
