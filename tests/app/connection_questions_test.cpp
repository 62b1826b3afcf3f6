// The window's questions about the live connection. An open transaction stops the window from
// closing and another connection from opening until it is committed or rolled back on the
// worker (the sample's SQLite, for real), and Cancel keeps everything as it was. An SSH host
// key seen for the first time is shown with its fingerprint and trusted only by Accept, which
// writes it to this user's own known_hosts file. Both are dialogs a screen reader can read,
// answered with the keyboard. The real sshd and PostgreSQL run in the end-to-end tests.

#include "app/connections.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/ui/questions.hpp"

#include "dialog_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dbc::view {
namespace {

using testing::AppHarness;
using testing::key;

// Applies whatever the worker has finished to the session first, then updates the app, so the
// window is built from the new state rather than the one before the results arrived.
void settle(AppHarness& h) {
    settle_and_apply(h.app->session);
    h.update();
}

// Runs one statement, waits for it, and returns the first cell of the first row; std::get throws
// if that cell does not hold an int64, and rows.at(0) throws on an empty result.
std::int64_t first_integer(AppHarness& h, std::string sql) {
    run_query(h.app->session, std::move(sql));
    settle(h);
    // With no result, the status text is printed beside the failure and -1 is returned, so the
    // caller's comparison fails too instead of reading an empty optional.
    EXPECT_TRUE(h.app->session.query_result.has_value()) << h.app->session.status.text();
    if (!h.app->session.query_result)
        return -1;
    return std::get<std::int64_t>(h.app->session.query_result->rows.at(0).at(0));
}

// The sample connected, a transaction begun and a table made inside it.
void begin_with_a_new_table(AppHarness& h) {
    // The sample connects on the worker when the harness starts, so its result has to be applied
    // before the connected flag means anything.
    settle(h);
    ASSERT_TRUE(h.app->session.connected);
    // Each statement is settled before the next is sent, because a second query is refused while
    // one is still running.
    for (char const* sql : {"BEGIN", "CREATE TABLE kept_or_not(v)"}) {
        run_query(h.app->session, sql);
        settle(h);
    }
    ASSERT_EQ(h.app->session.transaction, TransactionState::Open);
}

// Only direct children with the Button role are collected, in tree order, so the tests also check
// the order in which the buttons are read.
std::vector<std::string> button_names(ui::a11y::AccessNode const& dialog) {
    std::vector<std::string> names;
    for (auto const& child : dialog.children)
        if (child.role == ui::a11y::Role::Button)
            names.push_back(child.label);
    return names;
}

// Returns an empty string when no button has focus, which makes the comparison fail and show
// nothing focused.
std::string focused_button(ui::a11y::AccessNode const& dialog) {
    for (auto const& child : dialog.children)
        if (child.role == ui::a11y::Role::Button && child.flags.focused)
            return child.label;
    return {};
}

TEST(OpenTransactionQuestion, ClosingAsksAndProceedsOnlyOnceTheTransactionEnded) {
    struct Case {
        char const* name;
        std::vector<ui::Event> keys;
        bool proceeds;
        TransactionState after;
        // -1 skips the table check, for answers that leave the transaction open; 1 means the table
        // survived a commit and 0 means a rollback removed it.
        std::int64_t tables; // the table made inside the transaction, once it is over
    };
    ui::Modifiers shift;
    shift.shift = true;
    // Focus starts on Cancel, the last of Commit, Roll back, Cancel. Tab wraps forward to Commit,
    // Shift+Tab steps back to Roll back and ArrowRight also wraps to Commit. Both Enter and Space
    // activate the focused button.
    Case const cases[] = {
        {"Escape cancels", {key(ui::NamedKey::Escape)}, false, TransactionState::Open, -1},
        {"Enter at first answers Cancel",
         {key(ui::NamedKey::Enter)},
         false,
         TransactionState::Open,
         -1},
        {"Tab to Commit",
         {key(ui::NamedKey::Tab), key(ui::NamedKey::Enter)},
         true,
         TransactionState::None,
         1},
        {"Shift+Tab to Roll back",
         {key(ui::NamedKey::Tab, shift), key(ui::NamedKey::Enter)},
         true,
         TransactionState::None,
         0},
        {"arrows to Commit",
         {key(ui::NamedKey::ArrowRight), key(ui::NamedKey::Space)},
         true,
         TransactionState::None,
         1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case keeps one answer's commit or rollback from reaching the
        // next case's database.
        AppHarness h;
        begin_with_a_new_table(h);
        int proceeded = 0;
        // True means a question was opened instead of closing at once; the counter checks that the
        // close continuation runs at most once and only after an answer.
        ASSERT_TRUE(h.app->ask_before_close([&] { ++proceeded; }));
        // Drawing first fills the scene that find_text searches.
        h.draw();
        EXPECT_NE(h.scene.find_text(k_open_transaction_title), nullptr);
        auto const tree = h.app->accessibility();
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->role, ui::a11y::Role::Dialog);
        EXPECT_EQ(tree->label, k_open_transaction_title);
        EXPECT_NE(tree->hint.value_or("").find("not committed"), std::string::npos)
            << tree->hint.value_or("");
        EXPECT_EQ(button_names(*tree), (std::vector<std::string>{"Commit", "Roll back", "Cancel"}));
        EXPECT_EQ(focused_button(*tree), "Cancel");
        EXPECT_FALSE(h.app->editor.editor().focused()) << "the question holds the keyboard";
        for (auto const& k : c.keys)
            EXPECT_TRUE(h.send(k));
        // COMMIT and ROLLBACK run on the worker, so the close only goes ahead once their result
        // has been applied here.
        settle(h);
        EXPECT_EQ(proceeded, c.proceeds ? 1 : 0);
        EXPECT_EQ(h.app->questions.is_open(), false);
        EXPECT_EQ(h.app->session.transaction, c.after);
        if (c.tables >= 0) {
            EXPECT_EQ(
                first_integer(h, "SELECT count(*) FROM sqlite_master WHERE name = 'kept_or_not'"),
                c.tables);
        }
    }
}

TEST(OpenTransactionQuestion, AFailedEndShowsTheErrorAndNothingProceeds) {
    AppHarness h;
    begin_with_a_new_table(h);
    int proceeded = 0;
    ASSERT_TRUE(h.app->ask_before_close([&] { ++proceeded; }));
    // Another statement holds the worker's only connection: the COMMIT cannot be sent.
    h.app->session.running_query = QueryKey{h.app->session.active_profile()->id, 999};
    // Tab moves focus from Cancel to Commit.
    h.send(key(ui::NamedKey::Tab));
    h.send(key(ui::NamedKey::Enter));
    EXPECT_TRUE(h.app->questions.is_open());
    EXPECT_EQ(h.app->questions.sheet.error(), query_already_running_message);
    h.draw();
    EXPECT_NE(h.scene.find_text(query_already_running_message), nullptr);
    EXPECT_EQ(proceeded, 0);
    // Once the fake query is cleared, focus is still on Commit, so a single Enter sends the commit
    // again.
    h.app->session.running_query.reset();
    // The error stays until the next answer, which then works.
    h.send(key(ui::NamedKey::Enter));
    settle(h);
    EXPECT_EQ(proceeded, 1);
    EXPECT_EQ(h.app->session.transaction, TransactionState::None);
}

TEST(OpenTransactionQuestion, AFailedTransactionOffersOnlyRollBack) {
    AppHarness h;
    begin_with_a_new_table(h);
    // PostgreSQL's state after an error inside the transaction.
    h.app->session.transaction = TransactionState::Failed;
    ASSERT_TRUE(h.app->ask_before_close([] {}));
    auto const tree = h.app->accessibility();
    ASSERT_TRUE(tree);
    EXPECT_EQ(button_names(*tree), (std::vector<std::string>{"Roll back", "Cancel"}));
    EXPECT_NE(tree->hint.value_or("").find("can only be rolled back"), std::string::npos)
        << tree->hint.value_or("");
}

TEST(OpenTransactionQuestion, NothingIsAskedWithoutATransaction) {
    AppHarness h;
    settle(h);
    // False means no question was opened, so the caller goes ahead and closes at once.
    EXPECT_FALSE(h.app->ask_before_close([] {}));
    EXPECT_FALSE(h.app->questions.is_open());
}

TEST(OpenTransactionQuestion, ConnectingElsewhereWaitsForTheAnswer) {
    AppHarness h;
    begin_with_a_new_table(h);
    auto const sample = h.app->session.profiles.at(0);
    auto const other = h.app->session.profiles.at(1);
    // carry_out reports success even though it has only opened the question and left the
    // connection unchanged.
    auto r = h.app->carry_out(db_operation::Connect{other.id.to_string()});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(h.app->questions.is_open());
    EXPECT_EQ(h.app->session.active_profile()->id, sample.id) << "nothing switched yet";
    auto const tree = h.app->accessibility();
    ASSERT_TRUE(tree);
    EXPECT_NE(tree->hint.value_or("").find(other.name), std::string::npos)
        << tree->hint.value_or("");
    // Through AT-SPI: the Roll back button's activation.
    EXPECT_EQ(h.app->semantic_action(std::string(k_transaction_sheet_id) + ".rollback",
                                     ui::SemanticAction::activate()),
              ui::ActionResult::Handled);
    // Settling lets the rollback finish on the worker, after which the switch to the other profile
    // happens.
    settle(h);
    EXPECT_FALSE(h.app->questions.is_open());
    EXPECT_EQ(h.app->session.active_profile()->id, other.id);
}

// The host key questions run with their own state folder, so Accept writes there.
class HostKeyQuestion : public ::testing::Test {
protected:
    // Points XDG_STATE_HOME at the temporary folder so that known_hosts_file() resolves inside it,
    // and keeps the previous value so it can be put back.
    void SetUp() override {
        char const* old = std::getenv("XDG_STATE_HOME");
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_STATE_HOME", (state.path() / "state").c_str(), 1);
    }
    // Restores or removes the variable so that later tests in the same process see the user's real
    // state folder.
    void TearDown() override {
        if (m_old)
            setenv("XDG_STATE_HOME", m_old->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }

    // The line uses the bracketed host:port form that known_hosts uses for a port other than 22,
    // and there is one fingerprint for the window to show.
    static UnknownHostKey offered() {
        UnknownHostKey key;
        key.host = "bastion.example.net";
        key.port = 2222;
        key.lines = {"[bastion.example.net]:2222 ssh-ed25519 "
                     "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"};
        key.fingerprints = {"ED25519 SHA256:Yx6M7Kq2d5uP0oVqHkY1kqFz3b5Z0vJm8yW2b3YtS1c"};
        return key;
    }

    // The sample's PostgreSQL row stopped at the key: the window asks.
    static void stop_at_the_key(AppHarness& h) {
        // The worker is bypassed: a ConnectFailed that carries the unknown key is applied to
        // profile 1 as if its connect had just stopped there, and the update then opens the
        // question.
        auto& session = h.app->session;
        session.active_index = 1;
        ConnectFailed failed;
        failed.connection_id = session.profiles.at(1).id;
        failed.profile_name = session.profiles.at(1).name;
        failed.error = "The SSH host key of bastion.example.net is not known yet";
        failed.unknown_host_key = offered();
        apply_connect_failed(session, std::move(failed));
        h.update();
    }

    testing::TempDir state;

private:
    // nullopt records that the variable was not set, so TearDown unsets it instead of setting it
    // to an empty string.
    std::optional<std::string> m_old;
};

// Reads the whole file into one string so a known_hosts line can be searched for anywhere in it.
std::string read_all(std::filesystem::path const& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(HostKeyQuestion, ShowsTheHostPortTypeAndFingerprintAndCancelStoresNothing) {
    AppHarness h;
    settle(h);
    stop_at_the_key(h);
    ASSERT_TRUE(h.app->questions.is_open());
    auto const tree = h.app->accessibility();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->role, ui::a11y::Role::Dialog);
    EXPECT_EQ(tree->label, k_host_key_title);
    // Host with port, key type and fingerprint are each searched for on their own, so only the
    // wording around them in the hint may change.
    for (char const* said : {"bastion.example.net (port 2222)", "ED25519 key",
                             "SHA256:Yx6M7Kq2d5uP0oVqHkY1kqFz3b5Z0vJm8yW2b3YtS1c"})
        EXPECT_NE(tree->hint.value_or("").find(said), std::string::npos)
            << said << " in " << tree->hint.value_or("");
    // Here Cancel comes first and has focus, so Enter or Escape straight away never trusts the
    // key.
    EXPECT_EQ(button_names(*tree), (std::vector<std::string>{"Cancel", k_host_key_accept}));
    EXPECT_EQ(focused_button(*tree), "Cancel");
    h.draw();
    EXPECT_NE(h.scene.find_text(k_host_key_title), nullptr);

    // Escape answers Cancel: the connection stays failed and nothing is written to known_hosts.
    h.send(key(ui::NamedKey::Escape));
    EXPECT_FALSE(h.app->questions.is_open());
    EXPECT_FALSE(h.app->session.connected);
    EXPECT_EQ(h.app->session.status.kind(), AppStatus::Kind::Failed);
    EXPECT_NE(h.app->session.status.text().find("was not accepted"), std::string::npos)
        << h.app->session.status.text();
    EXPECT_FALSE(std::filesystem::exists(known_hosts_file()));
}

TEST_F(HostKeyQuestion, AcceptKeepsTheKeyPrivatelyAndConnectsAgain) {
    AppHarness h;
    settle(h);
    stop_at_the_key(h);
    ASSERT_TRUE(h.app->questions.is_open());
    // Tab moves focus from Cancel to Accept.
    h.send(key(ui::NamedKey::Tab));
    h.send(key(ui::NamedKey::Enter));
    EXPECT_FALSE(h.app->questions.is_open());
    auto const file = known_hosts_file();
    // The file must lie under the temporary state folder, which proves Accept wrote to the
    // redirected location.
    ASSERT_TRUE(file.string().starts_with(state.path().string())) << file;
    EXPECT_NE(read_all(file).find(offered().lines.front()), std::string::npos);
    // Masking with perms::all drops the file type bits, so the comparison checks exactly owner
    // read and write, mode 0600.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Connecting again: the worker is asked for this profile.
    EXPECT_EQ(h.app->session.status.kind(), AppStatus::Kind::Working);
    EXPECT_NE(h.app->session.status.text().find("Connecting to"), std::string::npos);
}

} // namespace
} // namespace dbc::view
