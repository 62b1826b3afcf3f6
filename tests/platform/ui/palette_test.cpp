// The command palette and the task row over the real search catalog: ranking, the keyboard
// and mouse flow, each kind of action (fixed, parameterised, destructive, unavailable, tracked
// and untracked), accessibility and drawing.

#include "palette_support.hpp"
#include "text_widgets_support.hpp"

#include "platform/qt/painter_scene.hpp"
#include "platform/qt/qt_text.hpp"
#include "platform/ui/palette_layer.hpp"
#include "platform/ui/recording_scene.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace dbc::ui::testing {
namespace {

using actions::TaskMode;

// The window every frame lays the layer out in; the drawing tests check the scrim and the card
// against it, and the real-font test sizes its image from it.
constexpr Size k_window{1000.0, 700.0};

// Each test gets a fresh application object, provider, task recorder and palette layer; the
// application object is declared before the layer, so it is already constructed when the layer
// takes its address.
class PaletteTest : public ::testing::Test {
protected:
    // The catalog and the connected workspace resource are published and wired into the
    // application object first; the closing frame then lays the layer out before any test sends an
    // event.
    void SetUp() override {
        provider.publish(workspace_resources());
        provider.set_listed({workspace_resource(true)});
        app.set_resource_provider(&provider);
        app.set_task_handler(&tasks);
        frame();
    }

    // One frame the way the frame host runs it.
    void frame(Instant now = Clock::now()) {
        // Live tasks are polled before the layer updates, so the task row sees the newest answer
        // in the same frame; the time is passed through so a test can hand in a later instant and
        // let a timed answer expire.
        app.poll_live_tasks();
        layer.update(now);
        layer.layout(k_window);
    }

    // A frame follows every event, so rankings, task starts and task-row changes are visible to
    // the next assertion; the return value is whether the layer claimed the event. Tests that must
    // observe the state before the next frame call handle_event themselves.
    bool send(Event const& event) {
        EventContext ctx;
        layer.handle_event(event, ctx);
        frame();
        return ctx.handled;
    }

    // Ctrl+K toggles the palette, so calling this while it is already open would close it; tests
    // that reuse the fixture call close_palette first.
    void open() { ASSERT_TRUE(send(chr("k", ctrl()))); }

    // One key event per character (UTF-8), spaces as the Space key.
    void type_text(std::string_view text) {
        // Walks the text by whole UTF-8 sequences so that a multi-byte character reaches the
        // palette as one character event.
        std::size_t i = 0;
        while (i < text.size()) {
            auto const lead = static_cast<unsigned char>(text[i]);
            // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below
            // 0xF0 three, otherwise four. In "EXPÖRT" the Ö is a two-byte sequence, so six events
            // are sent for six characters; because i always advances by n, a continuation byte is
            // never read as a lead.
            std::size_t const n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            std::string_view const c = text.substr(i, n);
            // A space goes out as the Space key rather than as a character event.
            send(c == " " ? key(NamedKey::Space) : chr(c));
            i += n;
        }
    }

    // Always opens first, so the palette must be closed when this is called.
    void search(std::string_view text) {
        open();
        type_text(text);
    }

    PaletteModel& model() { return layer.palette().model(); }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (auto const& row : model().rows())
            out.push_back(row.title);
        return out;
    }

    std::string selected_title() {
        auto const s = model().selected();
        // An absent selection yields a readable placeholder, so a failed comparison prints it
        // instead of dereferencing an empty optional.
        return s ? model().rows()[*s].title : std::string("(none)");
    }

    TestApp app;
    FakeProvider provider;
    RecordingTasks tasks;
    PaletteLayer layer{&app};
};

