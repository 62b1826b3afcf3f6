// What the window tells about connections: a dot is "connected" only while that connection is
// live, and names from the document or a server are shown, never obeyed.

#include "app/display_name.hpp"
#include "session_fixture.hpp"

#include <filesystem>

namespace dbc {
namespace {

std::vector<bool> dots(DbSession const& session) {
    std::vector<bool> out;
    for (auto const& profile : session.profiles)
        out.push_back(profile.connected);
    return out;
}

// Switching among the sample, a file database and one that cannot open: after each switch only
// the profile whose connection the worker holds is connected, from the moment the switch starts.
TEST(ConnectionDots, OnlyTheLiveConnectionIsConnected) {
    auto const file =
        std::filesystem::temp_directory_path() / ("dbc-dots-" + Uuid::random().to_string() + ".db");
    DbSession session = test::make_session();
    session.profiles.push_back(sample_sqlite_profile());
    auto local = ConnectionProfile::create(EngineKind::Sqlite);
    local.name = "Local file";
    local.file_path = file.string();
    session.profiles.push_back(local);
    auto broken = ConnectionProfile::create(EngineKind::Sqlite);
    broken.name = "Gone";
    broken.file_path = "/nonexistent-folder/x.db";
    session.profiles.push_back(broken);

    struct Step {
        char const* name;
        std::size_t activate;
        std::vector<bool> after;
    };
    Step const steps[] = {
        {"sample", 0, {true, false, false}},
        {"file after the sample", 1, {false, true, false}},
        {"sample again", 0, {true, false, false}},
        {"a connection that fails", 2, {false, false, false}},
        {"file after a failure", 1, {false, true, false}},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        session.active_index = step.activate;
        connect_active(session);
        // While connecting, nothing is connected: the previous connection is being replaced.
        EXPECT_EQ(dots(session), std::vector<bool>(session.profiles.size(), false));
        EXPECT_FALSE(session.connected);
        settle_and_apply(session);
        EXPECT_EQ(dots(session), step.after);
        EXPECT_EQ(session.connected, step.after[step.activate]);
    }
    std::filesystem::remove(file);
}

TEST(DisplayName, ControlCharactersShowAsEscapes) {
    struct Case {
        char const* name;
        std::string in;
        std::string shown;
    };
    Case const cases[] = {
        {"plain", "Analytics · prod", "Analytics · prod"},
        {"right-to-left override", "Prod\u202Egnp.exe", "Prod\\u202Egnp.exe"},
        {"embedding and pop", "a\u202Ab\u202C", "a\\u202Ab\\u202C"},
        {"isolates", "\u2066x\u2069", "\\u2066x\\u2069"},
        {"zero width and marks", "a\u200Bb\u200Ec\u200F", "a\\u200Bb\\u200Ec\\u200F"},
        {"byte order mark", "\uFEFFname", "\\uFEFFname"},
        {"line break and tab", "two\nlines\t", "two\\u000Alines\\u0009"},
        {"right-to-left letters stay", "שרת", "שרת"},
        {"neighbours of the ranges stay", "\u200A\u2010\u2065\u206A", "\u200A\u2010\u2065\u206A"},
        {"not UTF-8 stays", std::string("a\xff\xfe") + "b", std::string("a\xff\xfe") + "b"},
        {"cut sequence stays", std::string("a\xe2\x80"), std::string("a\xe2\x80")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_name(c.in), c.shown);
    }
}

TEST(DisplayName, NamesInsideATextAreIsolatedWhenRightToLeft) {
    EXPECT_EQ(isolated_name("Team server"), "Team server");
    EXPECT_EQ(isolated_name("Analytics · prod"), "Analytics · prod");
    EXPECT_EQ(isolated_name("Prod\u202Egnp.exe"), "Prod\\u202Egnp.exe");
    EXPECT_EQ(isolated_name("שרת"), "\u2068שרת\u2069");
    EXPECT_EQ(isolated_name("x\u202E\u05D0"), "\u2068x\\u202E\u05D0\u2069");
}

} // namespace
} // namespace dbc
