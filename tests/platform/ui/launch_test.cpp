/*
 * Tests the launch code that turns the argument list into a parsed result or an error text, the
 * decoding of file URIs, and where the default workspace lives. parse_command_line takes the
 * arguments and the list of accepted switches; its result then feeds LaunchArgs, which the tests
 * build from pieces of that result. path_from_file_uri is also tested on its own.
 * default_workspace reads XDG_DATA_HOME and HOME, which its test changes and then puts back.
 */
#include "platform/ui/launch.hpp"

#include <gtest/gtest.h>

using namespace dbc::ui;
using namespace dbc::ui::launch;

namespace {
// The switches the parser accepts; a dashed argument that is neither one of these nor a known
// platform option is refused as unknown.
std::vector<std::string> const k_switches = {"--empty", "--status", "--connect", "--confirm"};
} // namespace

// A platform option takes its value either as the next argument or after '='. A switch given twice
// is kept once, in order of first appearance, so the result is --confirm then --empty.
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

    // LaunchArgs answers has() only for the switches it was given, and gives an initial width only
    // when one was passed; a default-built LaunchArgs has none.
    LaunchArgs const args(parsed->switches, parsed->size->width);
    EXPECT_TRUE(args.has("--empty"));
    EXPECT_FALSE(args.has("--status"));
    EXPECT_EQ(args.initial_width(), 819u);
    EXPECT_FALSE(LaunchArgs().initial_width());
}

// Each error text quotes the value at fault. A size needs two positive whole numbers joined by x
// with nothing after them, so "800", "0x600" and "80x60px" all fail. A near-miss such as --emptyy
// is unknown rather than matched, and a file URI on another host is refused while parsing, not
// later.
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
        {"a remote file URI",
         {"file://elsewhere/x.db"},
         "Only local files can be opened, not \"file://elsewhere/x.db\" on elsewhere"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_command_line(c.args, k_switches);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// Arguments without a leading dash are files, kept in the given order and left relative if given
// so; a file URI becomes its decoded path. After "--" every argument is a file, even one that
// looks like a switch. -h and --help both set help.
TEST(CommandLine, CollectsFilesHelpAndVersion) {
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::vector<std::filesystem::path> files;
        bool help;
        bool version;
    };
    Case const cases[] = {
        {"a relative path and an absolute one",
         {"shop.db", "--empty", "/data/a b.sqlite"},
         {"shop.db", "/data/a b.sqlite"},
         false,
         false},
        {"a file URI, percent-decoded",
         {"file:///home/ada/My%20Shop.db"},
         {"/home/ada/My Shop.db"},
         false,
         false},
        {"after -- every argument is a file",
         {"--", "--empty", "-x.db"},
         {"--empty", "-x.db"},
         false,
         false},
        {"--help and -h", {"-h", "--help"}, {}, true, false},
        {"--version", {"--version"}, {}, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_command_line(c.args, k_switches);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->files, c.files);
        EXPECT_EQ(parsed->help, c.help);
        EXPECT_EQ(parsed->version, c.version);
    }
    // The third LaunchArgs argument carries the files through unchanged.
    LaunchArgs const args({}, std::nullopt, {"shop.db"});
    EXPECT_EQ(args.files(), std::vector<std::filesystem::path>{"shop.db"});
}

// Three URI forms are accepted: three slashes, localhost as the host, or a single slash. Hex
// escapes decode whatever their letter case, and anything after '#' is dropped. The URI is refused
// for another host, for a '%' not followed by two hex digits, for an escape that decodes to NUL,
// or when there is no absolute path.
TEST(FileUri, LocalUrisBecomePathsAndOthersAreRefused) {
    struct Case {
        char const* name;
        char const* uri;
        std::expected<std::filesystem::path, std::string> want;
    };
    Case const cases[] = {
        {"three slashes", "file:///tmp/x.db", std::filesystem::path("/tmp/x.db")},
        {"localhost", "file://localhost/tmp/x.db", std::filesystem::path("/tmp/x.db")},
        {"one slash", "file:/tmp/x.db", std::filesystem::path("/tmp/x.db")},
        {"escapes, any case", "file:///tmp/%e2%82%AC%23.db", std::filesystem::path("/tmp/€#.db")},
        {"a fragment is no part of the name", "file:///tmp/x.db#top",
         std::filesystem::path("/tmp/x.db")},
        {"another host", "file://server/share/x.db",
         std::unexpected("Only local files can be opened, not \"file://server/share/x.db\" on "
                         "server")},
        {"a broken escape", "file:///tmp/%zz.db",
         std::unexpected("\"file:///tmp/%zz.db\" has a broken %-escape")},
        {"a cut escape", "file:///tmp/x%2",
         std::unexpected("\"file:///tmp/x%2\" has a broken %-escape")},
        {"a NUL", "file:///tmp/x%00.db",
         std::unexpected("\"file:///tmp/x%00.db\" has a NUL character in it")},
        {"no path", "file://localhost",
         std::unexpected("\"file://localhost\" names no absolute file path")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_from_file_uri(c.uri), c.want);
    }
}

// Both variables are saved first so they can be put back at the end; HOME is only put back if it
// was set.
TEST(DefaultWorkspace, FollowsXdgDataHome) {
    char const* saved = std::getenv("XDG_DATA_HOME");
    std::string const restore = saved ? saved : "";
    char const* home = std::getenv("HOME");
    std::string const restore_home = home ? home : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(default_workspace("so.vask.db-client"),
              std::filesystem::path("/data/home/so.vask.db-client/workspace"));
    // A relative XDG_DATA_HOME is ignored, so the folder is built under HOME as
    // .local/share/<id>/workspace.
    setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(default_workspace("so.vask.db-client"),
              std::filesystem::path("/home/someone/.local/share/so.vask.db-client/workspace"));
    // Without HOME the account's home folder is used, never a shared temporary folder.
    unsetenv("HOME");
    auto const without_home = default_workspace("so.vask.db-client");
    // Only the negative is checked, because the account's home folder differs from machine to
    // machine.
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
