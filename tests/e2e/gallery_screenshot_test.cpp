// Runs the gallery with --screenshot and checks that the PNG shows each piece in its colour.

#include "gallery_layout.hpp"
#include "platform/ui/theme.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbc;
using ui::Color;

namespace {

std::filesystem::path temp_dir() {
    auto dir =
        std::filesystem::temp_directory_path() / ("dbc-gallery-shot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

int run(std::string const& command) {
    return std::system(command.c_str());
}

} // namespace

TEST(GalleryScreenshot, WritesAPngWhoseRegionsHoldTheirColours) {
    auto const dir = temp_dir();
    auto const png = dir / "gallery.png";
    std::string const command = std::string(DBC_GALLERY) + " --workspace '" +
                                (dir / "workspace").string() + "' --screenshot '" + png.string() +
                                "'";
    ASSERT_EQ(run(command), 0) << command;
    QImage const image(QString::fromStdString(png.string()));
    ASSERT_FALSE(image.isNull()) << "the PNG loads";
    EXPECT_EQ(image.width(), gallery::k_width);
    EXPECT_EQ(image.height(), gallery::k_height);

    ui::Colors const c = ui::Theme::light().colors;
    struct Case {
        char const* name;
        int x, y;
        Color expected;
    };
    auto inside = [](ui::Rect const& r) { return std::pair{int(r.x0) + 7, int(r.y0) + 7}; };
    Case const cases[] = {
        {"primary button", inside(gallery::k_primary_button).first,
         inside(gallery::k_primary_button).second, c.accent},
        {"destructive button", inside(gallery::k_destructive_button).first,
         inside(gallery::k_destructive_button).second, c.danger},
        {"neutral button", inside(gallery::k_neutral_button).first,
         inside(gallery::k_neutral_button).second, c.control},
        {"sidebar after sliding in", 20, 400, c.panel.mix(Color::black(), 0.08)},
        {"header", 930, 6, c.panel},
        {"window ground", 700, 400, c.window},
        {"code card", int(gallery::k_code_card.x1) - 10, int(gallery::k_code_card.y1) - 10,
         c.code_ground},
        {"success dot", int(gallery::k_dots_row.x0) + 10, int(gallery::k_dots_row.center().y),
         c.success},
        {"focused menu item", int(gallery::k_menu_anchor.x0) + 10,
         int(gallery::k_menu_anchor.y1) + 12, c.window.mix(c.accent, 60.0 / 255.0)},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        QColor const got = image.pixelColor(k.x, k.y);
        EXPECT_NEAR(got.red(), k.expected.r8(), 6) << "at " << k.x << "," << k.y;
        EXPECT_NEAR(got.green(), k.expected.g8(), 6) << "at " << k.x << "," << k.y;
        EXPECT_NEAR(got.blue(), k.expected.b8(), 6) << "at " << k.x << "," << k.y;
    }
    std::filesystem::remove_all(dir);
}

TEST(GalleryScreenshot, RefusesBadPlatformOptions) {
    struct Case {
        char const* name;
        char const* args;
    };
    Case const cases[] = {
        {"size without height", "--size 800"},
        {"zero size", "--size 0x600"},
        {"missing screenshot file", "--screenshot"},
        {"unknown switch", "--frobnicate"},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        std::string const command = std::string(DBC_GALLERY) + " " + k.args + " 2>/dev/null";
        int const status = run(command);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}
