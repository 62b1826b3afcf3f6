#pragma once

// Measuring and drawing single-line text. The Qt backend (platform/qt/qt_text.hpp) measures
// with the real fonts; FixedTextRenderer gives deterministic metrics for geometry tests.

#include "platform/ui/scene.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dbc::ui {

struct TextSize {
    double width = 0.0;
    double height = 0.0; // the line box: ascent + descent (+ leading)
};

struct FontMetrics {
    double ascent = 0.0;
    double descent = 0.0;
    double line_height = 0.0;
};

class TextRenderer {
public:
    virtual ~TextRenderer() = default;

    virtual TextSize measure(std::string_view text, Font const& font) = 0;
    virtual FontMetrics metrics(Font const& font) = 0;
    // The longest prefix of `text` that fits in `width` with "…" appended, or `text` itself
    // when it fits. Never returns more than "…" when not even that fits.
    virtual std::string elide_to_width(std::string_view text, Font const& font, double width) = 0;

    TextSize measure(std::string_view text, float points) { return measure(text, Font{points}); }
    std::string elide_to_width(std::string_view text, float points, double width) {
        return elide_to_width(text, Font{points}, width);
    }

    // Draws `text` with the top-left corner of its line box at `origin`; with `elide_width`
    // the text is first elided to that width. Returns the drawn run's size.
    TextSize draw_text(Scene& scene, std::string_view text, Font const& font, Point origin,
                       Color brush, std::optional<double> elide_width = std::nullopt);
    TextSize draw_text(Scene& scene, std::string_view text, float points, Point origin, Color brush,
                       std::optional<double> elide_width = std::nullopt) {
        return draw_text(scene, text, Font{points}, origin, brush, elide_width);
    }
};

// Deterministic metrics: every code point advances 0.6 × points (Mono and Sans alike),
// the line box is 1.25 × points high (ascent 1.0, descent 0.25). For tests that check geometry
// without depending on installed fonts.
class FixedTextRenderer final : public TextRenderer {
public:
    using TextRenderer::elide_to_width;
    using TextRenderer::measure;

    TextSize measure(std::string_view text, Font const& font) override;
    FontMetrics metrics(Font const& font) override;
    std::string elide_to_width(std::string_view text, Font const& font, double width) override;
};

// Number of Unicode code points in UTF-8 text (invalid bytes count one each).
std::size_t utf8_length(std::string_view text);
// The first `count` code points of UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

} // namespace dbc::ui
