#include "text_widgets_support.hpp"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace dbc::ui::testing {

void type(Widget& widget, std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto const lead = static_cast<unsigned char>(utf8[i]);
        std::size_t const n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string_view const c = utf8.substr(i, n);
        if (c == " ")
            send(widget, key(NamedKey::Space));
        else if (c == "\n")
            send(widget, key(NamedKey::Enter));
        else
            send(widget, chr(c));
        i += n;
    }
}

namespace {

// The widgets measure with real fonts, so a QGuiApplication must exist; the offscreen
// platform needs no display.
class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "ui_text_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_qt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
} // namespace dbc::ui::testing
