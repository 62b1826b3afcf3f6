// The platform's command palette and task row over the sample application: the real resource
// index and search catalog, the real operation handler and tracked tasks, the real worker, and
// the application's action sink, which dispatches edits through the framework.

#include "app/queries.hpp"
#include "app/responses.hpp"
#include "doc/workspace_document.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/ui/palette_layer.hpp"
#include "test_app.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace dbc {
namespace {

using ui::NamedKey;
using ui::PaletteView;

constexpr char const* k_endless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

ui::Event key(NamedKey k) {
    ui::KeyEvent e;
    e.key = k;
    return e;
}

ui::Event chr(std::string c, ui::Modifiers mods = {}) {
    ui::KeyEvent e;
    e.character = std::move(c);
    e.modifiers = mods;
    return e;
}

class PaletteOnSampleApp : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        app->attach(host); // registers the application's action sink
        frame();
    }

    void frame() {
        test::frame(*app, host);
        layer.update(ui::Clock::now());
        layer.layout({1280.0, 800.0});
    }

    void send(ui::Event const& event) {
        ui::EventContext ctx;
        layer.handle_event(event, ctx);
        EXPECT_TRUE(ctx.handled);
        frame();
    }

    void type(std::string_view text) {
        for (char c : text)
            send(c == ' ' ? key(NamedKey::Space) : chr(std::string(1, c)));
    }

    void search(std::string_view text) {
        if (!layer.palette().is_open())
            send(chr("k", ui::Modifiers{.control = true}));
        type(text);
    }

    std::string selected_title() {
        auto const& model = layer.palette().model();
        return model.selected() ? model.rows()[*model.selected()].title : std::string("(none)");
    }

    // Frames until no tracked task is live.
    void run_frames_until_idle() {
        for (int i = 0; i < 10000 && host.task_runner()->live_count() > 0; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(host.task_runner()->live_count(), 0u);
        frame();
    }

    test::TempFolder folder;
    test::TestApp host{folder.path()};
    std::unique_ptr<DbClientApp> app;
    ui::PaletteLayer layer{&host};
};

TEST_F(PaletteOnSampleApp, BrowsesATableFoundByItsActionLabel) {
    search("browse tracks");
    ASSERT_EQ(selected_title(), "Browse rows · tracks");
    send(key(NamedKey::Enter));
    EXPECT_FALSE(layer.palette().is_open());
    // Live, or already done when the worker answered within the frame.
    EXPECT_TRUE(layer.task_row().text().starts_with("Browse rows · tracks"));
    run_frames_until_idle();
    ASSERT_TRUE(app->session.selected_table);
    EXPECT_EQ(app->session.selected_table->table, "tracks");
    EXPECT_TRUE(app->session.table_rows);
    EXPECT_EQ(layer.task_row().text(), "Browse rows · tracks · Done");
}

TEST_F(PaletteOnSampleApp, RunsSqlAfterItsTextAndConfirmation) {
    search("run sql");
    ASSERT_EQ(selected_title(), "Run SQL");
    send(key(NamedKey::Enter));
    ASSERT_EQ(layer.palette().model().view(), PaletteView::Parameter);
    type("SELECT 42 AS answer");
    send(key(NamedKey::Enter));
    ASSERT_EQ(layer.palette().model().view(), PaletteView::Confirm);
    auto const before = app->session.result_generation;
    send(key(NamedKey::Enter));
    run_frames_until_idle();
    EXPECT_GT(app->session.result_generation, before);
    ASSERT_TRUE(app->session.query_result);
    EXPECT_EQ(app->session.query_result->columns.at(0), "answer");
}

TEST_F(PaletteOnSampleApp, SavesTheCurrentQueryThroughTheSinkAndFindsItAfterwards) {
    search("save current");
    ASSERT_EQ(selected_title(), "Save current query");
    send(key(NamedKey::Enter));
    ASSERT_EQ(layer.palette().model().view(), PaletteView::Parameter);
    type("Palette saved");
    send(key(NamedKey::Enter));
    EXPECT_FALSE(layer.palette().is_open());
    // The document holds it; the next frames publish it and the palette finds it.
    frame();
    search("palette saved");
    ASSERT_EQ(selected_title(), "Palette saved");
    EXPECT_EQ(layer.palette().model().rows()[0].subtitle, "Collaborative saved query");
    // Choosing a saved query opens it in the editor; nothing runs.
    std::string const saved_sql = app->editor_text();
    ASSERT_TRUE(replace_editor_text(*app->document(), "SELECT 'changed meanwhile'"));
    auto const before = app->session.result_generation;
    send(key(NamedKey::Enter));
    run_frames_until_idle();
    EXPECT_FALSE(layer.palette().is_open());
    EXPECT_EQ(app->editor_text(), saved_sql);
    EXPECT_EQ(app->session.result_generation, before);
}

