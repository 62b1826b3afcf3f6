// The query tabs' strip above the editor: drawing, keys, pointer (press, drag to reorder) and
// the accessible page tab list.

#include "app/db_client_app.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/query_tabs.hpp"
#include "app/ui/workspace_palette.hpp"
#include "platform/ui/announce.hpp"
#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

// The point size of tab names. It is used both to measure names for tab widths and to centre the
// text vertically.
constexpr float k_tab_points = 12.0f;
// A press becomes a drag once the pointer moved this far.
constexpr double k_drag_slop = 6.0;

// An empty name shows as "Untitled" in the strip, in announcements and to accessibility.
std::string tab_name(QueryTabEntry const& tab) {
    return tab.name.empty() ? std::string("Untitled") : tab.name;
}

// Says the outcome: the tab now shown, or why nothing changed.
void report(DbClientApp& app, std::expected<void, std::string> const& result) {
    // A failure goes to the status line. A success announces the tab now current, e.g. "Query 2,
    // query tab 2 of 3". With no current index, nothing is said.
    if (!result) {
        app.session.status = AppStatus::failed(result.error());
        return;
    }
    auto const at = app.query_tabs.current_index();
    if (!at)
        return;
    auto const& tabs = app.query_tabs.tabs();
    ui::announce(fmt::format("{}, query tab {} of {}", tab_name(tabs[*at]), *at + 1, tabs.size()),
                 ui::Politeness::Polite);
}

std::optional<std::size_t> tab_at(QueryTabs const& tabs, ui::Point p) {
    // Indexes follow tab_rects as the last draw recorded them, so hit-testing matches what was on
    // screen.
    for (std::size_t i = 0; i < tabs.tab_rects.size(); ++i)
        if (tabs.tab_rects[i].contains(p))
            return i;
    return std::nullopt;
}

// Where a tab dragged to `x` lands: before the first tab whose middle lies right of it.
std::size_t drop_index(QueryTabs const& tabs, double x) {
    // Tabs scrolled away have zero width and are skipped. Example: tabs spanning 0–100, 100–200
    // and 200–300 have middles at 50, 150 and 250. At x = 180 the first two middles are passed,
    // giving 2, a place before the third tab. The result ranges from 0 to the number of tabs.
    std::size_t at = 0;
    for (std::size_t i = 0; i < tabs.tab_rects.size(); ++i) {
        auto const& r = tabs.tab_rects[i];
        if (r.width() > 0.0 && x > (r.x0 + r.x1) * 0.5)
            at = i + 1;
    }
    return at;
}

} // namespace

bool query_tabs_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.pressed)
        return false;
    auto const& m = key.modifiers;
    // Control without Alt or Command; Shift is checked separately for each shortcut.
    bool const ctrl = m.control && !m.alt && !m.command;
    if (ctrl && !m.shift && (key.is_char("t") || key.is_char("T"))) {
        report(app, new_query_tab(app));
        return true;
    }
    if (ctrl && !m.shift && (key.is_char("w") || key.is_char("W"))) {
        report(app, close_current_query_tab(app));
        return true;
    }
    // With one tab Control+Tab keeps its other use: leaving the editor or a grid.
    if (ctrl && key.is(ui::NamedKey::Tab) && app.query_tabs.strip_shown()) {
        report(app, cycle_query_tab(app, m.shift ? -1 : 1));
        return true;
    }
    if (ctrl && m.shift && (key.is(ui::NamedKey::PageUp) || key.is(ui::NamedKey::PageDown))) {
        report(app, move_current_query_tab(app, key.is(ui::NamedKey::PageUp) ? -1 : 1));
        return true;
    }
    // The arrow keys, Home and End act only while the strip holds focus and no shortcut modifier
    // or Alt is down.
    if (!stop_focused(app, k_query_tabs_stop) || m.shortcut() || m.alt)
        return false;
    auto const& tabs = app.query_tabs.tabs();
    auto const at = app.query_tabs.current_index().value_or(0);
    std::optional<std::size_t> next;
    // Left and Right stop at the ends instead of wrapping as Control+Tab does. The key is taken
    // even when the tab stays the same.
    if (key.is(ui::NamedKey::ArrowLeft))
        next = at == 0 ? 0 : at - 1;
    else if (key.is(ui::NamedKey::ArrowRight))
        next = std::min(at + 1, tabs.size() - 1);
    else if (key.is(ui::NamedKey::Home))
        next = 0;
    else if (key.is(ui::NamedKey::End))
        next = tabs.size() - 1;
    if (!next)
        return false;
    if (*next != at)
        report(app, show_query_tab(app, tabs[*next].id));
    return true;
}

