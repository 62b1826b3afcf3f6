#pragma once

// The Qt text renderer: real font metrics, cached, with the font chain that covers every
// symbol the application draws. Needs a QGuiApplication (ensure_gui_application makes one for
// headless programs and tests).

#include "platform/ui/text_renderer.hpp"

#include <memory>
#include <string>
#include <vector>

class QFont;

namespace dbc::ui::qt {

// The font families tried in order, for sans and mono text. Debian packages:
// fonts-dejavu-core (DejaVu Sans, DejaVu Sans Mono) and fonts-noto-core (fallbacks).
std::vector<std::string> const& family_chain(FontFamily family);

// The QFont for `font` on a paint device of `dpi` logical dots per inch, so that one point is
// one logical pixel. Cached; UI thread only.
QFont const& qfont(Font const& font, double dpi = 96.0);

// Creates an offscreen QGuiApplication when none exists (tests, benchmarks, headless tools).
void ensure_gui_application();

class QtTextRenderer final : public TextRenderer {
public:
    QtTextRenderer();
    ~QtTextRenderer() override;

    using TextRenderer::elide_to_width;
    using TextRenderer::measure;

    TextSize measure(std::string_view text, Font const& font) override;
    FontMetrics metrics(Font const& font) override;
    std::string elide_to_width(std::string_view text, Font const& font, double width) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::ui::qt