// With an empty query, the listed workspace actions come first, followed by the catalog entries in
// the order they were published, and the first row is selected. The connection row offers more
// actions; the table row does not.
TEST_F(PaletteTest, EmptyQueryListsTheWorkspaceActionsThenTheCatalogInOrder) {
    open();
    auto const t = titles();
    std::vector<std::string> const expected{
        "Run SQL", "Save current query",   "Chinook",     "Warehouse",  "tracks", "TrackId",
        "Name",    "Current query result", "Transaction", "Top artists"};
    EXPECT_EQ(t, expected);
    EXPECT_EQ(selected_title(), "Run SQL");
    EXPECT_EQ(model().rows()[0].subtitle, "SQL query");
    EXPECT_EQ(model().rows()[2].provider, "Database");
    EXPECT_TRUE(model().rows()[2].more_actions);
    EXPECT_FALSE(model().rows()[4].more_actions);
}

// Each case names the row that must rank first. Rows found through an action label are titled
// "label · resource title", while rows found through an entry carry the entry's title alone.
TEST_F(PaletteTest, ActionLabelsFindTheirOwnRows) {
    struct Case {
        std::string name;
        std::string query;
        std::string first;
    };
    std::vector<Case> const cases{
        {"export", "export csv", "Export CSV · Current query result"},
        {"commit", "commit", "Commit transaction · Transaction"},
        {"rollback by a word of its label", "roll back", "Roll back transaction · Transaction"},
        {"rename", "rename ware", "Rename · Warehouse"},
        {"an entry by its title", "tracks", "tracks"},
        {"a prefix", "trac", "tracks"},
        {"a workspace action", "run sql", "Run SQL"},
        {"a saved query", "top art", "Top artists"},
        {"case and accents fold", "EXPÖRT", "Export CSV · Current query result"},
        {"connect by its label", "connect chinook", "Connect · Chinook"},
        {"a one-action resource by its label", "browse tracks", "Browse rows · tracks"},
        {"the start of a label", "brow trackid", "Browse rows · TrackId"},
        {"a label alone lists its resources", "browse rows", "Browse rows · tracks"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // search reopens with Ctrl+K, so the previous case's palette is closed first.
        layer.close_palette();
        search(c.query);
        ASSERT_FALSE(model().rows().empty());
        EXPECT_EQ(model().rows()[0].title, c.first);
        EXPECT_EQ(*model().selected(), 0u);
        // Each action is listed once, whether found by its entry or by its label.
        std::vector<std::string> addresses;
        for (auto const& row : model().rows())
            addresses.push_back(row.address.encode());
        // Sorting puts equal addresses next to each other, so adjacent_find returns end only when
        // no action appears twice.
        std::sort(addresses.begin(), addresses.end());
        EXPECT_EQ(std::adjacent_find(addresses.begin(), addresses.end()), addresses.end());
    }
}

// Every character is sent as its own event, and the first row is recorded after each one. Only the
// final ranking is asserted; the earlier prefixes are just collected.
TEST_F(PaletteTest, EveryKeystrokeRanksAgain) {
    open();
    std::vector<std::string> firsts;
    for (char c : std::string("expor")) {
        send(chr(std::string(1, c)));
        firsts.push_back(model().rows().empty() ? "" : model().rows()[0].title);
    }
    EXPECT_EQ(firsts.back(), "Export CSV · Current query result");
    EXPECT_EQ(model().input(), "expor");
    // Five Backspaces undo the five typed characters, and the list returns to the empty-query
    // order.
    for (int i = 0; i < 5; ++i)
        send(key(NamedKey::Backspace));
    EXPECT_EQ(model().input(), "");
    EXPECT_EQ(titles().front(), "Run SQL");
    // A query that matches nothing leaves no rows and no selection.
    type_text("zzzqqq");
    EXPECT_TRUE(model().rows().empty());
    EXPECT_FALSE(model().selected());
    // Enter on nothing runs nothing.
    send(key(NamedKey::Enter));
    EXPECT_TRUE(tasks.starts.empty());
    EXPECT_TRUE(layer.palette().is_open());
}

// ArrowUp on row 0 stays on row 0, and twenty ArrowDowns stop on the last row, so the selection
// clamps instead of wrapping.
TEST_F(PaletteTest, ArrowsMoveTheSelectionAndEnterStartsATrackedTask) {
    search("tracks");
    ASSERT_GE(model().rows().size(), 3u);
    send(key(NamedKey::ArrowUp));
    EXPECT_EQ(*model().selected(), 0u);
    send(key(NamedKey::ArrowDown));
    send(key(NamedKey::ArrowDown));
    EXPECT_EQ(*model().selected(), 2u);
    send(key(NamedKey::ArrowUp));
    EXPECT_EQ(*model().selected(), 1u);
    for (int i = 0; i < 20; ++i)
        send(key(NamedKey::ArrowDown));
    EXPECT_EQ(*model().selected(), model().rows().size() - 1);
    send(key(NamedKey::Home)); // the caret's key, not the list's
    // Home has just moved the caret, not the selection, so PageUp is what brings the selection
    // back to row 0.
    send(key(NamedKey::PageUp));
    EXPECT_EQ(*model().selected(), 0u);

    // Row 0 for "tracks" is the entry itself; Enter runs the action that entry opens. A tracked
    // start closes the palette, and the task row takes the "label · title" text.
    send(key(NamedKey::Enter));
    ASSERT_EQ(tasks.starts.size(), 1u);
    EXPECT_EQ(tasks.starts[0].action, operation("browse tracks"));
    EXPECT_EQ(tasks.starts[0].mode, TaskMode::Tracked);
    EXPECT_FALSE(layer.palette().is_open());
    EXPECT_EQ(layer.task_row().text(), "Browse rows · tracks");
}

// An untracked action closes the palette without showing a task row.
TEST_F(PaletteTest, ImmediateActionsRunUntrackedAndClose) {
    search("show query result");
    // Found by its label it ranks above the entry that opens the same action.
    ASSERT_EQ(selected_title(), "Show query result · Current query result");
    // The entry row that opens the same action is left out entirely, so the action is listed only
    // once.
    EXPECT_EQ(std::count_if(model().rows().begin(), model().rows().end(),
                            [](PaletteRow const& r) { return r.title == "Current query result"; }),
              0);
    send(key(NamedKey::Enter));
    ASSERT_EQ(tasks.starts.size(), 1u);
    EXPECT_EQ(tasks.starts[0].action, operation("show 7"));
    EXPECT_EQ(tasks.starts[0].mode, TaskMode::Untracked);
    EXPECT_FALSE(layer.palette().is_open());
    EXPECT_FALSE(layer.task_row().visible());
}

// Both keys must open the same actions view, so the same checks run once per key, with the palette
// closed before each pass.
TEST_F(PaletteTest, ArrowRightAndTabListTheResourceActions) {
    for (auto const& opener : {key(NamedKey::ArrowRight), key(NamedKey::Tab)}) {
        layer.close_palette();
        search("ware");
        ASSERT_EQ(selected_title(), "Warehouse");
        send(opener);
        ASSERT_EQ(model().view(), PaletteView::Actions);
        EXPECT_EQ(model().subject(), "Warehouse");
        EXPECT_EQ(titles(),
                  (std::vector<std::string>{"Connect", "Remove saved connection", "Rename"}));
        EXPECT_EQ(selected_title(), "Connect"); // the action the row opens
        EXPECT_EQ(model().input(), "");
        // The input filters the actions.
        type_text("ren");
        EXPECT_EQ(titles(), std::vector<std::string>{"Rename"});
        // Escape from the actions view restores the results and the earlier query in both the
        // model and the input widget; a second Escape closes the palette.
        send(key(NamedKey::Escape));
        EXPECT_EQ(model().view(), PaletteView::Results);
        EXPECT_EQ(model().input(), "ware");
        EXPECT_EQ(layer.palette().input().text(), "ware");
        send(key(NamedKey::Escape));
        EXPECT_FALSE(layer.palette().is_open());
    }
    // → inside the query moves the caret instead.
    search("ware");
    // ArrowLeft puts the caret before the last letter, so the first ArrowRight only moves the
    // caret back to the end. Only the second ArrowRight, with the caret at the end, opens the
    // actions.
    send(key(NamedKey::ArrowLeft));
    send(key(NamedKey::ArrowRight));
    EXPECT_EQ(model().view(), PaletteView::Results);
    send(key(NamedKey::ArrowRight));
    EXPECT_EQ(model().view(), PaletteView::Actions);
    send(key(NamedKey::ArrowLeft)); // with an empty filter: back
    EXPECT_EQ(model().view(), PaletteView::Results);
}

// A parameterised edit first clears the input to collect its text. Typing alone sends nothing;
// Enter then hands the finished edit to the application object's sink instead of the task handler.
TEST_F(PaletteTest, AParameterisedActionAsksForItsTextAndGoesToTheSink) {
    search("rename chinook");
    ASSERT_EQ(selected_title(), "Rename · Chinook");
    send(key(NamedKey::Enter));
    ASSERT_EQ(model().view(), PaletteView::Parameter);
    EXPECT_EQ(model().pending_parameter()->label, "Connection name");
    EXPECT_EQ(layer.palette().input().text(), "");
    type_text("Music store");
    EXPECT_TRUE(app.sunk.empty());
    send(key(NamedKey::Enter));
    ASSERT_EQ(app.sunk.size(), 1u);
    EXPECT_EQ(app.sunk[0], edit("rename Chinook to Music store"));
    EXPECT_TRUE(tasks.starts.empty()); // an edit is not an operation
    EXPECT_FALSE(layer.palette().is_open());
}

// A destructive action stops in the confirm view. Typed text is ignored there, and Escape returns
// to the results with the query kept; confirming takes a second Enter.
TEST_F(PaletteTest, DestructiveActionsWaitForConfirmation) {
    search("commit");
    send(key(NamedKey::Enter));
    ASSERT_EQ(model().view(), PaletteView::Confirm);
    EXPECT_EQ(model().pending_label(), "Commit transaction");
    type_text("x"); // typing does not confirm
    EXPECT_TRUE(tasks.starts.empty());
    send(key(NamedKey::Escape));
    EXPECT_EQ(model().view(), PaletteView::Results);
    EXPECT_EQ(model().input(), "commit");
    EXPECT_TRUE(tasks.starts.empty());

    send(key(NamedKey::Enter));
    ASSERT_EQ(model().view(), PaletteView::Confirm);
    send(key(NamedKey::Enter));
    ASSERT_EQ(tasks.starts.size(), 1u);
    EXPECT_EQ(tasks.starts[0].action, operation("COMMIT"));
    EXPECT_EQ(tasks.starts[0].mode, TaskMode::Tracked);

    // The confirm button, by mouse, for a destructive edit.
    search("remove saved query");
    ASSERT_EQ(selected_title(), "Remove saved query · Top artists");
    send(key(NamedKey::Enter));
    ASSERT_EQ(model().view(), PaletteView::Confirm);
    Rect const button = layer.palette().geometry().confirm_button;
    ASSERT_FALSE(button.is_empty());
    send(press(button.center()));
    ASSERT_EQ(app.sunk.size(), 1u);
    EXPECT_EQ(app.sunk[0], edit("remove q1"));
}

// A text action that is also destructive asks for its text first and for confirmation second.
// Escape from the confirm view steps back to the text with the input unchanged, so Enter twice
// submits and then confirms.
TEST_F(PaletteTest, ADestructiveTextActionAsksTheTextThenConfirmation) {
    search("run sql");
    send(key(NamedKey::Enter));
    ASSERT_EQ(model().view(), PaletteView::Parameter);
    type_text("DELETE FROM t");
    send(key(NamedKey::Enter));
    ASSERT_EQ(model().view(), PaletteView::Confirm);
    EXPECT_EQ(model().pending_text(), "DELETE FROM t");
    // Back to the text, unchanged.
    send(key(NamedKey::Escape));
    ASSERT_EQ(model().view(), PaletteView::Parameter);
    EXPECT_EQ(layer.palette().input().text(), "DELETE FROM t");
    send(key(NamedKey::Enter));
    send(key(NamedKey::Enter));
    ASSERT_EQ(tasks.starts.size(), 1u);
    EXPECT_EQ(tasks.starts[0].action, operation("sql DELETE FROM t"));
    EXPECT_EQ(tasks.starts[0].mode, TaskMode::Tracked);
}

TEST_F(PaletteTest, AnUnavailableActionShowsItsMessageAndDoesNothing) {
    // The workspace is listed without its connection, so Run SQL is unavailable and carries its
    // message.
    provider.set_listed({workspace_resource(false)});
    search("run sql");
    ASSERT_EQ(selected_title(), "Run SQL");
    EXPECT_EQ(model().rows()[0].unavailable, "Open a saved connection before running SQL");
    // Enter on an unavailable row only shows that message as a notice: no task starts, and the
    // view and the palette stay as they were.
    send(key(NamedKey::Enter));
    EXPECT_EQ(model().notice(), "Open a saved connection before running SQL");
    EXPECT_EQ(model().view(), PaletteView::Results);
    EXPECT_TRUE(tasks.starts.empty());
    EXPECT_TRUE(layer.palette().is_open());
    // The next keystroke clears it.
    type_text(" ");
    EXPECT_FALSE(model().notice());
}

// The refusal is set before the start. The palette then stays open with the reason shown as an
// error notice, and no task row appears.
TEST_F(PaletteTest, ARefusedStartKeepsThePaletteOpenWithTheReason) {
    tasks.refuse_with = "another database operation is already running";
    search("begin");
    send(key(NamedKey::Enter));
    EXPECT_EQ(model().notice(), "another database operation is already running");
    EXPECT_TRUE(model().notice_is_error());
    EXPECT_TRUE(layer.palette().is_open());
    EXPECT_FALSE(layer.task_row().visible());
}

TEST_F(PaletteTest, AnActionGoneSinceItWasListedIsReported) {
    search("top artists");
    // The catalog is republished without its last entry while the palette still lists that entry's
    // row.
    auto resources = workspace_resources();
    resources.pop_back(); // the saved query is removed by a collaborator
    provider.publish(std::move(resources));
    // Before the next frame follows the catalog, Enter finds the resource gone.
    EventContext ctx;
    // Sent without the usual frame, so Enter acts on the stale row, and the failed lookup turns
    // into a notice instead of a start.
    layer.handle_event(key(NamedKey::Enter), ctx);
    EXPECT_EQ(model().notice(), "This item is no longer available");
    EXPECT_TRUE(tasks.starts.empty());
    // Only this frame re-ranks against the new catalog, and that is when the row disappears.
    frame();
    EXPECT_TRUE(std::none_of(model().rows().begin(), model().rows().end(),
                             [](PaletteRow const& r) { return r.title == "Top artists"; }));
}

TEST_F(PaletteTest, FollowsACatalogChangeAndKeepsTheSelection) {
    search("t");
    send(key(NamedKey::ArrowDown));
    // The selected row's address is kept, because the row's index will move.
    auto const kept = model().rows()[*model().selected()].address;
    auto resources = workspace_resources();
    // The new saved query is inserted at the front, which shifts the rows after it. Its fields are
    // the resource (id, type, title, one fixed run action), then what it opens, its title,
    // subtitle and search text.
    resources.insert(resources.begin(),
                     {actions::Resource{"saved-query:q0",
                                        "database.saved-query",
                                        "Tiny",
                                        {actions::ActionSpec::fixed("run", "Run saved query",
                                                                    operation("tiny"))}},
                      "run", "Tiny", "Collaborative saved query", "Tiny"});
    provider.publish(std::move(resources));
    frame();
    // The selection follows the address rather than the index across the republish.
    EXPECT_EQ(model().rows()[*model().selected()].address, kept);
    EXPECT_TRUE(std::any_of(model().rows().begin(), model().rows().end(),
                            [](PaletteRow const& r) { return r.title == "Tiny"; }));
}

// Three hundred tables match one query. The palette loads them a page at a time: a query starts
// with exactly one page of rows.
TEST_F(PaletteTest, MoreRowsLoadAtTheEndOfTheList) {
    std::vector<FakeProvider::Published> many;
    for (int i = 0; i < 300; ++i) {
        std::string const name = "table_" + std::to_string(i);
        many.push_back({actions::Resource{
                            "relation/" + name,
                            "database.table",
                            name,
                            {actions::ActionSpec::fixed("browse", "Browse rows", operation(name))}},
                        "browse", name, "main." + name, "main " + name + " Table"});
    }
    provider.publish(std::move(many));
    search("browse table");
    EXPECT_EQ(model().rows().size(), PaletteModel::k_page);
    EXPECT_EQ(model().rows()[0].title, "Browse rows · table_0");
    layer.close_palette();
    // Moving down past the loaded rows must load more; otherwise the selection would clamp on the
    // last loaded row and never reach 120.
    search("table");
    EXPECT_EQ(model().rows().size(), PaletteModel::k_page);
    for (int i = 0; i < 120; ++i)
        send(key(NamedKey::ArrowDown));
    EXPECT_EQ(*model().selected(), 120u);
    EXPECT_GT(model().rows().size(), 120u);
    // The selected row is on screen.
    EXPECT_TRUE(layer.palette().row_rect(120).has_value());
    send(key(NamedKey::Enter));
    ASSERT_EQ(tasks.starts.size(), 1u);
    EXPECT_EQ(tasks.starts[0].action.payload, "table_120");
}

TEST_F(PaletteTest, TheMouseHoversClicksAndDismisses) {
    search("t");
    auto const t = titles();
    // If "tracks" were missing, the index would equal the row count; row_rect would then have no
    // value, and the next assertion would stop the test.
    auto const index =
        static_cast<std::size_t>(std::find(t.begin(), t.end(), "tracks") - t.begin());
    auto const row = layer.palette().row_rect(index);
    ASSERT_TRUE(row);
    send(press(row->center()));
    ASSERT_EQ(tasks.starts.size(), 1u);
    EXPECT_EQ(tasks.starts[0].action, operation("browse tracks"));

    open();
    Rect const card = layer.palette().geometry().card;
    // A press five units above and to the left of the card lands on the scrim. It is claimed and
    // closes the palette.
    EXPECT_TRUE(send(press({card.x0 - 5.0, card.y0 - 5.0})));
    EXPECT_FALSE(layer.palette().is_open());
}

// While the palette is closed, characters and presses pass through unclaimed. Once it is open it
// claims moves and wheel events too, but only the character changes the query.
TEST_F(PaletteTest, ControlKTogglesAndTheOpenPaletteTakesEveryEvent) {
    EXPECT_FALSE(send(chr("a")));
    EXPECT_FALSE(send(press({10.0, 10.0})));
    open();
    EXPECT_TRUE(send(chr("a")));
    EXPECT_TRUE(send(move_to({10.0, 10.0})));
    EXPECT_TRUE(send(wheel({500.0, 300.0}, {0.0, -1.0})));
    EXPECT_EQ(model().input(), "a");
    EXPECT_TRUE(send(chr("k", ctrl())));
    EXPECT_FALSE(layer.palette().is_open());
    // Opening again starts from an empty query.
    open();
    EXPECT_EQ(model().input(), "");
    EXPECT_EQ(layer.palette().input().text(), "");
}

// A tracked task shows the task row while it is live. Ordinary frames poll it with cancel false,
// and the cancel button polls the same task id with cancel true.
TEST_F(PaletteTest, TheTaskRowCancelsByPollingWithCancel) {
    search("export csv");
    send(key(NamedKey::Enter));
    ASSERT_EQ(tasks.starts.size(), 1u);
    ASSERT_TRUE(layer.task_row().visible());
    EXPECT_EQ(layer.task_row().text(), "Export CSV · Current query result");
    auto const live = layer.task_row().live_task();
    ASSERT_TRUE(live);
    // Frames poll without cancelling.
    frame();
    ASSERT_FALSE(tasks.polls.empty());
    EXPECT_FALSE(tasks.polls.back().second);

    Rect const cancel = layer.task_row().cancel_rect();
    ASSERT_FALSE(cancel.is_empty());
    EXPECT_TRUE(send(press(cancel.center())));
    EXPECT_EQ(tasks.polls.back(), std::make_pair(*live, true));
    // After the cancel request, the row shows the handler's answer and no longer holds a live
    // task.
    EXPECT_EQ(layer.task_row().text(), "Cancellation requested for this query");
    EXPECT_FALSE(layer.task_row().live_task());
    // Shown briefly, then gone.
    frame(Clock::now() + TaskRow::k_answer_time + std::chrono::milliseconds(10));
    EXPECT_FALSE(layer.task_row().visible());
}

TEST_F(PaletteTest, TheTaskRowShowsTheFinalAnswerBriefly) {
    search("begin");
    send(key(NamedKey::Enter));
    ASSERT_TRUE(layer.task_row().live_task());
    // With finished set, the next poll reports the task done, and the row shows the title with
    // "Done" appended.
    tasks.finished = true;
    frame();
    EXPECT_FALSE(layer.task_row().live_task());
    EXPECT_EQ(layer.task_row().text(), "Begin transaction · Transaction · Done");
    // The answer is still on screen, and the layer keeps asking for frames.
    EXPECT_TRUE(layer.needs_frame());
    // The accessible Cancel is offered only while the task is live.
    auto const nodes = layer.accessibility();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, "tasks.row");
    EXPECT_EQ(nodes[0].find("tasks.cancel"), nullptr);
}

