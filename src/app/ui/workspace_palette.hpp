#pragma once

// The small palette the workspace derives from the theme each frame. Every part of the window
// that draws (header, sidebar, grids, editor chrome) takes its tints from here, so the window
// reads as one piece.

#include "platform/ui/theme.hpp"

namespace dbc::view {

// WCAG AA for body text.
inline constexpr double k_min_text_contrast = 4.5;

// `top` composited over an opaque `ground`.
inline ui::Color over(ui::Color top, ui::Color ground) {
    ui::Color const opaque{top.r, top.g, top.b, 1.0f};
    return ground.mix(opaque, top.a);
}

// `text` as seen on `ground`, darkened toward `toward` in tenths until it reads at 4.5:1. The
// derived tints (the muted placeholder, secondary text on a selected row) keep their look
// where they already read and give way only where they would not.
inline ui::Color readable_on(ui::Color text, ui::Color ground, ui::Color toward) {
    ui::Color const seen = over(text, ground);
    if (ui::contrast_ratio(seen, ground) >= k_min_text_contrast)
        return text;
    for (int step = 1; step <= 10; ++step) {
        ui::Color const c = seen.mix(toward, step / 10.0);
        if (ui::contrast_ratio(c, ground) >= k_min_text_contrast)
            return c;
    }
    return toward;
}

struct WorkspacePalette {
    ui::Color header_ground;  // the panel colour
    ui::Color sidebar_ground; // the panel colour shaded 8 % (toward black when light)
    ui::Color shade;          // the window colour shaded 10 %
    ui::Color selection;      // the accent at alpha 60/255
    ui::Color hover;          // the ink at alpha 18/255
    ui::Color faint;          // the ink at alpha 8/255
    ui::Color muted;          // secondary text at alpha 150/255 (placeholders, NULL)
    ui::Color tinted;         // primary text 25 % toward the info colour (numbers)
    ui::Color line;

    static WorkspacePalette from(ui::Theme const& theme) {
        auto const& c = theme.colors;
        return {
            .header_ground = c.panel,
            .sidebar_ground = theme.shaded(c.panel, 0.08),
            .shade = theme.shaded(c.window, 0.10),
            .selection = c.accent.with_alpha8(60),
            .hover = c.ink.with_alpha8(18),
            .faint = c.ink.with_alpha8(8),
            .muted = c.text_secondary.with_alpha8(150),
            .tinted = c.text_primary.mix(c.info, 0.25),
            .line = c.line,
        };
    }
};

} // namespace dbc::view
