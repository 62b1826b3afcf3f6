// Editing the Data tab's rows with the keyboard on the sample application, its real worker and
// a real SQLite table: F2 and typing edit a cell, Control+Delete sets NULL, Insert and Delete add
// and mark rows, Control+Z steps back, and Control+S shows the statements and applies them in
// one go. Views say why they are read-only, and a staged change survives paging.

#include "app/edit/data_edits.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/data_edit.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/workspace_draw.hpp"
#include "platform/ui/recording_scene.hpp"
#include "test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace dbc {
namespace {

ui::Event key(ui::NamedKey k, bool control = false) {
    ui::KeyEvent e;
    e.key = k;
    e.modifiers.control = control;
    return e;
}

ui::Event control_char(std::string c) {
    ui::KeyEvent e;
    e.character = std::move(c);
    e.modifiers.control = true;
    return e;
}

ui::Event typed(std::string text) {
    return ui::TextInputEvent{std::move(text), {}};
}

class DataEdit : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        app->attach(host);
        test::frame(*app, host);
        run("CREATE TABLE e (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT)");
        run("INSERT INTO e WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
            "WHERE x < 150) SELECT x, 'n' || x, 'note' || x FROM c");
        run("CREATE VIEW ev AS SELECT id, name FROM e");
    }

    void draw() {
        test::frame(*app, host);
        ui::LayoutTree tree;
        ui::NodeId const node = app->build_layout(tree);
        tree.compute(node, {1280.0, 800.0});
        app->apply_layout(tree, node, {0.0, 0.0});
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        app->draw(scene, text, ui::Theme::light());
    }

    void send(ui::Event const& event) {
        ui::EventContext ctx;
        app->handle_event(event, ctx);
        settle_and_apply(app->session);
        draw();
    }

    void run(std::string const& sql) {
        app->run_editor_sql(sql);
        settle_and_apply(app->session);
        if (app->session.pending_confirmation) {
            view::confirm_pending(*app);
            settle_and_apply(app->session);
        }
        ASSERT_NE(app->session.status.kind(), AppStatus::Kind::Failed)
            << app->session.status.text();
    }

    // "id|name|note" of every row of e with id in the list, as the server holds them.
    std::vector<std::string> server(std::string const& where) {
        run("SELECT id, name, note FROM e WHERE " + where + " ORDER BY id");
        std::vector<std::string> out;
        for (auto const& row : app->session.query_result->rows)
            out.push_back(fmt::format("{}|{}|{}", cell_display_text(row[0]),
                                      cell_display_text(row[1]), cell_display_text(row[2])));
        return out;
    }

    void browse(std::string const& table) {
        app->session.result_tab = ResultTab::Data;
        select_relation(app->session, "main", table);
        settle_and_apply(app->session);
        ASSERT_TRUE(app->session.table_rows);
        draw();
        ASSERT_TRUE(view::focus_stop(*app, view::k_table_rows_stop));
    }

    void go_to(std::size_t row, std::size_t column) {
        app->data_grid.current = view::CurrentCell{row, column};
        app->data_grid.selection = {};
    }

    std::string strip() { return view::data_strip_text(app->session).value_or("(none)"); }

    test::TempFolder folder;
    test::TestApp host{folder.path()};
    std::unique_ptr<DbClientApp> app;
};

TEST_F(DataEdit, KeysStageChangesAndControlSAppliesThemAfterTheReview) {
    browse("e");
    // F2, type, Enter: the cell's new value is staged, not sent.
    go_to(0, 1);
    send(key(ui::NamedKey::F2));
    ASSERT_TRUE(app->cell_editor.is_open());
    send(control_char("a"));
    send(typed("it's new"));
    send(key(ui::NamedKey::Enter));
    EXPECT_FALSE(app->cell_editor.is_open());
    EXPECT_EQ(cell_display_text(data_rows_shown(app->session).rows.rows[0][1]), "it's new");
    EXPECT_TRUE(strip().ends_with("1 change")) << strip();
    EXPECT_EQ(view::data_row_state(*app, 0), "edited");
    EXPECT_EQ(view::data_cell_state(*app, 0, 1), "edited");
    // Escape drops an edit.
    go_to(1, 1);
    send(key(ui::NamedKey::F2));
    send(typed("dropped"));
    send(key(ui::NamedKey::Escape));
    EXPECT_EQ(app->session.data_view.stage.change_count(), 1u);
    // Control+Delete: NULL.
    go_to(1, 2);
    send(key(ui::NamedKey::Delete, true));
    // Delete marks the row; Insert adds a new one with its defaults.
    go_to(2, 0);
    send(key(ui::NamedKey::Delete));
    EXPECT_EQ(view::data_row_state(*app, 2), "to be deleted");
    send(key(ui::NamedKey::Insert));
    std::size_t const added = app->session.table_rows->rows.size();
    EXPECT_EQ(view::data_row_state(*app, added), "new row");
    EXPECT_EQ(view::data_cell_state(*app, added, 0), "default");
    go_to(added, 1);
    send(key(ui::NamedKey::F2));
    send(typed("added"));
    send(key(ui::NamedKey::Tab));
    EXPECT_EQ(app->data_grid.current.column, 2u);
    // Control+Z steps back through the stage: the typed name goes, the row stays.
    send(control_char("z"));
    EXPECT_EQ(view::data_cell_state(*app, added, 1), "default");
    go_to(added, 1);
    send(key(ui::NamedKey::F2));
    send(typed("added"));
    send(key(ui::NamedKey::Enter));
    // Two edited cells, a row to delete and a new row.
    EXPECT_TRUE(strip().ends_with("4 changes")) << strip();

    send(control_char("s"));
    ASSERT_TRUE(app->session.pending_confirmation);
    EXPECT_EQ(view::confirmation_title(*app), "Apply 4 changes?");
    std::string const review = app->session.pending_confirmation->sql;
    EXPECT_NE(review.find(R"(UPDATE "main"."e" SET "name" = ? WHERE "id" = ? AND "name" = ?)"),
              std::string::npos)
        << review;
    EXPECT_NE(review.find(R"(DELETE FROM "main"."e" WHERE "id" = ?)"), std::string::npos);
    view::confirm_pending(*app);
    settle_and_apply(app->session);
    draw();
    EXPECT_TRUE(app->session.data_view.stage.empty());
    EXPECT_EQ(server("id <= 3 OR id > 150"),
              (std::vector<std::string>{"1|it's new|note1", "2|n2|NULL", "151|added|NULL"}));
}