// The palette is exposed as a dialog holding a text input and a list. The first list item is
// selected and reports the full row count as its set size.
TEST_F(PaletteTest, AccessibilityDescribesTheDialogInputListAndItems) {
    search("tra");
    auto nodes = layer.accessibility();
    ASSERT_EQ(nodes.size(), 1u);
    auto const& dialog = nodes[0];
    EXPECT_EQ(dialog.role, a11y::Role::Dialog);
    EXPECT_EQ(dialog.id, "palette");
    auto const* input = dialog.find("palette.input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->role, a11y::Role::TextInput);
    EXPECT_EQ(input->value, "tra");
    auto const* list = dialog.find("palette.list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role, a11y::Role::List);
    ASSERT_FALSE(list->children.empty());
    EXPECT_EQ(list->children[0].role, a11y::Role::ListItem);
    EXPECT_EQ(list->children[0].label, model().rows()[0].title);
    EXPECT_TRUE(list->children[0].flags.selected);
    EXPECT_EQ(list->children[0].set_size, static_cast<int>(model().rows().size()));

    // Setting the input's value searches; activating an item runs it.
    EXPECT_EQ(layer.semantic_action("palette.input", SemanticAction::set_value("export")),
              ActionResult::Handled);
    frame();
    EXPECT_EQ(selected_title(), "Export CSV · Current query result");
    EXPECT_EQ(layer.semantic_action("palette.item:0", SemanticAction::activate()),
              ActionResult::Handled);
    ASSERT_EQ(tasks.starts.size(), 1u);
    EXPECT_EQ(tasks.starts[0].action, operation("export 7"));
    // This frame polls the newly started task, after which the task row exposes its Cancel button;
    // activating it polls with cancel true.
    frame();
    // The task row's Cancel is an accessible button while the task runs.
    nodes = layer.accessibility();
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_NE(nodes[0].find("tasks.cancel"), nullptr);
    EXPECT_EQ(layer.semantic_action("tasks.cancel", SemanticAction::activate()),
              ActionResult::Handled);
    EXPECT_TRUE(tasks.polls.back().second);

    // The confirmation's buttons.
    search("commit");
    send(key(NamedKey::Enter));
    nodes = layer.accessibility();
    // The task row may still be listed, so the dialog is taken as the last node rather than
    // asserting a single one.
    auto const* dialog2 = &nodes.back();
    ASSERT_NE(dialog2->find("palette.confirm"), nullptr);
    ASSERT_NE(dialog2->find("palette.cancel"), nullptr);
    // Cancel in the confirmation returns to the results without running anything.
    EXPECT_EQ(layer.semantic_action("palette.cancel", SemanticAction::activate()),
              ActionResult::Handled);
    EXPECT_EQ(model().view(), PaletteView::Results);
}

// A layer built without an application object still opens on Ctrl+K, but it lists nothing, and
// Enter neither runs anything nor closes it.
TEST_F(PaletteTest, WithoutAnApplicationObjectNothingRuns) {
    PaletteLayer bare{nullptr};
    EventContext ctx;
    bare.handle_event(chr("k", ctrl()), ctx);
    EXPECT_TRUE(bare.palette().is_open());
    EXPECT_TRUE(bare.palette().model().rows().empty());
    bare.handle_event(key(NamedKey::Enter), ctx);
    EXPECT_TRUE(bare.palette().is_open());
}

// Draws through a recording scene with a fixed text renderer. Every layer it opens is closed, and
// the first rectangle is the scrim over the whole window. The card fits the window and the maximum
// width, and it holds the drawn row text.
TEST_F(PaletteTest, DrawsRowsInsideTheCardOverAScrim) {
    search("t");
    RecordingScene scene;
    FixedTextRenderer text;
    Theme const theme = Theme::light();
    layer.draw(scene, text, theme, Clock::now());
    EXPECT_EQ(scene.open_layers(), 0);
    auto const rects = scene.rects();
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0].rect, (Rect{0.0, 0.0, k_window.width, k_window.height})); // the scrim
    Rect const card = layer.palette().geometry().card;
    EXPECT_LE(card.width(), CommandPalette::k_max_width);
    EXPECT_GE(card.x0, 0.0);
    EXPECT_LE(card.y1, k_window.height);
    auto const* row = scene.find_text("tracks");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(card.contains(row->origin));
    EXPECT_NE(scene.find_text("Commit transaction · Transaction"), nullptr);
}

