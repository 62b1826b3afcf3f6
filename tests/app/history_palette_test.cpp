// The local history from the command palette over the sample application, with a real state
// folder: runs survive a restart of the application, are found by their SQL ("history: …"),
// open in the editor and run again through the confirmation check; clearing asks first;
// turned off, nothing is written; nothing goes into the workspace folder.

#include "app/history_resources.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "doc/user_settings.hpp"
#include "doc/workspace_document.hpp"
#include "platform/ui/palette_layer.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace dbc {
namespace {

using ui::NamedKey;
using ui::PaletteView;

// A key event naming `k`, with no modifiers.
ui::Event key(NamedKey k) {
    ui::KeyEvent e;
    e.key = k;
    return e;
}

// A key event carrying the text `c` with `mods`.
ui::Event chr(std::string c, ui::Modifiers mods = {}) {
    ui::KeyEvent e;
    e.character = std::move(c);
    e.modifiers = mods;
    return e;
}

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string, so a
// search in it finds nothing.
std::string read_text(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every byte of every file under `folder`.
std::string all_bytes_under(std::filesystem::path const& folder) {
    // Concatenates every regular file under `folder`, so a single find checks the whole folder
    // tree.
    std::string out;
    for (auto const& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (item.is_regular_file())
            out += read_text(item.path());
    }
    return out;
}

class HistoryInThePalette : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // A fresh application on the same workspace, state and config folders: a restart.
    void start() {
        // The old application is dropped before its history. A new history is then opened on the
        // same state folder, so what was flushed earlier is read back.
        app.reset();
        history.reset();
        auto session = new_session();
        ASSERT_TRUE(session);
        app = build_sample_app(std::move(*session), 1280, test::env_of({}));
        history = std::make_shared<LocalHistory>(state_folder());
        // The on/off choice is loaded from the config folder, which is how turning history off
        // survives start().
        history->set_enabled(load_history_enabled(config_folder()));
        app->use_local_history(history, config_folder());
        // The application is attached to the host before the first frame.
        app->attach(host);
        frame();
    }

    // The subfolder is only created when history writes, and the test for turning history off
    // relies on its absence.
    std::filesystem::path state_folder() const { return state.path() / "so.vask.db-client"; }
    std::filesystem::path config_folder() const { return config.path() / "so.vask.db-client"; }

    void frame() {
        test::frame(*app, host);
        layer.update(ui::Clock::now());
        layer.layout({1280.0, 800.0});
    }

    // Events go through the palette layer rather than straight to the application; a frame follows
    // each event so its effect is laid out before the next one.
    void send(ui::Event const& event) {
        ui::EventContext ctx;
        layer.handle_event(event, ctx);
        frame();
    }

    // An open palette is closed first, so that Control+K opens a fresh one. A space is sent as the
    // Space key and every other character as text.
    void search(std::string_view text) {
        if (layer.palette().is_open())
            send(key(NamedKey::Escape));
        send(chr("k", ui::Modifiers{.control = true}));
        for (char c : text)
            send(c == ' ' ? key(NamedKey::Space) : chr(std::string(1, c)));
    }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (auto const& row : layer.palette().model().rows())
            out.push_back(row.title);
        return out;
    }

    // The editor's Run, answered.
    void run_in_editor(std::string sql) {
        app->run_editor_sql(std::move(sql));
        settle();
    }

