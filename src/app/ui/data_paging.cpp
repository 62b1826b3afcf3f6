/*
 * Works out which page moves the Data strip offers for the selected relation's rows on screen,
 * then draws, hit-tests and exposes those moves as buttons. data_paging is the one place that
 * decides what is offered: page_previous, page_next, the dimming, the Last press and the
 * accessibility flags all read it. draw_data_paging records the hit rectangles that
 * data_paging_click later reads, so clicks find only the controls drawn in the last frame. The
 * file also formats grouped counts and the strip's sort and filter suffix, and copies the server's
 * sort into the grid header.
 */
#include "app/ui/data_paging.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/ui/workspace_draw.hpp"
#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace dbc::view {

namespace {

// Label size shared by the measuring in data_paging_rects and the drawing in draw_control, so each
// control's width fits the text drawn in it.
constexpr float k_points = 12.5f;
constexpr double k_gap = 6.0;

// A control whose right edge is at x1, inset 6 from the strip's top and bottom: a strip from y 0
// to 40 gives a control from 6 to 34.
ui::Rect control_rect(double x1, ui::Rect const& strip, double width) {
    return {x1 - width, strip.y0 + 6.0, x1, strip.y1 - 6.0};
}

void draw_control(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
                  ui::Rect const& r, std::string_view label, bool enabled, bool hovered) {
    auto const& c = theme.colors;
    // Only an enabled control takes the hover tint, so a move that is not offered never looks
    // pressable.
    ui::Color const fill = enabled && hovered ? c.control.mix(c.ink, 0.08) : c.control;
    ui::surface::card(scene, r, 6.0, fill);
    ui::surface::edge_outline(scene, r, 6.0, ui::surface::edge_on(theme, fill));
    ui::TextSize const size = text.measure(label, k_points);
    // The label is centred on both axes from its measured size.
    text.draw_text(scene, label, k_points,
                   {r.x0 + (r.width() - size.width) * 0.5, r.y0 + (r.height() - size.height) * 0.5},
                   enabled ? c.text_primary : c.text_secondary);
}

// Last is offered whenever the last page can be found: by key, or by offset from a count.
bool last_reachable(DbSession const& session) {
    return !order_columns(data_browse_spec(session)).empty() || data_total(session).has_value();
}

// Maps a control id to its move. page_previous and page_next check data_paging themselves; Last is
// checked against it here before page_last runs.
bool press(DbSession& session, std::string_view id) {
    if (id == k_first_page_id)
        return page_first(session);
    if (id == k_previous_page_id)
        return page_previous(session);
    if (id == k_next_page_id)
        return page_next(session);
    if (id == k_last_page_id) {
        auto const paging = data_paging(session);
        return paging && paging->last && page_last(session);
    }
    return false;
}

} // namespace

std::optional<DataPaging> data_paging(DbSession const& session) {
    if (!session.selected_table || !session.table_rows)
        return std::nullopt;
    DataPaging out;
    // First shares Previous's condition: both are offered once the offset is past 0.
    out.previous = session.page_offset > 0;
    out.first = out.previous;
    // The offset just past the shown page: offset 100 with 50 rows on screen gives 150.
    std::uint64_t const next_offset = session.page_offset + session.table_rows->rows.size();
    // With a count, Next is offered while rows remain past this page (total 150 and next offset
    // 150 offers none). Without one, a full page is taken to mean more rows: page size 50 with 50
    // rows offers Next; a page size of 0 never does.
    if (auto const total = data_total(session)) {
        out.next = *total > 0 && next_offset < *total;
    } else {
        out.next = session.page_size > 0 && session.table_rows->rows.size() >= session.page_size;
    }
    // Last also needs Next, so it is off on the final page even when the last page could be found.
    out.last = out.next && last_reachable(session);
    return out;
}

bool page_previous(DbSession& session) {
    auto const paging = data_paging(session);
    if (!paging || !paging->previous)
        return false;
    return page_backward(session);
}

bool page_next(DbSession& session) {
    auto const paging = data_paging(session);
    if (!paging || !paging->next)
        return false;
    return page_forward(session);
}

// Laid out right to left from 10 inside the strip's right end, 6 apart. Each width is the label's
// width plus 24, or its minimum if wider: a label 30 wide gives Last max(64, 54) = 64.
PagingRects data_paging_rects(ui::Rect const& strip, ui::TextRenderer& text) {
    auto width = [&](std::string_view label, double minimum) {
        return std::max(minimum, text.measure(label, k_points).width + 24.0);
    };
    ui::Rect const last = control_rect(strip.x1 - 10.0, strip, width(k_last_page_label, 64.0));
    ui::Rect const next = control_rect(last.x0 - k_gap, strip, width(k_next_page_label, 72.0));
    ui::Rect const previous =
        control_rect(next.x0 - k_gap, strip, width(k_previous_page_label, 96.0));
    ui::Rect const first =
        control_rect(previous.x0 - k_gap, strip, width(k_first_page_label, 64.0));
    return {first, previous, next, last};
}

