// Passwords kept in the desktop keyring by the user's choice, in the window, against a real
// PostgreSQL (the fixture's) and a real Secret Service (with_keyring.sh: a throwaway
// gnome-keyring-daemon in a private D-Bus session): the dialog's box stores the password, a
// connection without a password in memory finds it there before any prompt, the prompt's box
// stores what was typed, unchecking in Edit and removing the connection clean it up, and no file
// of the workspace folder or the state folder ever holds it.

#include "app/connections.hpp"
#include "app/keyring_passwords.hpp"
#include "app/responses.hpp"
#include "platform/secrets/secret_store.hpp"
#include "servers/server_env.hpp"

#include "dialog_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace dbc::view {
namespace {

using testing::AppHarness;

// Serves the worker and the keyring until neither has anything left, one frame after another.
void settle(AppHarness& h) {
    while (true) {
        settle_and_apply(h.app->session);
        while (h.app->keyring.outstanding() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.update();
        if (h.app->session.worker.outstanding() == 0 && h.app->keyring.outstanding() == 0)
            return;
    }
}

std::optional<std::string> kept(std::string const& id) {
    auto found = secrets::make_desktop_secret_store()->lookup(id);
    EXPECT_TRUE(found) << found.error();
    return found ? *found : std::nullopt;
}

// Files under `folder` whose bytes hold `needle`.
std::vector<std::string> files_holding(std::filesystem::path const& folder,
                                       std::string const& needle) {
    std::vector<std::string> hits;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        return hits;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos)
            hits.push_back(entry.path().string());
    }
    return hits;
}

std::filesystem::path state_folder() {
    if (char const* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return state;
    return std::filesystem::path(std::getenv("HOME")) / ".local" / "state";
}

// As after a restart: no password in memory for the connection.
void forget_password(DbSession& session, Uuid const& id) {
    remember_password(session, id, "");
    for (auto& p : session.profiles)
        if (p.id == id)
            p.password.clear();
}

std::size_t index_of(DbSession const& session, Uuid const& id) {
    for (std::size_t i = 0; i < session.profiles.size(); ++i)
        if (session.profiles[i].id == id)
            return i;
    ADD_FAILURE() << "the connection is not listed";
    return 0;
}

TEST(KeyringFlow, StoresFindsBeforeThePromptAndCleansUp) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    auto const env = test::load_server_env().value();
    std::string const password = env.at("DBC_TEST_PG_PASSWORD");
    AppHarness h(AppHarness::Mode::Sample, 1280, 800, /*desktop_keyring=*/true);
    auto& app = *h.app;
    settle(h);
    ASSERT_EQ(app.keyring.availability(), KeyringPasswords::Availability::Available);

    // 1. The dialog's box, checked, stores the password under the new connection's id.
    app.dialog.open_with_defaults();
    h.update();
    EXPECT_FALSE(app.dialog.keyring_box.checked) << "off by default";
    EXPECT_TRUE(app.dialog.keyring_box.enabled());
    app.dialog.input(DialogField::Name).set_text("Keyring PG");
    app.dialog.input(DialogField::Host).set_text(env.at("DBC_TEST_PG_HOST"));
    app.dialog.input(DialogField::Port).set_text(pg_port);
    app.dialog.input(DialogField::Database).set_text(env.at("DBC_TEST_PG_DATABASE"));
    app.dialog.input(DialogField::User).set_text(env.at("DBC_TEST_PG_USER"));
    app.dialog.input(DialogField::Password).set_text(password);
    app.dialog.keyring_box.toggle();
    save_dialog(app);
    settle(h);
    ASSERT_NE(app.session.active_profile(), nullptr);
    Uuid const id = app.session.active_profile()->id;
    EXPECT_EQ(app.session.active_profile()->name, "Keyring PG");
    EXPECT_TRUE(app.session.connected) << app.session.status.text();
    EXPECT_EQ(kept(id.to_string()), password);

    // 2. Forgotten in memory (as after a restart): the keyring answers before any prompt.
    forget_password(app.session, id);
    connect_active(app.session);
    settle(h);
    EXPECT_FALSE(app.password_prompt.is_open());
    EXPECT_TRUE(app.session.connected) << app.session.status.text();

    // 3. Edit: the box shows what the keyring holds; unchecking it removes the password.
    ASSERT_TRUE(app.edit_connection(id));
    settle(h);
    EXPECT_TRUE(app.dialog.keyring_box.checked);
    app.dialog.keyring_box.toggle();
    save_dialog(app);
    settle(h);
    EXPECT_EQ(kept(id.to_string()), std::nullopt);

    // 4. Nothing kept: the prompt asks; its box stores the typed password.
    forget_password(app.session, id);
    connect_active(app.session);
    settle(h);
    ASSERT_TRUE(app.password_prompt.is_open());
    EXPECT_FALSE(app.password_prompt.keyring_box.checked);
    app.password_prompt.input().set_text(password);
    app.password_prompt.keyring_box.toggle();
    submit_password_prompt(app);
    settle(h);
    EXPECT_TRUE(app.session.connected) << app.session.status.text();
    EXPECT_EQ(kept(id.to_string()), password);

    // 5. The password is in no file of the workspace folder or the state folder.
    EXPECT_EQ(files_holding(h.dir.path(), password), std::vector<std::string>{});
    EXPECT_EQ(files_holding(state_folder(), password), std::vector<std::string>{});

    // 6. Removing the connection removes its password.
    app.remove_connection(index_of(app.session, id));
    settle(h);
    EXPECT_EQ(kept(id.to_string()), std::nullopt);
}

TEST(KeyringFlow, AWrongPasswordFromTheKeyringIsSaidInThePrompt) {
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    auto const env = test::load_server_env().value();
    AppHarness h(AppHarness::Mode::Sample, 1280, 800, /*desktop_keyring=*/true);
    auto& app = *h.app;
    settle(h);
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.name = "Stale keyring";
    profile.host = env.at("DBC_TEST_PG_HOST");
    profile.port = static_cast<std::uint16_t>(std::stoi(pg_port));
    profile.database = env.at("DBC_TEST_PG_DATABASE");
    profile.user = env.at("DBC_TEST_PG_USER");
    auto store = secrets::make_desktop_secret_store();
    ASSERT_TRUE(store->store(profile.id.to_string(), "stale", "not the password"));
    app.save_connection(profile);
    settle(h);
    ASSERT_TRUE(app.password_prompt.is_open());
    EXPECT_TRUE(
        app.password_prompt.reason().starts_with("The password kept in the keyring was refused: "))
        << app.password_prompt.reason();
    EXPECT_TRUE(app.password_prompt.keyring_box.checked)
        << "a password typed now replaces the kept one";
    ASSERT_TRUE(store->clear(profile.id.to_string()));
}

} // namespace
} // namespace dbc::view
