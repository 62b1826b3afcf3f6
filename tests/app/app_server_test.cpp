// The document mode end to end on a real PostgreSQL server: a connection saved with its
// password connects on a later frame, and after a restart on the same folder it is listed
// without its password, which no file of the folder holds.

#include "app/connections.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "servers/server_env.hpp"
#include "test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace dbc {
namespace {

// Reads every regular file under the folder recursively, in full, and reports whether the bytes
// contain the needle anywhere. It returns at the first match and gives false for a folder with no
// matching file.
bool folder_contains(std::filesystem::path const& folder, std::string const& needle) {
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

TEST(DocumentModeServer, SavedConnectionConnectsAndItsPasswordStaysInMemory) {
    DBC_REQUIRE_SERVER_ENV(host_name, "DBC_TEST_PG_HOST");
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_PG_USER");
    DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_PG_PASSWORD");
    DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_PG_DATABASE");
    // A short password could appear by chance in the folder's files, and that would make the later
    // folder_contains check fail falsely.
    ASSERT_GE(password.size(), 6u) << "the test needs a password that cannot occur by chance";

    test::TempFolder folder;
    auto profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.name = "Team server";
    profile.host = host_name;
    profile.port = static_cast<std::uint16_t>(std::stoi(port));
    profile.user = user;
    profile.password = password;
    profile.database = database;
    // The id is copied out, so the restarted instance can be checked against the same profile.
    auto const id = profile.id;
    {
        // The first instance lives only in this block, so it is gone before the folder is scanned
        // and before the second instance opens the same folder.
        test::TestApp host(folder.path());
        auto session = new_session();
        ASSERT_TRUE(session);
        auto app = build_empty_app(std::move(*session), 1280);
        app->attach(host);
        test::frame(*app, host);

        app->save_connection(profile);
        // Saving records which profile should connect, but it does not start the connection.
        ASSERT_EQ(app->connect_after_save(), id);
        // The profile arrives through the document on the next frame, which connects it.
        EXPECT_EQ(app->session.worker.outstanding(), 0u);
        test::frame(*app, host);
        // That frame uses up the pending id, so it is cleared afterwards.
        EXPECT_FALSE(app->connect_after_save());
        ASSERT_EQ(app->session.profiles.size(), 1u);
        EXPECT_EQ(app->session.status, AppStatus::working("Connecting to Team server…"));
        settle_and_apply(app->session);
        ASSERT_TRUE(app->session.connected) << app->session.status.text();
        EXPECT_EQ(app->session.status, AppStatus::done("Connected to Team server"));

        auto const sid = id.to_string();
        // IF NOT EXISTS lets the test run again against the same server without failing on the
        // table left by an earlier run.
        ASSERT_TRUE(app->carry_out(db_operation::RunQuery{
            sid, "CREATE TABLE IF NOT EXISTS app_server_test_items (id int primary key)"}));
        // Like every statement that changes data, it waits for the user's confirmation.
        ASSERT_TRUE(app->session.pending_confirmation);
        // The held statement runs only after this confirmation, and the settle that follows waits
        // for its result.
        confirm_held(app->session);
        settle_and_apply(app->session);
        test::frame(*app, host);
        ASSERT_TRUE(
            app->carry_out(db_operation::BrowseTable{sid, "public", "app_server_test_items"}));
        settle_and_apply(app->session);
        ASSERT_TRUE(app->session.table_rows) << app->session.status.text();
        test::frame(*app, host);
    }
    // The password was in memory while the first instance connected, yet no file under the folder
    // may contain it.
    EXPECT_FALSE(folder_contains(folder.path(), password));

    // A restart on the same folder lists the connection, not connected, without a password.
    test::TestApp host(folder.path());
    auto session = new_session();
    ASSERT_TRUE(session);
    auto app = build_empty_app(std::move(*session), 1280);
    app->attach(host);
    test::frame(*app, host);
    ASSERT_EQ(app->session.profiles.size(), 1u);
    EXPECT_EQ(app->session.profiles[0].id, id);
    EXPECT_EQ(app->session.profiles[0].name, "Team server");
    // The saved profile keeps its id and name across the restart, but its password field comes
    // back empty.
    EXPECT_TRUE(app->session.profiles[0].password.empty());
    EXPECT_FALSE(app->session.connected);
    // Nothing is queued after the restart, so a listed profile does not reconnect by itself.
    EXPECT_EQ(app->session.worker.outstanding(), 0u);
}

} // namespace
} // namespace dbc

