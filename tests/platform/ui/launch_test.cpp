#include "platform/ui/launch.hpp"

#include <gtest/gtest.h>

using namespace dbc::ui;
using namespace dbc::ui::launch;

namespace {
std::vector<std::string> const k_switches = {"--empty", "--status", "--connect", "--confirm"};
} // namespace

TEST(CommandLine, SeparatesPlatformOptionsFromSwitches) {
    auto const parsed = parse_command_line({"--confirm", "--size", "819x600", "--workspace=/tmp/ws",
                                            "--screenshot", "out.png", "--empty", "--confirm"},
                                           k_switches);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->switches, (std::vector<std::string>{"--confirm", "--empty"}));
    ASSERT_TRUE(parsed->size);
    EXPECT_EQ(parsed->size->width, 819u);
    EXPECT_EQ(parsed->size->height, 600u);
    EXPECT_EQ(parsed->workspace, std::filesystem::path("/tmp/ws"));
    EXPECT_EQ(parsed->screenshot, std::filesystem::path("out.png"));

    LaunchArgs const args(parsed->switches, parsed->size->width);
    EXPECT_TRUE(args.has("--empty"));
    EXPECT_FALSE(args.has("--status"));
    EXPECT_EQ(args.initial_width(), 819u);
    EXPECT_FALSE(LaunchArgs().initial_width());
}

TEST(CommandLine, RefusesMalformedOptionsWithAClearText) {
    struct Case {
        char const* name;
        std::vector<std::string> args;
        char const* error;
    };
    Case const cases[] = {
        {"size without a height",
         {"--size", "800"},
         "--size expects WIDTHxHEIGHT such as 1280x800, not \"800\""},
        {"size zero",
         {"--size=0x600"},
         "--size expects WIDTHxHEIGHT such as 1280x800, not \"0x600\""},
        {"size with junk",
         {"--size", "80x60px"},
         "--size expects WIDTHxHEIGHT such as 1280x800, not \"80x60px\""},
        {"missing value", {"--workspace"}, "--workspace needs a value"},
        {"empty screenshot name", {"--screenshot="}, "--screenshot needs a file name"},
        {"unknown argument", {"--emptyy"}, "unknown argument \"--emptyy\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_command_line(c.args, k_switches);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST(DefaultWorkspace, FollowsXdgDataHome) {
    char const* saved = std::getenv("XDG_DATA_HOME");
    std::string const restore = saved ? saved : "";
    char const* home = std::getenv("HOME");
    std::string const restore_home = home ? home : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(default_workspace("so.vask.db-client"),
              std::filesystem::path("/data/home/so.vask.db-client/workspace"));
    setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(default_workspace("so.vask.db-client"),
              std::filesystem::path("/home/someone/.local/share/so.vask.db-client/workspace"));
    // Without HOME the account's home folder is used, never a shared temporary folder.
    unsetenv("HOME");
    auto const without_home = default_workspace("so.vask.db-client");
    EXPECT_FALSE(without_home.string().starts_with(std::filesystem::temp_directory_path().string()))
        << without_home;
    if (home) {
        setenv("HOME", restore_home.c_str(), 1);
    }
    if (saved) {
        setenv("XDG_DATA_HOME", restore.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}