TEST_F(DataEdit, ReadOnlyRowsSayWhyAndStagedChangesSurvivePaging) {
    browse("ev");
    EXPECT_TRUE(strip().ends_with("read-only: view")) << strip();
    go_to(0, 1);
    send(key(ui::NamedKey::F2));
    EXPECT_FALSE(app->cell_editor.is_open());
    EXPECT_EQ(app->session.status.text(), "These rows are read-only: view.");

    browse("e");
    go_to(0, 1);
    send(key(ui::NamedKey::F2));
    send(control_char("a"));
    send(typed("kept"));
    send(key(ui::NamedKey::Enter));
    ASSERT_TRUE(page_forward(app->session));
    settle_and_apply(app->session);
    draw();
    EXPECT_EQ(view::data_row_state(*app, 0), "");
    ASSERT_TRUE(page_backward(app->session));
    settle_and_apply(app->session);
    draw();
    EXPECT_EQ(cell_display_text(data_rows_shown(app->session).rows.rows[0][1]), "kept");
    EXPECT_EQ(view::data_row_state(*app, 0), "edited");
}

// The cell viewer edits a long value whole (Control+E, Control+Enter keeps it) and JSON as the
// server sent it; a value the grid holds only in part says why it is not edited, and the edit is
// applied whole.
TEST_F(DataEdit, TheViewerEditsWholeValuesAndRefusesPartialOnes) {
    run("CREATE TABLE longs (id INTEGER PRIMARY KEY, body TEXT, doc TEXT, bin BLOB)");
    run("INSERT INTO longs VALUES (1, replace(hex(zeroblob(2500)), '00', 'ab' || char(10)), "
        "'{\"b\": 1,   \"a\": [1,2]}', x'00ff'), "
        "(2, replace(hex(zeroblob(10000)), '00', 'xy'), NULL, NULL)");
    browse("longs");
    auto space = [&] { send(key(ui::NamedKey::Space)); };

    struct Refused {
        char const* name;
        std::size_t row;
        std::size_t column;
        std::string note;
    };
    for (auto const& c : {Refused{"a text cut for display", 1, 1, view::k_cut_not_editable},
                          Refused{"a binary value", 0, 3, view::k_binary_not_editable}}) {
        SCOPED_TRACE(c.name);
        go_to(c.row, c.column);
        space();
        ASSERT_TRUE(app->cell_viewer.is_open());
        EXPECT_EQ(app->cell_viewer.edit_note(), c.note);
        send(control_char("e"));
        EXPECT_FALSE(app->cell_viewer.is_editing());
        EXPECT_EQ(app->session.status.text(), c.note);
        send(key(ui::NamedKey::Escape));
        EXPECT_FALSE(app->cell_viewer.is_open());
    }

    // JSON is edited as the server sent it, not as the viewer lays it out.
    go_to(0, 2);
    space();
    send(control_char("e"));
    ASSERT_TRUE(app->cell_viewer.is_editing());
    EXPECT_EQ(app->cell_viewer.edited_text(), R"({"b": 1,   "a": [1,2]})");
    // Escape stops editing, and a second Escape closes.
    send(key(ui::NamedKey::Escape));
    EXPECT_FALSE(app->cell_viewer.is_editing());
    send(key(ui::NamedKey::Escape));

    go_to(0, 1);
    space();
    EXPECT_EQ(app->cell_viewer.edit_note(), "Control+E edits the whole value");
    send(control_char("e"));
    ASSERT_TRUE(app->cell_viewer.is_editing());
    EXPECT_EQ(app->cell_viewer.edited_text().size(), 7500u);
    send(control_char("a"));
    send(typed("first line"));
    send(key(ui::NamedKey::Enter));
    send(typed("second line"));
    ui::KeyEvent keep;
    keep.key = ui::NamedKey::Enter;
    keep.modifiers.control = true;
    send(keep);
    EXPECT_FALSE(app->cell_viewer.is_open());
    EXPECT_EQ(view::data_cell_state(*app, 0, 1), "edited");

    send(control_char("s"));
    ASSERT_TRUE(app->session.pending_confirmation);
    view::confirm_pending(*app);
    settle_and_apply(app->session);
    run("SELECT body FROM longs WHERE id = 1");
    EXPECT_EQ(cell_display_text(app->session.query_result->rows.at(0).at(0)),
              "first line\nsecond line");
}

} // namespace
} // namespace dbc