void draw_data_paging(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& strip) {
    // Cleared first, so a rectangle from an earlier frame cannot take a click while no page is on
    // screen.
    auto& hits = app.layout.hits;
    hits.first_page.reset();
    hits.previous_page.reset();
    hits.next_page.reset();
    hits.last_page.reset();
    auto const paging = data_paging(app.session);
    if (!paging)
        return;
    PagingRects const rects = data_paging_rects(strip, text);
    hits.first_page = rects.first;
    hits.previous_page = rects.previous;
    hits.next_page = rects.next;
    hits.last_page = rects.last;
    ui::Point const pointer = app.input.pointer;
    draw_control(scene, text, theme, rects.first, k_first_page_label, paging->first,
                 rects.first.contains(pointer));
    draw_control(scene, text, theme, rects.previous, k_previous_page_label, paging->previous,
                 rects.previous.contains(pointer));
    draw_control(scene, text, theme, rects.next, k_next_page_label, paging->next,
                 rects.next.contains(pointer));
    draw_control(scene, text, theme, rects.last, k_last_page_label, paging->last,
                 rects.last.contains(pointer));
}

bool data_paging_key(DbClientApp& app, ui::KeyEvent const& key) {
    // Only the shortcut modifier, without Alt or Shift, on the Data tab. PageUp and PageDown are
    // taken even when the move is refused.
    if (!key.pressed || !key.modifiers.shortcut() || key.modifiers.alt || key.modifiers.shift ||
        app.session.result_tab != ResultTab::Data)
        return false;
    if (key.is(ui::NamedKey::PageUp)) {
        page_previous(app.session);
        return true;
    }
    if (key.is(ui::NamedKey::PageDown)) {
        page_next(app.session);
        return true;
    }
    return false;
}

bool data_paging_click(DbClientApp& app, ui::Point p) {
    if (app.session.result_tab != ResultTab::Data)
        return false;
    auto const& hits = app.layout.hits;
    std::pair<std::optional<ui::Rect> const*, std::string_view> const controls[] = {
        {&hits.first_page, k_first_page_id},
        {&hits.previous_page, k_previous_page_id},
        {&hits.next_page, k_next_page_id},
        {&hits.last_page, k_last_page_id}};
    for (auto const& [rect, id] : controls) {
        // An unrecorded control is skipped. A press on a recorded one is taken even when the move
        // is not offered, so a dimmed control still takes the click.
        if (*rect && (*rect)->contains(p)) {
            press(app.session, id);
            return true;
        }
    }
    return false;
}

std::vector<ui::a11y::AccessNode> data_paging_access_nodes(DbClientApp const& app) {
    auto const paging = data_paging(app.session);
    // No nodes off the Data tab, even while a page is loaded.
    if (!paging || app.session.result_tab != ResultTab::Data)
        return {};
    auto node = [](std::string_view id, std::string label, bool enabled,
                   std::optional<ui::Rect> const& rect) {
        ui::a11y::Flags flags;
        flags.disabled = !enabled;
        return ui::a11y::AccessNode(ui::a11y::Role::Button, std::move(label))
            .with_id(std::string(id))
            .with_bounds(rect.value_or(ui::Rect{}))
            .with_flags(flags);
    };
    auto const& hits = app.layout.hits;
    return {node(k_first_page_id, "First page", paging->first, hits.first_page),
            node(k_previous_page_id, "Previous page", paging->previous, hits.previous_page),
            node(k_next_page_id, "Next page", paging->next, hits.next_page),
            node(k_last_page_id, "Last page", paging->last, hits.last_page)};
}

// Only Activate on one of the four ids; it counts as handled only when the move actually ran.
ui::ActionResult data_paging_semantic_action(DbClientApp& app, std::string_view id,
                                             ui::SemanticAction const& action) {
    if (action.kind != ui::ActionKind::Activate)
        return ui::ActionResult::NotHandled;
    if (id != k_first_page_id && id != k_previous_page_id && id != k_next_page_id &&
        id != k_last_page_id)
        return ui::ActionResult::NotHandled;
    return press(app.session, id) ? ui::ActionResult::Handled : ui::ActionResult::NotHandled;
}

// Inserts a comma before each digit whose count of following digits is a multiple of 3: 1234567
// has 7 digits, so commas go before indexes 1 and 4, giving "1,234,567"; 0 gives "0".
std::string grouped_count(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string data_view_suffix(DbSession const& session) {
    std::string out;
    if (auto const& sort = session.data_view.sort)
        out += fmt::format("   ·   sorted by {} {}", isolated_name(sort->column),
                           sort->direction == SortDirection::Ascending ? "▲" : "▼");
    if (data_filtered(session.data_view))
        out += "   ·   filtered";
    return out;
}

// server_order keeps the rows in the order the server sent them, while the header still shows the
// sort. The sort column is matched by name against the shown columns, first match wins; if it is
// absent, the header shows no sort.
void sync_data_grid_sort(GridState& grid, DbSession const& session) {
    grid.server_order = true;
    grid.sort_column.reset();
    auto const& sort = session.data_view.sort;
    if (!sort || !session.table_rows)
        return;
    auto const& columns = session.table_rows->columns;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == sort->column) {
            grid.sort_column = i;
            grid.ascending = sort->direction == SortDirection::Ascending;
            return;
        }
}

} // namespace dbc::view
