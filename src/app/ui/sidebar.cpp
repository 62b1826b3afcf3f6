/*
 * Draws the sidebar's connection list and the controls around it: a heading, one row per visible
 * profile, a scroll thumb when the list overflows, and a New connection button. It also draws the
 * dimming scrim and the toggle button that opens and closes the sidebar. The row-window helpers
 * derive the first visible row from the layout and the profile count, clamped so the last page
 * stays full. They serve scrolling, revealing a row and drawing alike. The drawing functions
 * record their hit rectangles in HitRects for pointer handling later in the frame, and only the
 * rows in the window are drawn or hit.
 */
#include "app/ui/sidebar.hpp"

#include "app/display_name.hpp"
#include "platform/ui/chrome.hpp"

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

constexpr double k_row_pitch = k_connection_row_pitch;

ui::Color badge_color(ui::Theme const& theme, EngineKind kind) {
    switch (kind) {
    case EngineKind::Sqlite:
        return theme.colors.info;
    case EngineKind::Postgres:
        return theme.colors.accent;
    case EngineKind::Mysql:
        return theme.colors.warning;
    }
    // Reached only for a value outside the listed engines.
    return theme.colors.info;
}

std::string_view badge_text(EngineKind kind) {
    switch (kind) {
    case EngineKind::Sqlite:
        return "lite";
    case EngineKind::Postgres:
        return "pg";
    case EngineKind::Mysql:
        return "sql";
    }
    return "";
}

void draw_cross(ui::Scene& scene, ui::Point c, double half, double width, ui::Color color) {
    scene.line({c.x - half, c.y - half}, {c.x + half, c.y + half}, width, color,
               ui::LineCap::Round);
    scene.line({c.x + half, c.y - half}, {c.x - half, c.y + half}, width, color,
               ui::LineCap::Round);
}

void draw_row(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
              WorkspacePalette const& palette, ConnectionProfile const& profile, std::size_t index,
              ui::Rect const& row, SidebarInput const& input, HitRects& hits) {
    auto const& c = theme.colors;
    double const y = row.y0;
    // Registered before drawing, so each row drawn is also clickable.
    hits.connection_rows.push_back({index, row});
    bool const hovered = input.hovered_row == index;
    ui::Color ground = palette.sidebar_ground;
    // The active row takes precedence over hover. The ground colour tracks what was painted over
    // the sidebar, so the subtitle colour can be chosen to stay readable on it.
    if (input.active == index) {
        scene.fill_rounded_rect(row, row.capped_radius(6.0), palette.selection);
        ground = over(palette.selection, ground);
    } else if (hovered) {
        scene.fill_rounded_rect(row, row.capped_radius(6.0), palette.hover);
        ground = over(palette.hover, ground);
    }

    ui::Rect const badge{row.x0 + 8.0, y + 9.0, row.x0 + 38.0, y + 31.0};
    ui::Color const badge_fill = badge_color(theme, profile.engine);
    scene.fill_rounded_rect(badge, badge.capped_radius(5.0), badge_fill);
    text.draw_text(scene, badge_text(profile.engine), 10.0f, {row.x0 + 11.0, y + 13.0},
                   ui::Colors::on_surface(badge_fill));

    double const text_width = row.width() - 56.0;
    text.draw_text(scene, visible_name(profile.name), 13.0f, {row.x0 + 46.0, y + 6.0},
                   c.text_primary, text_width);
    // Subtitles are supplied per drawn row, counted from input.first_row. A row without a supplied
    // subtitle computes its own.
    std::size_t const drawn = index - input.first_row;
    std::string const subtitle =
        drawn < input.subtitles.size() ? input.subtitles[drawn] : connection_subtitle(profile);
    text.draw_text(scene, visible_name(subtitle), 10.5f, {row.x0 + 46.0, y + 22.0},
                   readable_on(c.text_secondary, ground, c.text_primary), text_width);

    // Sample profiles never get a remove button. On a hovered row the button takes the status
    // dot's place, hence the return.
    if (hovered && !profile.is_sample) {
        ui::Rect const remove{row.x1 - 26.0, y + 4.0, row.x1 - 6.0, y + 24.0};
        hits.remove_buttons.push_back({index, remove});
        bool const on_it = remove.contains(input.pointer);
        if (on_it)
            scene.fill_rounded_rect(remove, remove.capped_radius(5.0), palette.hover);
        draw_cross(scene, remove.center(), 4.0, 1.5, on_it ? c.danger : c.text_secondary);
        return;
    }
    // The dot shows the profile's state: success colour when connected, warning colour for
    // Postgres or MySQL when not connected, and secondary text colour otherwise.
    ui::Color dot = c.text_secondary;
    if (profile.connected)
        dot = c.success;
    else if (profile.engine == EngineKind::Postgres || profile.engine == EngineKind::Mysql)
        dot = c.warning;
    scene.fill_circle({row.x1 - 12.0, y + 12.0}, 3.5, dot);
}

} // namespace

