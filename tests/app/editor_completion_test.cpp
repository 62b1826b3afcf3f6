// Completion in the window's editor on the sample application (real worker, real sample
// database), with real toolkit events sent through the root widget: typing opens the list once
// the pause is over, typing on narrows it, its keys choose and accept as one undoable edit, and
// keys it does not use reach the editor.

#include "app/ui/editor_completion.hpp"
#include "app/ui/layout.hpp"
#include "platform/ui/recording_scene.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace dbc::view {
namespace {

using test::chr;
using test::ctrl;
using test::key;
using test::send;

class EditorCompletionFlow : public ::testing::Test {
protected:
    void SetUp() override {
        app = test::sample_app(1280);
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
        apply_workspace_rect(*app, {0, 0, 1280, 800}, ui::Clock::now());
        frame();
        app->editor.editor().set_text("");
        app->editor.editor().set_focused(true);
    }

    void frame() {
        ui::RecordingScene scene;
        ui::FixedTextRenderer text;
        draw_workspace(*app, scene, text, ui::Theme::light());
    }

    void type(std::string_view text) {
        for (char const c : text) {
            if (c == ' ')
                send(*app, ui::KeyEvent{.key = ui::NamedKey::Space,
                                        .character = " ",
                                        .pressed = true,
                                        .repeat = false,
                                        .modifiers = {}});
            else
                send(*app, chr(std::string(1, c)));
        }
    }

    // The frame after the typing pause.
    void pause() { update_completion(*app, ui::Clock::now() + std::chrono::seconds(1)); }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        if (app->completion.popup.is_open())
            for (auto const& item : app->completion.popup.completion().items)
                out.push_back(item.label);
        return out;
    }

    std::string first() const {
        auto const l = labels();
        return l.empty() ? std::string() : l.front();
    }

    std::unique_ptr<DbClientApp> app;
};

TEST_F(EditorCompletionFlow, TypingOpensNarrowsAndTabAcceptsAsOneEdit) {
    type("SELECT * FROM a");
    EXPECT_FALSE(app->completion.popup.is_open()) << "the keystroke is not held for the list";
    EXPECT_TRUE(completion_waiting(*app));
    pause();
    ASSERT_GE(labels().size(), 2u);
    EXPECT_EQ(labels()[0], "albums");
    EXPECT_EQ(labels()[1], "artists");
    type("r");
    EXPECT_EQ(first(), "artists") << "an open list narrows at once";
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Tab)));
    EXPECT_EQ(app->editor_text(), "SELECT * FROM artists");
    EXPECT_FALSE(app->completion.popup.is_open());
    EXPECT_TRUE(send(*app, chr("z", ctrl())));
    EXPECT_EQ(app->editor_text(), "SELECT * FROM ar");
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Space, ctrl())));
    EXPECT_EQ(first(), "artists") << "asked again after the undo";
}

TEST_F(EditorCompletionFlow, KeysTheListDoesNotUseReachTheEditor) {
    type("SELECT * FROM tr");
    pause();
    ASSERT_EQ(first(), "tracks");
    // Escape closes and changes nothing; Enter on the closed list is a new line.
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Escape)));
    EXPECT_FALSE(app->completion.popup.is_open());
    send(*app, key(ui::NamedKey::Enter));
    EXPECT_EQ(app->editor_text(), "SELECT * FROM tr\n");
    // Control+Space asks at once, with nothing typed.
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Space, ctrl())));
    EXPECT_TRUE(app->completion.popup.is_open());
    // A space typed closes the list and is typed.
    type(" ");
    EXPECT_FALSE(app->completion.popup.is_open());
    EXPECT_EQ(app->editor_text(), "SELECT * FROM tr\n ");
    // Down and Enter accept the second item; the arrows never reach the editor's caret.
    app->editor.editor().set_text("SELECT * FROM a");
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Space, ctrl())));
    ASSERT_GE(labels().size(), 2u);
    EXPECT_TRUE(send(*app, key(ui::NamedKey::ArrowDown)));
    EXPECT_TRUE(app->completion.popup.row_current());
    EXPECT_TRUE(send(*app, key(ui::NamedKey::Enter)));
    EXPECT_EQ(app->editor_text(), "SELECT * FROM artists");
}

TEST_F(EditorCompletionFlow, TheSelectedItemIsTheFocusedListItem) {
    type("SELECT * FROM a");
    pause();
    auto const list = [&] {
        auto node = app->completion.popup.accessibility();
        return node ? *node : ui::a11y::AccessNode{};
    };
    ASSERT_EQ(list().role, ui::a11y::Role::List);
    ASSERT_GE(list().children.size(), 2u);
    EXPECT_TRUE(list().children[0].flags.selected);
    EXPECT_FALSE(list().children[0].flags.focused) << "typing keeps the editor focused";
    send(*app, key(ui::NamedKey::ArrowDown));
    EXPECT_TRUE(list().children[1].flags.selected);
    EXPECT_TRUE(list().children[1].flags.focused);
    EXPECT_EQ(list().children[1].label, "artists");
    EXPECT_EQ(list().children[1].position_in_set, 2);
    EXPECT_EQ(list().children[1].set_size, static_cast<int>(list().children.size()));
}

ui::KeyEvent named(ui::NamedKey k) {
    return std::get<ui::KeyEvent>(key(k));
}

// Enter is the list's only when it adds something: a word typed out in full that the list
// merely repeats is the end of a line, unless the keyboard chose it.
TEST(CompletionPopupKeys, EnterAcceptsOnlyWhatAddsSomething) {
    struct Case {
        char const* name;
        char const* prefix;
        bool arrowed;
        PopupKey expected;
    };
    Case const cases[] = {
        {"a partial word", "na", false, PopupKey::Accept},
        {"the whole word", "name", false, PopupKey::Pass},
        {"the whole word in another case", "NAME", false, PopupKey::Pass},
        {"the whole word, chosen with the arrows", "name", true, PopupKey::Accept},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionPopup popup;
        complete::Completion completion;
        completion.prefix = c.prefix;
        completion.items = {{"name", "name", complete::ItemKind::Column, "TEXT"},
                            {"name_full", "name_full", complete::ItemKind::Column, "TEXT"}};
        popup.show(completion, {0, 0, 1, 16}, {0, 0, 800, 600});
        if (c.arrowed) {
            popup.key(named(ui::NamedKey::ArrowDown));
            popup.key(named(ui::NamedKey::ArrowUp));
        }
        EXPECT_EQ(popup.key(named(ui::NamedKey::Enter)), c.expected);
        EXPECT_EQ(popup.is_open(), c.expected == PopupKey::Accept);
    }
}

} // namespace
} // namespace dbc::view
