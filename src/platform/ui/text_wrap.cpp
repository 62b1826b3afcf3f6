/*
 * Packs space-separated words into lines greedily. A word joins the current line if the joined
 * text measures within the width; otherwise the line is flushed and the word starts a new one.
 * Runs of spaces produce empty words, which are skipped.
 */
#include "platform/ui/text_wrap.hpp"

namespace dbc::ui {

std::vector<std::string> wrap_lines(TextRenderer& text, std::string_view paragraph,
                                    Font const& font, double width) {
    std::vector<std::string> lines;
    std::string line;
    auto const flush = [&] {
        if (!line.empty())
            lines.push_back(text.elide_to_width(line, font, width));
        line.clear();
    };
    std::size_t at = 0;
    while (at < paragraph.size()) {
        std::size_t const space = paragraph.find(' ', at);
        std::size_t const end = space == std::string_view::npos ? paragraph.size() : space;
        std::string_view const word = paragraph.substr(at, end - at);
        // Moves past the space; at the end of the paragraph it stops at size.
        at = end == paragraph.size() ? end : end + 1;
        if (word.empty())
            continue;
        std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
        // A word always goes onto an empty line, so the loop advances even when one word alone
        // exceeds the width.
        if (line.empty() || text.measure(candidate, font).width <= width) {
            line = std::move(candidate);
        } else {
            flush();
            line = std::string(word);
        }
    }
    flush();
    return lines;
}

} // namespace dbc::ui
