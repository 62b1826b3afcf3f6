#pragma once

// The status pill: appears when poked, stays while hovered, then fades.

#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <optional>
#include <string_view>

namespace dbc::ui {

class StatusBubble {
public:
    // How long a poked pill stays fully visible, then how long it takes to fade out.
    static constexpr std::chrono::milliseconds k_hold{2500};
    static constexpr std::chrono::milliseconds k_fade{600};

    // Shows the pill at full strength from `now`.
    void poke(Instant now);
    // While hovered the pill stays fully visible; leaving restarts the hold from `now`.
    void set_hover(bool hovered, Instant now);
    void set_hover(bool hovered) { set_hover(hovered, Clock::now()); }
    bool hovered() const { return m_hovered; }

    // 1 while hovered or within the hold, then falling linearly to 0 over the fade.
    float alpha(Instant now) const;
    float alpha() const { return alpha(Clock::now()); }
    // True while the pill is visible but not yet steady at 0 (it is still holding or fading).
    bool needs_frame(Instant now) const;
    bool needs_frame() const { return needs_frame(Clock::now()); }

private:
    std::optional<Instant> m_shown_at;
    bool m_hovered = false;
};

namespace status_bubble {
// The pill's size for `text` at `points`.
Size pill_size(TextRenderer& text, std::string_view label, float points);
// Draws the pill filling `rect` with `alpha` applied: a capsule on the panel ground with an
// edge, a small info-coloured dot and the label.
void draw_pill(Scene& scene, TextRenderer& text, Theme const& theme, Rect const& rect,
               std::string_view label, float points, float alpha);
} // namespace status_bubble

} // namespace dbc::ui