std::size_t sidebar_rows_shown(WorkspaceLayout const& layout, std::size_t profiles) {
    return std::min(profiles, connection_rows_fit(layout.sidebar.height(), profiles));
}

std::size_t first_connection_row(WorkspaceLayout const& layout, std::size_t profiles,
                                 std::size_t first) {
    // Since shown never exceeds profiles, the subtraction cannot wrap. With 10 profiles, 4 fitting
    // and first 8, the result is 6, which keeps the last page full.
    return std::min(first, profiles - sidebar_rows_shown(layout, profiles));
}

std::size_t scroll_connection_rows(WorkspaceLayout const& layout, std::size_t profiles,
                                   std::size_t first, long long delta) {
    // Negative results are clamped to 0 before converting back to an unsigned value. First 2 with
    // delta −5 gives 0.
    long long const moved = static_cast<long long>(first) + delta;
    return first_connection_row(layout, profiles, static_cast<std::size_t>(std::max(0LL, moved)));
}

std::size_t reveal_connection_row(WorkspaceLayout const& layout, std::size_t profiles,
                                  std::size_t first, std::size_t row) {
    std::size_t const shown = sidebar_rows_shown(layout, profiles);
    if (shown == 0)
        return 0;
    // A row above the window becomes the first row; a row below becomes the last. With 4 shown and
    // first 0, row 6 gives first 3, showing rows 3 to 6.
    if (row < first)
        first = row;
    else if (row >= first + shown)
        first = row + 1 - shown;
    return first_connection_row(layout, profiles, first);
}

std::uint8_t scrim_alpha(double reveal) {
    // Full reveal gives alpha 128 and half reveal gives 64.
    double const a = std::round(reveal * 128.0); // half away from zero
    return static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0));
}

void draw_scrim(ui::Scene& scene, ui::Theme const& theme, WorkspaceLayout const& layout,
                double reveal) {
    if (layout.scrim.is_empty())
        return;
    // Fills the whole window, not just the scrim rectangle, which only decides whether any scrim
    // is drawn.
    scene.fill_rect(layout.window, theme.colors.scrim.with_alpha8(scrim_alpha(reveal)));
}

