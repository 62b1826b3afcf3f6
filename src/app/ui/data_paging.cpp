#include "app/ui/data_paging.hpp"

#include "app/db_client_app.hpp"
#include "app/ui/workspace_draw.hpp"
#include "platform/ui/chrome.hpp"

#include <algorithm>

namespace dbc::view {

namespace {

constexpr float k_points = 12.5f;
constexpr double k_gap = 6.0;

ui::Rect control_rect(double x1, ui::Rect const& strip, double width) {
    return {x1 - width, strip.y0 + 6.0, x1, strip.y1 - 6.0};
}

void draw_control(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
                  ui::Rect const& r, std::string_view label, bool enabled, bool hovered) {
    auto const& c = theme.colors;
    ui::Color const fill = enabled && hovered ? c.control.mix(c.ink, 0.08) : c.control;
    ui::surface::card(scene, r, 6.0, fill);
    ui::surface::edge_outline(scene, r, 6.0, ui::surface::edge_on(theme, fill));
    ui::TextSize const size = text.measure(label, k_points);
    text.draw_text(scene, label, k_points,
                   {r.x0 + (r.width() - size.width) * 0.5, r.y0 + (r.height() - size.height) * 0.5},
                   enabled ? c.text_primary : c.text_secondary);
}

} // namespace

std::optional<DataPaging> data_paging(DbSession const& session) {
    if (!session.selected_table || !session.table_rows)
        return std::nullopt;
    DataPaging out;
    out.previous = session.page_offset > 0;
    std::uint64_t const next_offset = session.page_offset + session.page_size;
    if (auto const count = catalog_row_count(session.catalog, *session.selected_table)) {
        out.next = *count > 0 && next_offset < static_cast<std::uint64_t>(*count);
    } else {
        out.next = session.page_size > 0 && session.table_rows->rows.size() >= session.page_size;
    }
    return out;
}

bool page_previous(DbSession& session) {
    auto const paging = data_paging(session);
    if (!paging || !paging->previous)
        return false;
    session.page_offset =
        session.page_offset > session.page_size ? session.page_offset - session.page_size : 0;
    request_rows(session);
    return true;
}

bool page_next(DbSession& session) {
    auto const paging = data_paging(session);
    if (!paging || !paging->next)
        return false;
    session.page_offset += session.page_size;
    request_rows(session);
    return true;
}

PagingRects data_paging_rects(ui::Rect const& strip, ui::TextRenderer& text) {
    double const next_w = std::max(72.0, text.measure(k_next_page_label, k_points).width + 24.0);
    double const previous_w =
        std::max(96.0, text.measure(k_previous_page_label, k_points).width + 24.0);
    ui::Rect const next = control_rect(strip.x1 - 10.0, strip, next_w);
    ui::Rect const previous = control_rect(next.x0 - k_gap, strip, previous_w);
    return {previous, next};
}

void draw_data_paging(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& strip) {
    app.layout.hits.previous_page.reset();
    app.layout.hits.next_page.reset();
    auto const paging = data_paging(app.session);
    if (!paging)
        return;
    PagingRects const rects = data_paging_rects(strip, text);
    app.layout.hits.previous_page = rects.previous;
    app.layout.hits.next_page = rects.next;
    ui::Point const pointer = app.input.pointer;
    draw_control(scene, text, theme, rects.previous, k_previous_page_label, paging->previous,
                 rects.previous.contains(pointer));
    draw_control(scene, text, theme, rects.next, k_next_page_label, paging->next,
                 rects.next.contains(pointer));
}

bool data_paging_key(DbClientApp& app, ui::KeyEvent const& key) {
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
    if (hits.previous_page && hits.previous_page->contains(p)) {
        page_previous(app.session);
        return true;
    }
    if (hits.next_page && hits.next_page->contains(p)) {
        page_next(app.session);
        return true;
    }
    return false;
}

std::vector<ui::a11y::AccessNode> data_paging_access_nodes(DbClientApp const& app) {
    auto const paging = data_paging(app.session);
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
    return {
        node(k_previous_page_id, "Previous page", paging->previous, app.layout.hits.previous_page),
        node(k_next_page_id, "Next page", paging->next, app.layout.hits.next_page)};
}

ui::ActionResult data_paging_semantic_action(DbClientApp& app, std::string_view id,
                                             ui::SemanticAction const& action) {
    if (action.kind != ui::ActionKind::Activate)
        return ui::ActionResult::NotHandled;
    if (id == k_previous_page_id)
        return page_previous(app.session) ? ui::ActionResult::Handled
                                          : ui::ActionResult::NotHandled;
    if (id == k_next_page_id)
        return page_next(app.session) ? ui::ActionResult::Handled : ui::ActionResult::NotHandled;
    return ui::ActionResult::NotHandled;
}

} // namespace dbc::view