// Renders the palette with the real fonts when DBC_PALETTE_SHOT names a PNG file to write.
TEST_F(PaletteTest, RendersWithRealFonts) {
    // The unavailable Run SQL row and a selection on the second row are put into the drawn state.
    provider.set_listed({workspace_resource(false)});
    search("t");
    send(key(NamedKey::ArrowDown));
    QImage image(static_cast<int>(k_window.width), static_cast<int>(k_window.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter sits in its own block, so painting ends before the image is saved or read.
        QPainter painter(&image);
        qt::PainterScene scene(painter);
        qt::QtTextRenderer text;
        layer.draw(scene, text, Theme::light(), Clock::now());
    }
    if (char const* path = std::getenv("DBC_PALETTE_SHOT")) {
        EXPECT_TRUE(image.save(QString::fromUtf8(path)));
    }
    // Something was drawn in the card.
    Rect const card = layer.palette().geometry().card;
    // The corner pixel lies under the scrim. A pixel just inside the top of the card must differ
    // from it, which shows that the card was painted.
    EXPECT_NE(image.pixelColor(static_cast<int>(card.center().x), static_cast<int>(card.y0 + 2)),
              image.pixelColor(2, 2));
}
// Exactly one node is focused: the input at first, the selected row after an arrow key, and the
// input again once a character is typed.
TEST_F(PaletteTest, ArrowingHandsTheFocusToTheSelectedRowAndTypingTakesItBack) {
    search("tra");
    // Collects the ids of every focused node in the accessibility tree. It walks the tree with an
    // explicit stack, visiting children after their parent.
    auto focused = [&] {
        std::vector<std::string> ids;
        std::vector<a11y::AccessNode const*> pending;
        auto const nodes = layer.accessibility();
        for (auto const& n : nodes)
            pending.push_back(&n);
        while (!pending.empty()) {
            auto const* n = pending.back();
            pending.pop_back();
            if (n->flags.focused)
                ids.push_back(n->id);
            for (auto const& c : n->children)
                pending.push_back(&c);
        }
        return ids;
    };
    EXPECT_EQ(focused(), (std::vector<std::string>{"palette.input"}));
    send(key(NamedKey::ArrowDown));
    EXPECT_EQ(focused(), (std::vector<std::string>{"palette.item:1"}));
    type_text("c");
    EXPECT_EQ(focused(), (std::vector<std::string>{"palette.input"}));
}

} // namespace
} // namespace dbc::ui::testing