void draw_sidebar(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
                  WorkspacePalette const& palette, WorkspaceLayout const& layout,
                  SidebarInput const& input, HitRects& hits) {
    // A sidebar revealed by 0.001 or less draws nothing and records no hit rectangles.
    if (input.reveal <= 0.001)
        return;
    auto const& c = theme.colors;
    ui::Rect const& s = layout.sidebar;
    scene.fill_rect(s, palette.sidebar_ground);
    ui::surface::edge_line(scene, {s.x1, s.y0}, {s.x1, s.y1},
                           ui::surface::edge_on(theme, palette.sidebar_ground));
    ui::Point heading{s.x0 + 14.0, s.y0 + 14.0};
    // When the toggle button overlaps the heading's start, the heading moves 8 points to the right
    // of the button.
    if (input.toggle && input.toggle->x0 < s.x1 && input.toggle->x1 > heading.x &&
        input.toggle->y1 > heading.y)
        heading.x = input.toggle->x1 + 8.0;
    text.draw_text(scene, "CONNECTIONS", 10.0f, heading, c.text_secondary);

    double y = s.y0 + 32.0;
    // Only the rows the list shows are drawn and hit: a long list costs no more per frame than
    // the rows that fit.
    std::size_t const count = input.profiles.size();
    std::size_t const shown = sidebar_rows_shown(layout, count);
    std::size_t const first = first_connection_row(layout, count, input.first_row);
    for (std::size_t i = first; i < first + shown; ++i) {
        ui::Rect const row{s.x0 + 8.0, y, s.x1 - 8.0, y + 40.0};
        draw_row(scene, text, theme, palette, input.profiles[i], i, row, input, hits);
        y += k_row_pitch;
    }
    // Track = list height − 8, thumb = max(12, track × shown / count), and the thumb's top moves
    // over track − thumb as first goes from 0 to count − shown. With track 200, 4 of 10 shown and
    // first 6, the thumb is 80 tall and sits 120 below the track's top.
    if (shown < count) {
        // A thin bar at the list's right edge: where the rows shown sit in the whole list.
        ui::Rect const list = layout.connection_list;
        double const track = list.height() - 8.0;
        double const total = static_cast<double>(count);
        double const thumb = std::max(12.0, track * static_cast<double>(shown) / total);
        double const top =
            list.y0 + 4.0 +
            (track - thumb) * static_cast<double>(first) / static_cast<double>(count - shown);
        ui::Rect const bar{s.x1 - 6.0, top, s.x1 - 3.0, top + thumb};
        scene.fill_rounded_rect(bar, bar.capped_radius(1.5), c.text_secondary.with_alpha8(140));
    }
    if (input.profiles.empty()) {
        text.draw_text(scene, "No connections yet", 12.5f, {s.x0 + 14.0, y + 2.0}, c.text_primary);
        text.draw_text(scene, "Add one to get started.", 11.0f, {s.x0 + 14.0, y + 22.0},
                       c.text_secondary);
        // The empty-list message takes 52 points, so the button moves below it.
        y += 52.0;
    }

    ui::Rect const button{s.x0 + 8.0, y, s.x1 - 8.0, y + 30.0};
    hits.new_connection = button;
    bool const on_it = button.contains(input.pointer);
    ui::Color const fill = on_it ? c.accent_hover : c.accent;
    scene.fill_rounded_rect(button, button.capped_radius(6.0), fill);
    std::string_view const label = "+  New connection";
    double const h = text.measure(label, 12.0f).height;
    text.draw_text(scene, label, 12.0f, {button.x0 + 12.0, button.y0 + (30.0 - h) * 0.5},
                   ui::Colors::on_surface(fill));
}

ui::Rect sidebar_toggle_rect(WorkspaceLayout const& layout) {
    // A square whose side is the tab height, 10 points from the main area's left edge, centred
    // vertically in the header.
    double const side = layout.tab_height;
    double const x0 = layout.main.x0 + 10.0;
    double const y0 = layout.main.y0 + (layout.header_height - side) * 0.5;
    return {x0, y0, x0 + side, y0 + side};
}

void draw_sidebar_toggle(ui::Scene& scene, ui::Theme const& theme, WorkspacePalette const& palette,
                         WorkspaceLayout const& layout, ui::Point pointer, double reveal,
                         HitRects& hits) {
    ui::Rect const button = sidebar_toggle_rect(layout);
    hits.sidebar_toggle = button;
    ui::surface::card(scene, button, 6.0, button.contains(pointer) ? palette.hover : palette.shade);
    ui::Point const c = button.center();
    ui::Color const ink = theme.colors.text_primary;
    // The icon switches halfway through the reveal: three bars up to 0.5, a cross beyond it.
    if (reveal <= 0.5) {
        for (double dy : {-5.0, 0.0, 5.0})
            scene.line({c.x - 6.0, c.y + dy}, {c.x + 6.0, c.y + dy}, 1.6, ink, ui::LineCap::Round);
    } else {
        draw_cross(scene, c, 5.0, 1.6, ink);
    }
}

} // namespace dbc::view