// A teammate's saved query whose name says it reads: run from the palette, its SQL goes
// through the same check and waits in the same box as the editor's, with its text and the
// connection; nothing of it ran.
TEST_F(PaletteOnSampleApp, ASavedQueryThatWritesWaitsInTheEditorsBox) {
    auto count_invoices = [&] {
        run_query(app->session, "SELECT count(*) FROM invoices");
        settle_and_apply(app->session);
        return cell_display_text(app->session.query_result.value().rows.at(0).at(0));
    };
    std::string const before = count_invoices();
    ASSERT_TRUE(replace_editor_text(*app->document(), "DELETE FROM invoices").has_value());
    frame();
    search("save current");
    send(key(NamedKey::Enter));
    type("Count rows");
    send(key(NamedKey::Enter));
    ASSERT_TRUE(replace_editor_text(*app->document(), "SELECT 1").has_value());
    frame();

    search("count rows");
    ASSERT_EQ(selected_title(), "Count rows");
    // Enter would open it in the editor; its actions (→) offer running it, with no question of
    // the palette's own: the confirmation check decides.
    send(key(NamedKey::ArrowRight));
    ASSERT_EQ(layer.palette().model().view(), PaletteView::Actions);
    send(key(NamedKey::ArrowDown));
    ASSERT_EQ(selected_title(), "Run saved query");
    send(key(NamedKey::Enter));
    run_frames_until_idle();

    auto const& held = app->session.pending_confirmation;
    ASSERT_TRUE(held.has_value()) << app->session.status.text();
    EXPECT_EQ(held->sql, "DELETE FROM invoices");
    EXPECT_EQ(held->source, RunSource::Palette);
    auto const* active = app->session.active_profile();
    EXPECT_EQ(held->connection_id, active->id);
    auto const tree = app->accessibility();
    ASSERT_TRUE(tree.has_value());
    auto const* box = tree->find("db.confirm");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->value, "DELETE FROM invoices");
    EXPECT_EQ(box->hint,
              fmt::format("Connection: {} · {}", active->name, connection_subtitle(*active)));
    app->session.pending_confirmation.reset();
    EXPECT_EQ(count_invoices(), before);
}

// The same way for a saved query that only reads: it runs at once, with no box saying "This
// cannot be undone".
TEST_F(PaletteOnSampleApp, ASavedSelectRunsWithoutTheQuestion) {
    ASSERT_TRUE(replace_editor_text(*app->document(), "SELECT count(*) FROM invoices").has_value());
    frame();
    search("save current");
    send(key(NamedKey::Enter));
    type("Invoice count");
    send(key(NamedKey::Enter));
    ASSERT_TRUE(replace_editor_text(*app->document(), "SELECT 1").has_value());
    frame();
    auto const before = app->session.result_generation;

    search("invoice count");
    ASSERT_EQ(selected_title(), "Invoice count");
    send(key(NamedKey::ArrowRight));
    send(key(NamedKey::ArrowDown));
    ASSERT_EQ(selected_title(), "Run saved query");
    send(key(NamedKey::Enter));
    run_frames_until_idle();

    EXPECT_FALSE(app->session.pending_confirmation.has_value());
    EXPECT_EQ(app->session.result_generation, before + 1) << app->session.status.text();
    ASSERT_TRUE(app->session.query_result.has_value());
    EXPECT_EQ(app->session.query_result->columns.at(0), "count(*)");
    // The box that says "This cannot be undone" is drawn only for a held statement.
    EXPECT_EQ(app->accessibility()->find("db.confirm"), nullptr);
}

TEST_F(PaletteOnSampleApp, ShowsTheResultUntracked) {
    app->session.result_tab = ResultTab::Data;
    search("show query result");
    send(key(NamedKey::Enter));
    EXPECT_FALSE(layer.palette().is_open());
    EXPECT_FALSE(layer.task_row().visible());
    EXPECT_EQ(app->session.result_tab, ResultTab::Query);
}