    // Frames repeat, with a 1 ms sleep between them, until no query runs, the worker has nothing
    // outstanding and the host has no live tasks; after 10000 tries the loop gives up. A final
    // frame applies whatever arrived last.
    void settle() {
        for (int i = 0; i < 10000; ++i) {
            frame();
            if (!app->session.running_query && app->session.worker.outstanding() == 0 &&
                host.task_runner()->live_count() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        frame();
    }

    // The workspace folder is kept apart from the state and config folders, so the last test can
    // show that history never reaches the workspace.
    test::TempFolder folder;
    test::TempFolder state;
    test::TempFolder config;
    test::TestApp host{folder.path()};
    std::shared_ptr<LocalHistory> history;
    std::unique_ptr<DbClientApp> app;
    // The layer takes the host's address and is declared after it, so the host is constructed
    // first.
    ui::PaletteLayer layer{&host};
};

TEST_F(HistoryInThePalette, RunsSurviveARestartAndAreFoundByTheirSql) {
    run_in_editor("SELECT name FROM tracks WHERE duration_ms > 300000");
    run_in_editor("SELECT count(*) FROM albums");
    run_in_editor("SELECT * FROM no_such_table");
    // Flushing before the restart makes the new application read the runs back from the file.
    history->flush();
    start();

    // The "history: " prefix limits the rows to runs, and "tracks" matches only the first SQL.
    search("history: tracks");
    ASSERT_EQ(titles(),
              (std::vector<std::string>{"SELECT name FROM tracks WHERE duration_ms > 300000"}));
    auto const& row = layer.palette().model().rows().at(0);
    EXPECT_TRUE(row.subtitle.starts_with(app->session.active_profile()->name + " · "))
        << row.subtitle;
    EXPECT_TRUE(row.subtitle.ends_with(" ms")) << row.subtitle;

    // Newest first; a failure says so with the engine's text.
    search("history: select");
    ASSERT_EQ(titles().size(), 3u);
    EXPECT_EQ(titles()[0], "SELECT * FROM no_such_table");
    EXPECT_NE(layer.palette().model().rows()[0].subtitle.find("✕ no such table: no_such_table"),
              std::string::npos)
        << layer.palette().model().rows()[0].subtitle;

    // The palette reads a run with its SQL.
    auto const node = layer.palette().accessibility();
    // Walks the palette's tree depth first and returns the first list item found.
    std::function<ui::a11y::AccessNode const*(ui::a11y::AccessNode const&)> first_item =
        [&](ui::a11y::AccessNode const& n) -> ui::a11y::AccessNode const* {
        if (n.role == ui::a11y::Role::ListItem)
            return &n;
        for (auto const& child : n.children)
            if (auto const* found = first_item(child))
                return found;
        return nullptr;
    };
    auto const* item = first_item(node);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->label, "SELECT * FROM no_such_table");
}

TEST_F(HistoryInThePalette, ChoosingARunOpensItAndItsSecondActionRunsItAgain) {
    run_in_editor("SELECT 'from the history' AS origin");
    // The editor is changed so that opening from the history visibly replaces its text.
    ASSERT_TRUE(replace_editor_text(*app->document(), "SELECT 'typed meanwhile'"));
    frame();
    // The result generation counts the results applied; opening a run must leave it unchanged.
    auto const before = app->session.result_generation;

    search("history: origin");
    ASSERT_EQ(titles().size(), 1u);
    // The row says it has other actions (→).
    EXPECT_TRUE(layer.palette().model().rows()[0].more_actions);
    send(key(NamedKey::Enter));
    settle();
    EXPECT_FALSE(layer.palette().is_open());
    EXPECT_EQ(app->editor_text(), "SELECT 'from the history' AS origin");
    EXPECT_EQ(app->session.result_generation, before); // opened, not run

    search("history: origin");
    // ArrowRight switches the palette to the row's actions, and the second action is "Run again".
    send(key(NamedKey::ArrowRight));
    ASSERT_EQ(layer.palette().model().view(), PaletteView::Actions);
    ASSERT_EQ(titles(), (std::vector<std::string>{"Open in editor", "Run again"}));
    send(key(NamedKey::ArrowDown));
    send(key(NamedKey::Enter));
    settle();
    EXPECT_EQ(app->session.result_generation, before + 1);
    // Running again records the run a second time.
    EXPECT_EQ(history->search("origin", 0, 10).total, 2u);
}

TEST_F(HistoryInThePalette, RunningAgainAWriteWaitsForConfirmation) {
    run_in_editor("DELETE FROM invoices WHERE 1 = 0");
    // The editor held it; the user confirmed.
    ASSERT_TRUE(app->session.pending_confirmation);
    // The write was held by the confirmation check and is only recorded once it has been
    // confirmed.
    confirm_held(app->session);
    settle();
    ASSERT_EQ(history->search("DELETE", 0, 10).total, 1u);

    search("history: delete invoices");
    send(key(NamedKey::ArrowRight));
    send(key(NamedKey::ArrowDown));
    ASSERT_EQ(titles().at(1), "Run again");
    send(key(NamedKey::Enter));
    settle();
    // Running the write again from the history holds it again, marked with RunSource::History,
    // rather than running it.
    auto const& held = app->session.pending_confirmation;
    ASSERT_TRUE(held.has_value()) << app->session.status.text();
    EXPECT_EQ(held->sql, "DELETE FROM invoices WHERE 1 = 0");
    EXPECT_EQ(held->source, RunSource::History);
}

TEST_F(HistoryInThePalette, ClearingAsksFirst) {
    run_in_editor("SELECT 'soon forgotten'");
    history->flush();
    ASSERT_TRUE(std::filesystem::exists(state_folder() / k_history_file_name));

    search("clear history");
    ASSERT_FALSE(titles().empty());
    ASSERT_EQ(titles()[0], "Clear history");
    send(key(NamedKey::Enter));
    // The first Enter only asks, so the entry is still there.
    ASSERT_EQ(layer.palette().model().view(), PaletteView::Confirm);
    EXPECT_EQ(history->size(), 1u);
    send(key(NamedKey::Enter));
    settle();
    EXPECT_EQ(history->size(), 0u);
    // After the second Enter and a flush, the file no longer holds the run's SQL.
    history->flush();
    EXPECT_EQ(read_text(state_folder() / k_history_file_name).find("soon forgotten"),
              std::string::npos);
    search("history: forgotten");
    EXPECT_TRUE(titles().empty());
}

TEST_F(HistoryInThePalette, TurnedOffNothingIsWrittenAndTheChoiceStays) {
    search("turn off query history");
    ASSERT_FALSE(titles().empty());
    ASSERT_EQ(titles()[0], "Turn off query history");
    send(key(NamedKey::Enter));
    settle();
    EXPECT_FALSE(history->enabled());
    run_in_editor("SELECT 'not to be kept'");
    history->flush();
    // With history off, the state folder is never created.
    EXPECT_FALSE(std::filesystem::exists(state_folder()));

    // After a restart, the off setting read from config still holds.
    start();
    EXPECT_FALSE(history->enabled());
    search("turn on query history");
    ASSERT_EQ(titles().at(0), "Turn on query history");
    send(key(NamedKey::Enter));
    settle();
    run_in_editor("SELECT 'kept again'");
    history->flush();
    EXPECT_NE(read_text(state_folder() / k_history_file_name).find("kept again"),
              std::string::npos);
    EXPECT_TRUE(load_history_enabled(config_folder()));
}

TEST_F(HistoryInThePalette, NothingOfItGoesIntoTheWorkspaceFolder) {
    run_in_editor("SELECT 'a marker only the history holds'");
    history->flush();
    EXPECT_NE(read_text(state_folder() / k_history_file_name).find("a marker only the history"),
              std::string::npos);
    // The marker is in the history file but in no file of the workspace folder.
    EXPECT_EQ(all_bytes_under(folder.path()).find("a marker only the history"), std::string::npos);
}

} // namespace
} // namespace dbc
