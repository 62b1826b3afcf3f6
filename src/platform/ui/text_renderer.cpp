/*
 * Counts and slices UTF-8 by lead byte, and draws text through the renderer's own elision and
 * measurement. Gives FixedTextRenderer its metrics: 0.6 × points per code point and a line box
 * 1.25 × points high. draw_text elides when asked, measures the string it will show, and emits a
 * run only when that string is not empty.
 */
#include "platform/ui/text_renderer.hpp"

namespace dbc::ui {

namespace {

// Bytes from text[i] to the next character, judged by the lead byte alone and cut at the end
// of the text; a stray continuation or invalid lead byte counts as one character.
std::size_t sequence_step(std::string_view text, std::size_t i) {
    auto const c = static_cast<unsigned char>(text[i]);
    std::size_t step = 1;
    // Example: 0xE2 steps 3. Bytes 0xF8 to 0xFF fail this test, reach the next branch and step 1.
    if (c >= 0xF0 && c < 0xF8) {
        step = 4;
    } else if (c >= 0xE0) {
        step = c < 0xF0 ? 3 : 1;
    } else if (c >= 0xC0) {
        step = 2;
    }
    // Capping at the bytes left keeps i from passing text.size() on a truncated sequence.
    return std::min(step, text.size() - i);
}

} // namespace

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) {
        i += sequence_step(text, i);
    }
    return n;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        i += sequence_step(text, i);
    }
    return text.substr(0, i);
}

TextSize TextRenderer::draw_text(Scene& scene, std::string_view text, Font const& font,
                                 Point origin, Color brush, std::optional<double> elide_width) {
    std::string shown = elide_width ? elide_to_width(text, font, *elide_width) : std::string(text);
    TextSize const size = measure(shown, font);
    // Empty text draws no run but still returns its measured size.
    if (!shown.empty()) {
        scene.text(TextRun{std::move(shown), font, origin, brush});
    }
    return size;
}

TextSize FixedTextRenderer::measure(std::string_view text, Font const& font) {
    return {0.6 * font.points * static_cast<double>(utf8_length(text)), 1.25 * font.points};
}

FontMetrics FixedTextRenderer::metrics(Font const& font) {
    return {font.points * 1.0, font.points * 0.25, font.points * 1.25};
}

std::string FixedTextRenderer::elide_to_width(std::string_view text, Font const& font,
                                              double width) {
    double const advance = 0.6 * font.points;
    std::size_t const length = utf8_length(text);
    if (advance * static_cast<double>(length) <= width) {
        return std::string(text);
    }
    // "…" takes one advance.
    double const room = width - advance;
    // Example: at 10 points the advance is 6. Width 20 leaves room 14 and keeps 2 code points, so
    // "abcdef" becomes "ab…", 18 wide. A width under one advance keeps nothing and yields "…"
    // alone.
    std::size_t const keep = room <= 0.0 ? 0 : static_cast<std::size_t>(room / advance);
    return std::string(utf8_prefix(text, keep)) + "…";
}

} // namespace dbc::ui
