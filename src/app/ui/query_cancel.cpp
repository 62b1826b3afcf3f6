/*
 * Draws and exposes a cancel button beside the Snippets button, and routes the keyboard shortcut,
 * a pointer press and an assistive Activate action to one cancel path. draw_query_cancel clears
 * the button's hit rectangle and sets it again only while a query runs, so query_cancel_click can
 * only match a rectangle from a draw during a run. Every entry point checks `running_query` before
 * calling `cancel` on the session.
 */
#include "app/ui/query_cancel.hpp"

#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "platform/ui/chrome.hpp"

#include <algorithm>

namespace dbc::view {

namespace {
// One text size for measuring and drawing the label, so the button's width and the label's
// vertical centring agree with what is drawn.
constexpr float k_points = 12.5f;
} // namespace

ui::Rect query_cancel_rect(ui::Rect const& snippets_button, ui::TextRenderer& text) {
    // Label width plus 12 of padding on each side, never below 96: a label measuring 50 gives 96,
    // one measuring 90 gives 114.
    double const width = std::max(96.0, text.measure(k_cancel_query_label, k_points).width + 24.0);
    double const x0 = snippets_button.x1 + 8.0;
    return {x0, snippets_button.y0, x0 + width, snippets_button.y1};
}

void draw_query_cancel(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                       ui::Theme const& theme, ui::Rect const& snippets_button) {
    // Cleared first so that, once the query ends, a rectangle from an earlier draw can no longer
    // catch clicks.
    app.layout.hits.cancel_button.reset();
    if (!app.session.running_query)
        return;
    ui::Rect const r = query_cancel_rect(snippets_button, text);
    app.layout.hits.cancel_button = r;
    auto const& c = theme.colors;
    bool const hovered = r.contains(app.input.pointer);
    // Hover mixes 8% of the ink colour into the control fill.
    ui::Color const fill = hovered ? c.control.mix(c.ink, 0.08) : c.control;
    ui::surface::card(scene, r, 6.0, fill);
    ui::surface::edge_outline(scene, r, 6.0, ui::surface::edge_on(theme, fill));
    double const h = text.measure(k_cancel_query_label, k_points).height;
    // Inset 12 from the left and centred vertically: in a rectangle 28 high with text 14 high the
    // label starts 7 below the top; the width limit is the button's width minus 16.
    text.draw_text(scene, k_cancel_query_label, k_points,
                   {r.x0 + 12.0, r.y0 + (r.height() - h) * 0.5}, c.danger, r.width() - 16.0);
}

bool cancel_query_from_window(DbClientApp& app) {
    if (!app.session.running_query)
        return false;
    // Passes on the session's answer, so this can return false even while a query runs.
    return cancel(app.session);
}

bool query_cancel_key(DbClientApp& app, ui::KeyEvent const& key) {
    // Needs the shortcut modifier and the period key; Alt is rejected so an Alt chord with period
    // is left to other handlers.
    if (!key.pressed || !key.modifiers.shortcut() || key.modifiers.alt || !key.is_char("."))
        return false;
    if (!app.session.running_query)
        return false;
    // A query waiting behind another request cannot be cancelled yet; the key is still taken.
    cancel_query_from_window(app);
    return true;
}

bool query_cancel_click(DbClientApp& app, ui::Point p) {
    auto const& button = app.layout.hits.cancel_button;
    // Rechecks `running_query` because the query may have finished since the rectangle was
    // recorded.
    if (!button || !button->contains(p) || !app.session.running_query)
        return false;
    cancel_query_from_window(app);
    return true;
}

std::optional<ui::a11y::AccessNode> query_cancel_access_node(DbClientApp const& app) {
    if (!app.session.running_query)
        return std::nullopt;
    // Before the first draw there is no rectangle, so the bounds fall back to a default Rect.
    return ui::a11y::AccessNode(ui::a11y::Role::Button, std::string(k_cancel_query_name))
        .with_id(std::string(k_cancel_query_id))
        .with_bounds(app.layout.hits.cancel_button.value_or(ui::Rect{}));
}

ui::ActionResult query_cancel_semantic_action(DbClientApp& app, std::string_view id,
                                              ui::SemanticAction const& action) {
    // Only Activate on this id is taken; any other action or id stays NotHandled for other
    // handlers.
    if (id != k_cancel_query_id || action.kind != ui::ActionKind::Activate ||
        !app.session.running_query)
        return ui::ActionResult::NotHandled;
    cancel_query_from_window(app);
    return ui::ActionResult::Handled;
}

} // namespace dbc::view
