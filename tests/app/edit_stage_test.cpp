// The edit stage and the statements it plans, without a server: quoting and placeholders per
// dialect, the optimistic check's terms, and what revert and undo leave.

#include "app/edit/edit_plan.hpp"
#include "app/edit/edit_stage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbc {
namespace {

// The table name holds a double quote so that every case checks name quoting; id is the key, and
// each of the three columns is compared with "=" unless a case says otherwise.
EditTarget target(EngineKind dialect, std::vector<CompareAs> comparison = {
                                          CompareAs::Equal, CompareAs::Equal, CompareAs::Equal}) {
    EditTarget t;
    t.dialect = dialect;
    t.schema = "s";
    t.table = "t\"x";
    t.columns = {"id", "c", "n"};
    t.key = {"id"};
    t.comparison = std::move(comparison);
    return t;
}

TEST(EditPlan, StatementsQuoteNamesAndBindEveryValue) {
    struct Case {
        char const* name;
        EditTarget target;
        Cell seen;
        std::vector<std::string> sql;
        std::size_t update_parameters;
    };
    // Statements come in the order update, delete, insert, insert with defaults; PostgreSQL
    // numbers its placeholders, the others use "?".
    std::vector<Case> const cases = {
        {"postgres",
         target(EngineKind::Postgres),
         std::string("old"),
         {R"(UPDATE "s"."t""x" SET "c" = $1 WHERE "id" = $2 AND "c" = $3)",
          R"(DELETE FROM "s"."t""x" WHERE "id" = $1)",
          R"(INSERT INTO "s"."t""x" ("id", "c") VALUES ($1, $2))",
          R"(INSERT INTO "s"."t""x" DEFAULT VALUES)"},
         3},
        {"mysql",
         target(EngineKind::Mysql),
         std::string("old"),
         {"UPDATE `s`.`t\"x` SET `c` = ? WHERE `id` = ? AND `c` = ?",
          "DELETE FROM `s`.`t\"x` WHERE `id` = ?",
          "INSERT INTO `s`.`t\"x` (`id`, `c`) VALUES (?, ?)",
          "INSERT INTO `s`.`t\"x` () VALUES ()"},
         3},
        {"seen NULL is matched with IS NULL",
         target(EngineKind::Sqlite),
         CellNull{},
         {R"(UPDATE "s"."t""x" SET "c" = ? WHERE "id" = ? AND "c" IS NULL)",
          R"(DELETE FROM "s"."t""x" WHERE "id" = ?)",
          R"(INSERT INTO "s"."t""x" ("id", "c") VALUES (?, ?))",
          R"(INSERT INTO "s"."t""x" DEFAULT VALUES)"},
         2},
        {"a column without a reliable equality is not compared",
         target(EngineKind::Mysql, {CompareAs::Equal, CompareAs::None, CompareAs::Equal}),
         std::string("1.5"),
         {"UPDATE `s`.`t\"x` SET `c` = ? WHERE `id` = ?", "DELETE FROM `s`.`t\"x` WHERE `id` = ?",
          "INSERT INTO `s`.`t\"x` (`id`, `c`) VALUES (?, ?)",
          "INSERT INTO `s`.`t\"x` () VALUES ()"},
         2},
    };
    // Each case stages the same four changes: an edit to row 1, a delete of row 2, a new row with
    // id and c set, and an empty new row.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EditStage stage;
        stage.reset(c.target);
        // The new value carries a quote, a semicolon and a comment marker, and must arrive only as
        // a bound parameter.
        ASSERT_TRUE(stage.set_cell({std::int64_t{1}}, 1, c.seen, std::string("it's; --")));
        ASSERT_TRUE(stage.set_deleted({std::int64_t{2}}, true));
        std::size_t const added = stage.add_row();
        stage.set_new_cell(added, 0, StagedValue{"3"});
        // An empty staged value is NULL, not a default, so c is listed and bound; n is never set
        // and is left out.
        stage.set_new_cell(added, 1, StagedValue{});
        // A new row with nothing set becomes DEFAULT VALUES, or "() VALUES ()" on MySQL.
        stage.add_row();
        EditPlan const plan = plan_edits(stage);
        ASSERT_EQ(plan.statements.size(), c.sql.size());
        for (std::size_t i = 0; i < c.sql.size(); ++i)
            EXPECT_EQ(plan.statements[i].statement.sql, c.sql[i]);
        auto const& update = plan.statements[0].statement.parameters;
        // New value, key and, when c is compared with "=", the seen value: 3 parameters; IS NULL
        // or no comparison leaves 2.
        ASSERT_EQ(update.size(), c.update_parameters);
        EXPECT_EQ(update[0], Cell{std::string("it's; --")});
        EXPECT_EQ(update[1], Cell{std::int64_t{1}});
        // The new row's NULL is bound as NULL, its DEFAULT column left out.
        EXPECT_EQ(plan.statements[2].statement.parameters.at(1), Cell{CellNull{}});
        EXPECT_TRUE(plan.statements[0].reread);
        EXPECT_FALSE(plan.statements[2].reread);
        // The delete carries row 2's key, and an insert carries none.
        EXPECT_EQ(plan.keys[1], (std::vector<Cell>{std::int64_t{2}}));
        EXPECT_TRUE(plan.keys[2].empty());
    }
}