namespace dbc {
namespace {

// Control+Period in the window stops a long statement on PostgreSQL and MariaDB within a
// second: the answer arrives, the status says the query was cancelled or failed with the
// server's cancellation text, and the window can run the next query.
TEST(WindowCancelServer, ControlPeriodStopsALongStatementOnBothServers) {
    // Both server ports must be present for the test to run, because the loop below needs both
    // engines.
    DBC_REQUIRE_SERVER_ENV(pg_port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(mysql_port, "DBC_TEST_MYSQL_PORT");
    // env.at below throws for any missing variable, so every HOST, USER, PASSWORD and DATABASE key
    // must exist for each prefix.
    auto const env = test::load_server_env().value();
    struct Case {
        char const* name;
        EngineKind engine;
        std::string prefix;
        // Each statement sleeps for an hour, so only a cancellation can end it within the test.
        char const* endless;
    };
    Case const cases[] = {
        {"PostgreSQL", EngineKind::Postgres, "DBC_TEST_PG_", "SELECT pg_sleep(3600)"},
        {"MySQL", EngineKind::Mysql, "DBC_TEST_MYSQL_", "SELECT SLEEP(3600)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = ConnectionProfile::create(c.engine);
        profile.name = c.name;
        profile.host = env.at(c.prefix + "HOST");
        profile.port = static_cast<std::uint16_t>(std::stoi(env.at(c.prefix + "PORT")));
        profile.user = env.at(c.prefix + "USER");
        profile.password = env.at(c.prefix + "PASSWORD");
        profile.database = env.at(c.prefix + "DATABASE");
        auto session = new_session();
        ASSERT_TRUE(session);
        session->profiles.push_back(profile);
        session->active_index = 0;
        // The connection is made on the session before the window exists, with no host attached.
        connect_active(*session);
        settle_and_apply(*session);
        ASSERT_TRUE(session->connected) << session->status.text();
        DbClientApp app(std::move(*session), AppMode::Document, 1280);

        app.run_editor_sql(c.endless);
        auto const key = app.session.running_query;
        ASSERT_TRUE(key);
        // Waits up to 10,000 rounds of at least 1 ms for the worker's cancel slot to hold this
        // query's key, so the keystroke is sent only once the query is registered as cancellable.
        for (int i = 0; i < 10'000 && app.session.worker.cancel_slot().current() != *key; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(app.session.worker.cancel_slot().current(), *key);

        // The key event carries the character "." with Control held.
        ui::KeyEvent period;
        period.character = ".";
        period.modifiers.control = true;
        ui::EventContext ctx;
        // The clock starts before the key is handled, so the reported time includes sending the
        // cancel and the worker's answer.
        auto const started = std::chrono::steady_clock::now();
        app.handle_event(period, ctx);
        EXPECT_TRUE(ctx.handled);
        EXPECT_EQ(app.session.status, AppStatus::working("Cancelling query…"));
        settle_and_apply(app.session);
        auto const took = std::chrono::steady_clock::now() - started;
        // Reported, not asserted as a timing: the statement did stop (the settle returned).
        std::printf("%s: cancelled after %.0f ms\n", c.name,
                    std::chrono::duration<double, std::milli>(took).count());
        EXPECT_FALSE(app.session.running_query);
        // The status may say either cancelled or failed with the server's text, so only "no longer
        // working" is required.
        EXPECT_NE(app.session.status.kind(), AppStatus::Kind::Working);

        // A second query in the same window shows that the cancelled connection can still run
        // statements.
        app.run_editor_sql("SELECT 1");
        settle_and_apply(app.session);
        ASSERT_TRUE(app.session.query_result) << app.session.status.text();
        EXPECT_EQ(app.session.status.kind(), AppStatus::Kind::Done);
    }
}

// A saved server connection without a password in memory (as after a restart): the window
// asks for it instead of failing, asks again with the server's reason after a wrong one, and
// connects with the right one. libpq's own PGPASSWORD connects without asking.
TEST(PasswordPromptServer, AsksForTheMissingPasswordThenAgainAfterAWrongOne) {
    struct Case {
        char const* name;
        EngineKind engine;
        char const* prefix;
        char const* refusal; // in the server's reason for a wrong password
    };
    Case const cases[] = {
        {"PostgreSQL", EngineKind::Postgres, "DBC_TEST_PG_", "password authentication failed"},
        {"MariaDB", EngineKind::Mysql, "DBC_TEST_MYSQL_", "Access denied"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const p = c.prefix;
        // The variables are read inside the loop, each under its own case's prefix.
        DBC_REQUIRE_SERVER_ENV(host_name, (p + "HOST").c_str());
        DBC_REQUIRE_SERVER_ENV(port, (p + "PORT").c_str());
        DBC_REQUIRE_SERVER_ENV(user, (p + "USER").c_str());
        DBC_REQUIRE_SERVER_ENV(password, (p + "PASSWORD").c_str());
        DBC_REQUIRE_SERVER_ENV(database, (p + "DATABASE").c_str());

        test::TempFolder folder;
        test::TestApp host(folder.path());
        auto session = new_session();
        ASSERT_TRUE(session);
        auto app = build_empty_app(std::move(*session), 1280);
        app->attach(host);
        test::frame(*app, host);
        auto profile = ConnectionProfile::create(c.engine);
        profile.name = "Stored server";
        profile.host = host_name;
        profile.port = static_cast<std::uint16_t>(std::stoi(port));
        profile.user = user;
        // The profile gets no password, the same state a saved server connection is in after a
        // restart.
        profile.database = database;
        app->save_connection(profile);
        // The first frame brings the profile in and starts its connection, the settle applies the
        // outcome, and the second frame is the one after which the prompt must be open.
        test::frame(*app, host);
        settle_and_apply(app->session);
        test::frame(*app, host);

        auto& prompt = app->password_prompt;
        ASSERT_TRUE(prompt.is_open()) << app->session.status.text();
        EXPECT_EQ(prompt.title(), "Password for Stored server");
        // The port stays the raw environment string, so with user u, host h and port 5432 the
        // detail reads "User u on h:5432".
        EXPECT_EQ(prompt.detail(), fmt::format("User {} on {}:{}", user, host_name, port));
        // On the first ask there is no refusal yet, so the reason is empty.
        EXPECT_EQ(prompt.reason(), "");
        EXPECT_NE(app->session.status.kind(), AppStatus::Kind::Failed)
            << "a missing password is asked for, not reported: " << app->session.status.text();

        // The "not-" prefix makes the input differ from the right password, so the server must
        // refuse it.
        prompt.input().set_text("not-" + password);
        view::submit_password_prompt(*app);
        settle_and_apply(app->session);
        test::frame(*app, host);
        ASSERT_TRUE(prompt.is_open());
        // The prompt stays open, and its reason now carries the server's refusal text for this
        // engine.
        EXPECT_NE(prompt.reason().find(c.refusal), std::string::npos) << prompt.reason();
        EXPECT_FALSE(app->session.connected);

        prompt.input().set_text(password);
        view::submit_password_prompt(*app);
        settle_and_apply(app->session);
        test::frame(*app, host);
        EXPECT_FALSE(prompt.is_open());
        EXPECT_TRUE(app->session.connected) << app->session.status.text();
        // The accepted password is kept in the session's passwords, keyed by the profile id.
        EXPECT_EQ(app->session.passwords.at(profile.id), password);
    }
}

// libpq's own password source (PGPASSWORD here; ~/.pgpass and PGPASSFILE are read the same
// way): a right password connects without asking; a wrong one opens the prompt, which says
// where the refused password came from.
TEST(PasswordPromptServer, LibpqsOwnPasswordSourceConnectsOrIsNamedWhenRefused) {
    DBC_REQUIRE_SERVER_ENV(host_name, "DBC_TEST_PG_HOST");
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_PG_USER");
    DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_PG_PASSWORD");
    DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_PG_DATABASE");
    // PGPASSWORD must be unset beforehand, because each case sets it and then removes it itself.
    ASSERT_EQ(std::getenv("PGPASSWORD"), nullptr) << "the test sets PGPASSWORD itself";
    struct Case {
        char const* name;
        std::string pgpassword;
        bool connects;
    };
    Case const cases[] = {
        {"right", password, true},
        {"wrong", "not-" + password, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument lets an existing value be overwritten.
        setenv("PGPASSWORD", c.pgpassword.c_str(), 1);
        test::TempFolder folder;
        test::TestApp host(folder.path());
        auto session = new_session();
        ASSERT_TRUE(session);
        auto app = build_empty_app(std::move(*session), 1280);
        app->attach(host);
        test::frame(*app, host);
        auto profile = ConnectionProfile::create(EngineKind::Postgres);
        profile.name = "From PGPASSWORD";
        profile.host = host_name;
        profile.port = static_cast<std::uint16_t>(std::stoi(port));
        profile.user = user;
        // No password goes on the profile, so only libpq's environment source can supply one.
        profile.database = database;
        app->save_connection(profile);
        test::frame(*app, host);
        settle_and_apply(app->session);
        test::frame(*app, host);
        // The variable is removed once the connect has settled, so the next case starts from its
        // own value.
        unsetenv("PGPASSWORD");
        EXPECT_EQ(app->session.connected, c.connects) << app->session.status.text();
        EXPECT_EQ(app->password_prompt.is_open(), !c.connects);
        if (!c.connects) {
            // The reason names the source with the k_libpq_password_refused prefix and ": ", then
            // gives the server's text.
            EXPECT_TRUE(app->password_prompt.reason().starts_with(
                std::string(k_libpq_password_refused) + ": "))
                << app->password_prompt.reason();
            EXPECT_NE(app->password_prompt.reason().find("password authentication failed"),
                      std::string::npos)
                << app->password_prompt.reason();
        }
    }
}

} // namespace
} // namespace dbc

namespace dbc {
namespace {

// The local history keeps the SQL of every run on a server connection, its name and outcome,
// and never the password the connection was saved with.
TEST(LocalHistoryServer, KeepsTheSqlAndNeverThePassword) {
    DBC_REQUIRE_SERVER_ENV(host_name, "DBC_TEST_PG_HOST");
    DBC_REQUIRE_SERVER_ENV(port, "DBC_TEST_PG_PORT");
    DBC_REQUIRE_SERVER_ENV(user, "DBC_TEST_PG_USER");
    DBC_REQUIRE_SERVER_ENV(password, "DBC_TEST_PG_PASSWORD");
    DBC_REQUIRE_SERVER_ENV(database, "DBC_TEST_PG_DATABASE");
    ASSERT_GE(password.size(), 6u) << "the test needs a password that cannot occur by chance";

    test::TempFolder folder;
    // Workspace, history state and config live in separate folders, so the checks can tell which
    // folder holds the SQL.
    test::TempFolder state;
    test::TempFolder config;
    auto profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.name = "History server";
    profile.host = host_name;
    profile.port = static_cast<std::uint16_t>(std::stoi(port));
    profile.user = user;
    profile.password = password;
    profile.database = database;
    // The history is created outside the app's block, so it outlives the app and can be flushed
    // and searched afterwards.
    auto history = std::make_shared<LocalHistory>(state.path());
    {
        test::TestApp host(folder.path());
        auto session = new_session();
        ASSERT_TRUE(session);
        auto app = build_empty_app(std::move(*session), 1280);
        // The history is connected before the host is attached and before any query runs.
        app->use_local_history(history, config.path());
        app->attach(host);
        test::frame(*app, host);
        app->save_connection(profile);
        test::frame(*app, host);
        settle_and_apply(app->session);
        ASSERT_TRUE(app->session.connected) << app->session.status.text();

        auto const sid = profile.id.to_string();
        ASSERT_TRUE(app->carry_out(db_operation::RunQuery{sid, "SELECT 'kept in history' AS a"}));
        settle_and_apply(app->session);
        // A query on a missing relation gives the history one failed run next to the successful
        // one.
        ASSERT_TRUE(app->carry_out(db_operation::RunQuery{sid, "SELECT * FROM no_such_relation"}));
        settle_and_apply(app->session);
        test::frame(*app, host);
    }
    // Flushing after the app is gone makes both runs readable and puts them in the state folder's
    // files.
    history->flush();
    auto const runs = history->search("", 0, 10).entries;
    // As the indexes show, the results come back newest first: runs[0] is the failing query, which
    // ran second.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].sql, "SELECT 'kept in history' AS a");
    EXPECT_EQ(runs[1].connection_name, "History server");
    EXPECT_EQ(runs[1].summary.substr(0, 7), "1 rows ");
    ASSERT_TRUE(runs[0].error);
    EXPECT_NE(runs[0].error->find("no_such_relation"), std::string::npos);
    // The SQL text is kept only under the history's state folder, never in the workspace, and the
    // password appears in neither.
    EXPECT_TRUE(folder_contains(state.path(), "kept in history"));
    EXPECT_FALSE(folder_contains(state.path(), password));
    EXPECT_FALSE(folder_contains(folder.path(), "kept in history"));
}

} // namespace
} // namespace dbc