bool query_tabs_pointer(DbClientApp& app, ui::Event const& event) {
    auto& tabs = app.query_tabs;
    if (!tabs.strip_shown())
        return false;
    if (auto const* button = std::get_if<ui::ButtonEvent>(&event)) {
        if (button->button != ui::PointerButton::Primary)
            return false;
        ui::Point const p = button->logical();
        if (button->pressed) {
            // A press anywhere on the strip is taken, even off every tab. A press on a tab shows
            // that tab at once, so any drag starts from the tab that is now current.
            if (!tabs.strip.contains(p))
                return false;
            tabs.pressed = tab_at(tabs, p);
            tabs.press_x = p.x;
            tabs.drop_at.reset();
            if (tabs.pressed)
                report(app, show_query_tab(app, tabs.tabs()[*tabs.pressed].id));
            return true;
        }
        // On release, only a press that started on a tab is handled.
        if (!tabs.pressed)
            return false;
        auto const from = *tabs.pressed;
        auto const to = tabs.drop_at;
        tabs.pressed.reset();
        tabs.drop_at.reset();
        if (to) {
            // Dropping after itself keeps the place; after a later tab, that tab's place.
            std::size_t const target = *to > from ? *to - 1 : *to;
            if (target != from)
                report(app, move_query_tab(app, from, target));
        }
        return true;
    }
    if (auto const* move = std::get_if<ui::PointerMoved>(&event)) {
        if (!tabs.pressed)
            return false;
        ui::Point const p = move->logical();
        // Once the drag has started it keeps following the pointer, even if the pointer comes back
        // within the slop distance.
        if (tabs.drop_at || std::abs(p.x - tabs.press_x) >= k_drag_slop)
            tabs.drop_at = drop_index(tabs, p.x);
        // Kept so that drawing can show hover while the drag holds the pointer.
        app.input.pointer = p;
        return true;
    }
    return false;
}

double query_tabs_height(DbClientApp const& app, double h12) {
    // At least 28, otherwise the text height plus 12 of padding.
    return app.query_tabs.strip_shown() ? std::max(28.0, h12 + 12.0) : 0.0;
}

