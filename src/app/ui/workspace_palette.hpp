#pragma once

// The small palette the workspace derives from the theme each frame. Every part of the window
// that draws (header, sidebar, grids, editor chrome) takes its tints from here, so the window
// reads as one piece.

#include "platform/ui/theme.hpp"

namespace dbc::view {

struct WorkspacePalette {
    ui::Color header_ground;  // the panel colour
    ui::Color sidebar_ground; // the panel colour 8 % toward black
    ui::Color shade;          // the window colour 10 % toward black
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
            .sidebar_ground = c.panel.mix(ui::Color::black(), 0.08),
            .shade = c.window.mix(ui::Color::black(), 0.10),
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