TEST_F(PaletteOnSampleApp, TheTaskRowCancelsARunningSqliteQuery) {
    search("run sql");
    send(key(NamedKey::Enter));
    type(k_endless);
    send(key(NamedKey::Enter));
    send(key(NamedKey::Enter));
    ASSERT_TRUE(layer.task_row().live_task());
    auto const running = app->session.running_query;
    ASSERT_TRUE(running);
    for (int i = 0; i < 5000 && app->session.worker.cancel_slot().current() != *running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ui::Rect const cancel = layer.task_row().cancel_rect();
    ASSERT_FALSE(cancel.is_empty());
    ui::ButtonEvent press;
    press.physical = cancel.center();
    send(press);
    EXPECT_EQ(layer.task_row().text(), "Cancellation requested for this query");
    EXPECT_FALSE(layer.task_row().live_task());
    settle_and_apply(app->session);
    EXPECT_FALSE(app->session.running_query);
}

TEST_F(PaletteOnSampleApp, ABusyWorkerRefusesTheStartInThePalette) {
    app->run_editor_sql(k_endless);
    search("begin transaction");
    ASSERT_EQ(selected_title(), "Begin transaction · Transaction");
    send(key(NamedKey::Enter));
    EXPECT_TRUE(layer.palette().is_open());
    EXPECT_EQ(layer.palette().model().notice(), std::string(k_busy_message));
    auto const running = app->session.running_query;
    ASSERT_TRUE(running);
    for (int i = 0; i < 5000 && app->session.worker.cancel_slot().current() != *running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(cancel(app->session));
    settle_and_apply(app->session);
}

// The Data tab's edit commands are in the palette while it shows a relation's rows, each with
// its key, and unavailable (with the reason) where it does not apply to the current cell or
// stage; run from the palette they change the stage as their keys do.
TEST_F(PaletteOnSampleApp, OffersTheDataTabsEditsWithTheirKeysWhereTheyApply) {
    search("insert row");
    EXPECT_NE(selected_title(), "Insert row") << "offered without rows to edit";
    send(key(NamedKey::Escape));
    app->session.result_tab = ResultTab::Data;
    select_relation(app->session, "main", "tracks");
    settle_and_apply(app->session);
    frame();
    ASSERT_TRUE(app->session.table_rows);
    app->data_grid.current = {};

    struct Case {
        char const* query;
        char const* keys;
        std::optional<std::string> unavailable;
    };
    auto check = [&](std::vector<Case> const& cases) {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.query);
            search(c.query);
            auto const& model = layer.palette().model();
            ASSERT_TRUE(model.selected());
            auto const& row = model.rows()[*model.selected()];
            EXPECT_EQ(row.title, std::string(c.query));
            EXPECT_EQ(row.shortcut, c.keys);
            EXPECT_EQ(row.unavailable, c.unavailable);
            send(key(NamedKey::Escape));
        }
    };
    // No current cell, nothing staged.
    check({
        {"Insert row", "Insert", std::nullopt},
        {"Set NULL", "Ctrl+Delete", "Choose a cell first."},
        {"Edit cell", "F2", "Choose a cell first."},
        {"Apply changes", "Ctrl+S", "There are no changes."},
        {"Undo last change", "Ctrl+Z", "There is no change to undo."},
    });

    search("Insert row");
    send(key(NamedKey::Enter));
    EXPECT_FALSE(layer.palette().is_open());
    EXPECT_EQ(app->session.data_view.stage.new_rows().size(), 1u);
    // The current cell is now on the new row.
    check({
        {"Revert row", "Ctrl+R", std::nullopt},
        {"Revert cell", "Alt+Backspace", "This cell has no change."},
        {"Duplicate row", "Ctrl+D", "Choose a row loaded from the table first."},
        {"Apply changes", "Ctrl+S", std::nullopt},
    });

    app->data_grid.current = view::CurrentCell{0, 2};
    search("Set NULL");
    send(key(NamedKey::Enter));
    ASSERT_EQ(app->session.data_view.stage.rows().size(), 1u);
    EXPECT_EQ(app->session.data_view.stage.rows()[0].cells.at(2).value, std::nullopt);
    search("Revert all changes");
    send(key(NamedKey::Enter));
    EXPECT_TRUE(app->session.data_view.stage.empty());
}

// The window's frame host draws the layer over the root, offers it events first and appends
// its nodes to the accessibility tree. DBC_PALETTE_APP_SHOT names a PNG to write of the frame.
TEST(PaletteInTheFrameHost, DrawsOverTheRootAndTakesEventsFirst) {
    test::TempFolder folder;
    test::TestApp host{folder.path()};
    auto session = new_session();
    ASSERT_TRUE(session);
    auto built = build_sample_app(std::move(*session), 1280, test::env_of({}));
    DbClientApp* app = built.get();
    ui::qt::FrameHost frames(std::move(built), &host);
    ui::Size const size{1280.0, 800.0};
    frames.prepare(size, ui::Clock::now());

    auto deliver = [&](ui::Event const& event) {
        ui::EventContext ctx;
        frames.deliver(event, ctx);
        frames.prepare(size, ui::Clock::now());
        return ctx.handled;
    };
    std::string const editor_before = app->editor_text();
    EXPECT_TRUE(deliver(chr("k", ui::Modifiers{.control = true})));
    ASSERT_TRUE(frames.overlay().palette().is_open());
    for (char c : std::string("trac"))
        EXPECT_TRUE(deliver(chr(std::string(1, c))));
    // The keys went to the palette, not to the editor under it.
    EXPECT_EQ(frames.overlay().palette().model().input(), "trac");
    EXPECT_EQ(app->editor_text(), editor_before);
    EXPECT_EQ(frames.cursor(frames.overlay().palette().input().rect().center()),
              ui::CursorShape::Text);
    EXPECT_TRUE(frames.ime_cursor_rect().has_value());

    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        frames.paint(painter);
    }
    if (char const* path = std::getenv("DBC_PALETTE_APP_SHOT")) {
        EXPECT_TRUE(image.save(QString::fromUtf8(path)));
    }
    auto const tree = frames.access_tree("Database Client");
    auto const* dialog = tree.find("palette");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role, ui::a11y::Role::Dialog);
    ASSERT_NE(tree.find("palette.list"), nullptr);
    // Escape closes it; the next key reaches the root again.
    EXPECT_TRUE(deliver(key(NamedKey::Escape)));
    EXPECT_FALSE(frames.overlay().palette().is_open());
    EXPECT_EQ(frames.access_tree("Database Client").find("palette"), nullptr);
    frames.reset();
}

} // namespace
} // namespace dbc
