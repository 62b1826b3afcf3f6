/*
 * StatusBubble stores only when the pill was last shown and whether it is hovered; alpha derives
 * visibility from these, staying full while hovered or within k_hold and then fading linearly over
 * k_fade. needs_frame tells the caller to keep redrawing while that alpha still changes with time.
 * The status_bubble helpers size and paint the pill from the same padding and dot constants, so
 * pill_size matches what draw_pill lays out.
 */
#include "platform/ui/widgets/status_bubble.hpp"

#include "platform/ui/chrome.hpp"

#include <algorithm>
#include <cmath>

namespace dbc::ui {

void StatusBubble::poke(Instant now) {
    m_shown_at = now;
}

void StatusBubble::set_hover(bool hovered, Instant now) {
    if (m_hovered && !hovered) {
        m_shown_at = now; // hold again after the pointer leaves
    }
    if (hovered && !m_shown_at) {
        m_shown_at = now;
    }
    m_hovered = hovered;
}

float StatusBubble::alpha(Instant now) const {
    if (m_hovered) {
        return 1.0f;
    }
    if (!m_shown_at) {
        return 0.0f;
    }
    auto const since = now - *m_shown_at;
    if (since <= k_hold) {
        return 1.0f;
    }
    // For example, 300 ms past the hold gives 1 − 0.3 / 0.6 = 0.5.
    auto const fading = std::chrono::duration<double>(since - k_hold).count();
    auto const fade = std::chrono::duration<double>(k_fade).count();
    return static_cast<float>(std::clamp(1.0 - fading / fade, 0.0, 1.0));
}

bool StatusBubble::needs_frame(Instant now) const {
    // While hovered the alpha stays at 1, and with no show time it stays at 0, so neither case
    // needs animation frames.
    if (m_hovered || !m_shown_at) {
        return false;
    }
    return now - *m_shown_at < k_hold + k_fade;
}

namespace status_bubble {

namespace {
constexpr double k_pad_x = 12.0;
constexpr double k_pad_y = 6.0;
constexpr double k_dot = 7.0;
constexpr double k_dot_gap = 7.0;
} // namespace

Size pill_size(TextRenderer& text, std::string_view label, float points) {
    TextSize const t = text.measure(label, points);
    // For example, a label 80 wide gives 80 + 24 + 7 + 7 = 118.
    return {std::ceil(t.width + 2.0 * k_pad_x + k_dot + k_dot_gap),
            std::ceil(t.height + 2.0 * k_pad_y)};
}

void draw_pill(Scene& scene, TextRenderer& text, Theme const& theme, Rect const& rect,
               std::string_view label, float points, float alpha) {
    if (alpha <= 0.0f) {
        return;
    }
    // The alpha is applied once to the whole pill through a layer 2 units larger than rect on each
    // side.
    LayerGuard layer(scene, rect.inflate(2.0, 2.0), 0.0, std::min(alpha, 1.0f));
    // A radius of half the height makes the ends fully round.
    double const radius = rect.height() * 0.5;
    Color const ground = chrome::shell::panel_ground(theme);
    surface::card(scene, rect, radius, ground);
    surface::edge_outline(scene, rect, radius, surface::edge_on(theme, ground));
    Point const dot{rect.x0 + k_pad_x + k_dot * 0.5, rect.center().y};
    scene.fill_circle(dot, k_dot * 0.5, theme.colors.info);
    TextSize const t = text.measure(label, points);
    double const x = rect.x0 + k_pad_x + k_dot + k_dot_gap;
    // The label is limited to the space right of the dot, minus the right padding, and never to a
    // negative width.
    text.draw_text(scene, label, points, {x, rect.center().y - t.height * 0.5},
                   theme.colors.text_primary, std::max(0.0, rect.x1 - k_pad_x - x));
}

} // namespace status_bubble

} // namespace dbc::ui