TEST(EditStage, RevertAndUndoStepBack) {
    EditStage stage;
    stage.reset(target(EngineKind::Sqlite));
    std::vector<Cell> const one{std::int64_t{1}};
    std::vector<Cell> const two{std::int64_t{2}};
    // Typing the value seen stages nothing.
    EXPECT_FALSE(stage.set_cell(one, 1, std::string("a"), std::string("a")));
    EXPECT_FALSE(stage.set_cell(one, 1, std::int64_t{7}, std::string("7")));
    // Four changes: two cells of row 1 (NULL to empty text counts), row 2's deletion and one new
    // row.
    EXPECT_TRUE(stage.set_cell(one, 1, std::string("a"), std::string("b")));
    EXPECT_TRUE(stage.set_cell(one, 2, CellNull{}, std::string("")));
    EXPECT_TRUE(stage.set_deleted(two, true));
    stage.add_row();
    EXPECT_EQ(stage.change_count(), 4u);
    // An edit made twice keeps the value first seen for the check.
    EXPECT_TRUE(stage.set_cell(one, 1, std::string("b"), std::string("c")));
    EXPECT_EQ(stage.row(one)->cells.at(1).seen, Cell{std::string("a")});
    // Back to the seen value: the cell is no longer edited.
    EXPECT_TRUE(stage.set_cell(one, 1, std::string("a"), std::string("a")));
    EXPECT_EQ(stage.change_count(), 3u);
    // Undo steps back to the previous state of the cell, here "c".
    EXPECT_TRUE(stage.undo());
    EXPECT_EQ(stage.row(one)->cells.at(1).value, StagedValue{"c"});
    EXPECT_TRUE(stage.revert_cell(one, 2));
    EXPECT_TRUE(stage.revert_row(one));
    EXPECT_EQ(stage.row(one), nullptr);
    // Left: row 2's deletion and the new row.
    EXPECT_EQ(stage.change_count(), 2u);
    EXPECT_TRUE(stage.revert_all());
    EXPECT_TRUE(stage.empty());
    // Undo after revert_all brings both changes back.
    EXPECT_TRUE(stage.undo());
    EXPECT_EQ(stage.change_count(), 2u);
    // A row marked twice is kept.
    EXPECT_TRUE(stage.set_deleted(two, false));
    // Unmarking the deletion removes row 2 from the stage altogether.
    EXPECT_EQ(stage.row(two), nullptr);
}

TEST(EditStage, RowsWhoseKeyCannotBeBoundAreNotEditable) {
    EditTarget const t = target(EngineKind::Sqlite);
    // A key is bound only from a usable key cell: an integer gives one, while bytes or NULL in the
    // key column give none, so such rows cannot be edited.
    EXPECT_TRUE(row_key(t, {std::int64_t{1}, std::string("x"), CellNull{}}, std::nullopt));
    EXPECT_FALSE(row_key(t, {CellBytes{4}, std::string("x"), CellNull{}}, std::nullopt));
    EXPECT_FALSE(row_key(t, {CellNull{}, std::string("x"), CellNull{}}, std::nullopt));
    // Bytes have no text to edit, NULL edits as empty text, and 2.5 edits as "2.5".
    EXPECT_FALSE(editable_text(CellBytes{3}));
    EXPECT_EQ(editable_text(CellNull{}), std::string());
    EXPECT_EQ(editable_text(2.5), std::string("2.5"));
}

} // namespace
} // namespace dbc