void draw_query_tabs(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                     ui::Theme const& theme) {
    auto& tabs = app.query_tabs;
    // Cleared on every draw and not refilled while the strip is hidden, so hit-testing then finds
    // no tab.
    tabs.tab_rects.clear();
    tabs.strip = app.layout.layout.query_tabs;
    if (!tabs.strip_shown() || tabs.strip.height() <= 0.0)
        return;
    auto const& c = theme.colors;
    WorkspacePalette const palette = WorkspacePalette::from(theme);
    double const h12 = text.measure("Ag", k_tab_points).height;
    ui::surface::edge_line(scene, {tabs.strip.x0, tabs.strip.y1}, {tabs.strip.x1, tabs.strip.y1},
                           c.line);
    auto const& listed = tabs.tabs();
    std::vector<double> widths;
    for (auto const& tab : listed)
        widths.push_back(
            std::clamp(text.measure(tab_name(tab), k_tab_points).width + 28.0, 80.0, 240.0));
    std::size_t const shown = tabs.current_index().value_or(0);
    double before = 0.0;
    for (std::size_t i = 0; i < shown; ++i)
        before += widths[i];
    // Scrolls just far enough for the current tab's right edge to fit. Example: three tabs 200
    // wide in a 500-wide strip with tab 2 current give before = 400 and 400 + 200 − 500 = 100. The
    // first tab then starts 100 left of the strip, and the third ends at its right edge.
    double const offset = std::max(0.0, before + widths[shown] - tabs.strip.width());
    scene.push_layer(tabs.strip);
    double x = tabs.strip.x0 - offset;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ui::Rect const r{x, tabs.strip.y0, x + widths[i], tabs.strip.y1};
        x += widths[i];
        bool const visible = r.x1 > tabs.strip.x0 && r.x0 < tabs.strip.x1;
        // A rectangle is recorded for every tab, and it is empty for tabs that lie fully outside
        // the strip. This keeps tab_rects indexes equal to the list's indexes.
        tabs.tab_rects.push_back(visible ? r : ui::Rect{});
        if (!visible)
            continue;
        bool const selected = i == shown;
        if (selected)
            scene.fill_rect(r, c.window);
        else if (r.contains(app.input.pointer))
            scene.fill_rect(r, palette.hover);
        if (selected)
            scene.fill_rect({r.x0, r.y1 - 2.0, r.x1, r.y1}, c.accent);
        std::string const name = tab_name(listed[i]);
        text.draw_text(scene, text.elide_to_width(name, k_tab_points, r.width() - 20.0),
                       k_tab_points, {r.x0 + 10.0, r.y0 + (r.height() - h12) * 0.5},
                       selected ? c.text_primary : c.text_secondary);
        ui::surface::edge_line(scene, {r.x1, r.y0 + 6.0}, {r.x1, r.y1 - 6.0}, c.line);
    }
    // Where a dragged tab would land.
    if (tabs.drop_at) {
        // Starts from the same scrolled origin and adds the widths of the tabs before drop_at, so
        // the mark sits on the boundary that drop_index chose.
        double mark = tabs.strip.x0 - offset;
        for (std::size_t i = 0; i < *tabs.drop_at && i < widths.size(); ++i)
            mark += widths[i];
        scene.fill_rect({mark - 1.5, tabs.strip.y0 + 2.0, mark + 1.5, tabs.strip.y1 - 2.0},
                        c.accent);
    }
    scene.pop_layer();
}

std::optional<ui::a11y::AccessNode> query_tabs_access(DbClientApp const& app) {
    using ui::a11y::AccessNode;
    using ui::a11y::Role;
    auto const& tabs = app.query_tabs;
    if (!tabs.strip_shown())
        return std::nullopt;
    std::vector<AccessNode> children;
    auto const& listed = tabs.tabs();
    int const size = static_cast<int>(listed.size());
    auto const shown = tabs.current_index();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ui::a11y::Flags flags;
        // Compares the optional index with i, so no tab is selected when there is no current
        // index. Only the selected tab is flagged focused, and only while the strip has focus.
        flags.selected = shown == i;
        flags.focused = flags.selected && stop_focused(app, k_query_tabs_stop);
        children.push_back(
            AccessNode(Role::Tab, tab_name(listed[i]))
                .with_id(fmt::format("{}{}", k_query_tab_prefix, i))
                .with_bounds(i < tabs.tab_rects.size() ? tabs.tab_rects[i] : ui::Rect{})
                .with_flags(flags)
                .with_position(static_cast<int>(i) + 1, size));
    }
    return AccessNode(Role::TabList, "Query tabs")
        .with_id(std::string(k_query_tabs_stop))
        .with_hint("Control+Tab and Control+Shift+Tab switch tabs; Control+T opens one, Control+W "
                   "closes it; Control+Shift+Page Up and Page Down move it.")
        .with_bounds(tabs.strip)
        .with_children(std::move(children));
}

bool query_tab_action(DbClientApp& app, std::string_view id) {
    if (!id.starts_with(k_query_tab_prefix))
        return false;
    // The suffix must equal the decimal form of an index exactly, so a form such as "01", or an
    // index past the end, is not taken.
    std::string_view const rest = id.substr(std::string_view(k_query_tab_prefix).size());
    auto const& listed = app.query_tabs.tabs();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (rest == std::to_string(i)) {
            report(app, show_query_tab(app, listed[i].id));
            return true;
        }
    }
    return false;
}

} // namespace dbc::view
