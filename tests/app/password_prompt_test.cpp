// The password prompt in the window: it opens when the session asks for a password, takes the
// keyboard from the editor and gives it back, answers Enter and Escape, is a Dialog named by
// its title in the accessibility tree, and never draws or exposes the typed password. The
// server side (a real refusal opening it) is in app_server_test.cpp.

#include "app/ui/password_prompt.hpp"

#include "dialog_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace dbc::view {
namespace {

using testing::AppHarness;
using testing::chr;
using testing::key;

// "Analytics · prod" of the sample: a PostgreSQL profile without a password.
struct PromptWindow {
    AppHarness h;
    ConnectionProfile profile = h.app->session.profiles.at(1);

    void ask(PasswordNeed need, std::string error) {
        h.app->session.password_wanted = PasswordRequest{profile.id, need, std::move(error)};
        h.update();
    }
    PasswordPrompt& prompt() { return h.app->password_prompt; }
};

TEST(PasswordPrompt, OpensWithTheConnectionsNameUserAndHostAndTheRefusalReason) {
    struct Case {
        char const* name;
        PasswordNeed need;
        std::string reason;
    };
    Case const cases[] = {
        {"no password given", PasswordNeed::Missing, ""},
        {"password refused", PasswordNeed::Refused,
         "db error: password authentication failed for user \"analyst\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PromptWindow w;
        w.ask(c.need, "db error: password authentication failed for user \"analyst\"");
        ASSERT_TRUE(w.prompt().is_open());
        EXPECT_EQ(w.prompt().title(), "Password for Analytics · prod");
        EXPECT_EQ(w.prompt().detail(),
                  fmt::format("User {} on {}:{}", w.profile.user, w.profile.host, w.profile.port));
        EXPECT_EQ(w.prompt().reason(), c.reason);
        w.h.draw();
        EXPECT_NE(w.h.scene.find_text("Password for Analytics · prod"), nullptr);
        // The reason is drawn whole, over two lines when it is long.
        std::string drawn;
        for (auto const& t : w.h.scene.texts())
            drawn += t.text + " ";
        EXPECT_NE(drawn.find(c.reason), std::string::npos) << drawn;
    }
}

TEST(PasswordPrompt, TakesTheKeyboardFromTheEditorAndGivesItBack) {
    struct Case {
        char const* name;
        ui::NamedKey closing_key;
        bool remembered;
    };
    Case const cases[] = {{"Enter connects", ui::NamedKey::Enter, true},
                          {"Escape cancels", ui::NamedKey::Escape, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PromptWindow w;
        w.h.app->editor.editor().set_focused(true);
        w.h.app->input.editor_focused = true;
        w.ask(PasswordNeed::Missing, "fe_sendauth: no password supplied");
        EXPECT_FALSE(w.h.app->editor.editor().focused());
        EXPECT_TRUE(w.prompt().input().focused());
        // Typing goes into the prompt, never into the editor behind it.
        std::string const editor_before = w.h.app->editor_text();
        for (char const* ch : {"p", "w", "1"})
            EXPECT_TRUE(w.h.send(chr(ch)));
        EXPECT_EQ(w.prompt().input().text(), "pw1");
        EXPECT_EQ(w.h.app->editor_text(), editor_before);

        EXPECT_TRUE(w.h.send(key(c.closing_key)));
        EXPECT_FALSE(w.prompt().is_open());
        EXPECT_TRUE(w.h.app->editor.editor().focused());
        EXPECT_EQ(w.prompt().input().text(), "") << "the typed text is not kept by the prompt";
        EXPECT_EQ(w.h.app->session.passwords.contains(w.profile.id), c.remembered);
        if (c.remembered) {
            EXPECT_EQ(w.h.app->session.passwords.at(w.profile.id), "pw1");
            EXPECT_EQ(w.h.app->session.active_profile()->id, w.profile.id) << "and connects it";
        }
    }
}

TEST(PasswordPrompt, IsADialogNamedByItsTitleThatNeverExposesThePassword) {
    PromptWindow w;
    w.ask(PasswordNeed::Missing, "");
    for (char const* ch : {"s", "3", "c", "r", "e", "t", "!"})
        w.h.send(chr(ch));
    w.h.draw();
    for (auto const& t : w.h.scene.texts())
        EXPECT_EQ(t.text.find("s3cret"), std::string::npos) << t.text;
    auto const tree = w.h.app->accessibility();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->role, ui::a11y::Role::Dialog);
    EXPECT_EQ(tree->label, "Password for Analytics · prod");
    // The field, the keyring box, Cancel and Connect.
    ASSERT_EQ(tree->children.size(), 4u);
    EXPECT_EQ(tree->children[1].role, ui::a11y::Role::CheckBox);
    EXPECT_EQ(tree->children[1].label, "Remember password in the keyring");
    auto const& field = tree->children[0];
    EXPECT_EQ(field.role, ui::a11y::Role::TextInput);
    EXPECT_TRUE(field.flags.focused);
    EXPECT_TRUE(field.flags.is_protected);
    EXPECT_FALSE(field.value);
    // Only the prompt's own controls answer while it is open.
    EXPECT_TRUE(w.h.app->children().empty());
    EXPECT_EQ(w.h.app->semantic_action("db.new-connection", {ui::ActionKind::Activate, ""}),
              ui::ActionResult::NotHandled);
    EXPECT_EQ(w.h.app->semantic_action("db.password.connect", {ui::ActionKind::Activate, ""}),
              ui::ActionResult::Handled);
    EXPECT_FALSE(w.prompt().is_open());
    EXPECT_EQ(w.h.app->session.passwords.at(w.profile.id), "s3cret!");
}

TEST(PasswordPrompt, AsksNothingForAConnectionThatIsGone) {
    PromptWindow w;
    w.h.app->session.password_wanted =
        PasswordRequest{Uuid::random(), PasswordNeed::Missing, "no password supplied"};
    w.h.update();
    EXPECT_FALSE(w.prompt().is_open());
    EXPECT_FALSE(w.h.app->session.password_wanted);
}

} // namespace
} // namespace dbc::view
