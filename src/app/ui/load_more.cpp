/*
 * Draws the "load more rows" control at the right end of the results strip and turns each way of
 * asking for the next page of a query result into a call to load_more_rows on the session.
 * draw_load_more runs each frame and writes the button's rectangle into app.layout.hits.load_more.
 * load_more_click and the accessibility node then read that rectangle, so both act on where the
 * button was last drawn. load_to_end sets result_paging.follow_end when its request is sent, and
 * follow_end_of_rows clears it and moves the current cell to the last row once fetching has
 * stopped. load_ahead asks early, when the grid's view comes within k_load_ahead_rows of the last
 * row held.
 */
#include "app/ui/load_more.hpp"

#include "app/db_client_app.hpp"
#include "app/result_pages.hpp"
#include "platform/ui/chrome.hpp"

#include <algorithm>
#include <string>

namespace dbc::view {

namespace {

constexpr float k_points = 12.0f;
constexpr double k_button_padding = 12.0;

// The shortcut, the click and the accessibility node all require the Query tab to be showing with
// a result held.
bool on_query_results(DbClientApp const& app) {
    return app.session.result_tab == ResultTab::Query && app.session.query_result.has_value();
}

} // namespace

bool load_more_from_window(DbClientApp& app) {
    return load_more_rows(app.session);
}

double draw_load_more(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& strip) {
    auto& hit = app.layout.hits.load_more;
    // Cleared on every frame, so a button from an earlier frame can no longer be clicked once it
    // stops being drawn.
    hit.reset();
    DbSession const& session = app.session;
    auto const& c = theme.colors;
    // The memory note takes the place of the button, and no hit rectangle is recorded. For
    // example, with strip.x1 = 800 and a note 200 wide, x0 is 596 and the status text must end at
    // 584.
    if (auto const note = result_limit_note(session)) {
        ui::TextSize const size = text.measure(*note, k_points);
        double const x0 = strip.x1 - size.width - 4.0;
        text.draw_text(scene, *note, k_points,
                       {x0, strip.y0 + (strip.height() - size.height) * 0.5}, c.warning);
        return x0 - 12.0;
    }
    bool const fetching = session.result_paging.fetching;
    // With nothing to fetch and no fetch under way, nothing is drawn and the status text may use
    // the whole strip.
    if (!fetching && !can_load_more(session))
        return strip.x1;
    std::string_view const label = fetching ? k_loading_rows_label : k_load_more_rows_label;
    ui::TextSize const size = text.measure(label, k_points);
    // For a strip 24 high and text 15 high, the height is min(20, 25) = 20, centred in the strip.
    double const height = std::min(strip.height() - 4.0, size.height + 10.0);
    ui::Rect const r{strip.x1 - size.width - 2.0 * k_button_padding,
                     strip.y0 + (strip.height() - height) * 0.5, strip.x1,
                     strip.y0 + (strip.height() + height) * 0.5};
    // While fetching, only the label is drawn and the hit rectangle stays empty, so clicks fall
    // through.
    if (fetching) {
        text.draw_text(scene, label, k_points, {r.x0 + k_button_padding, r.y0 + 5.0},
                       c.text_secondary);
        return r.x0 - 12.0;
    }
    hit = r;
    bool const hovered = r.contains(app.input.pointer);
    ui::Color const fill = hovered ? c.control.mix(c.ink, 0.08) : c.control;
    ui::surface::card(scene, r, 6.0, fill);
    ui::surface::edge_outline(scene, r, 6.0, ui::surface::edge_on(theme, fill));
    text.draw_text(scene, label, k_points,
                   {r.x0 + k_button_padding, r.y0 + (r.height() - size.height) * 0.5},
                   c.text_primary);
    return r.x0 - 12.0;
}

// The key needs the platform shortcut modifier and Shift but not Alt. Both letter cases are
// accepted because Shift is held. The key counts as consumed even if no request was made.
bool load_more_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.pressed || !key.modifiers.shortcut() || !key.modifiers.shift || key.modifiers.alt ||
        !(key.is_char("L") || key.is_char("l")))
        return false;
    if (!on_query_results(app))
        return false;
    load_more_from_window(app);
    return true;
}

bool load_more_click(DbClientApp& app, ui::Point p) {
    auto const& button = app.layout.hits.load_more;
    if (!button || !button->contains(p) || !on_query_results(app))
        return false;
    load_more_from_window(app);
    return true;
}

void load_ahead(DbClientApp& app) {
    DbSession& session = app.session;
    if (!session.query_result || !can_load_more(session))
        return;
    GridState const& grid = app.query_grid;
    // A grid whose generation differs still describes an older result, so its row numbers mean
    // nothing here.
    if (grid.generation != session.result_generation)
        return;
    std::size_t const held = session.query_result->rows.size();
    std::size_t const seen = grid.first_row + visible_rows(grid);
    std::size_t const current = grid.current.row.value_or(0);
    // Example with 1000 rows held and 40 rows visible: with first_row 700, seen is 740 and 740 +
    // 200 < 1000, so nothing is asked. With first_row 770, seen is 810 and 1010 >= 1000, so the
    // next page is asked for.
    if (std::max(seen, current + 1) + k_load_ahead_rows >= held)
        load_more_rows(session);
}

void load_to_end(DbClientApp& app) {
    if (load_more_rows(app.session))
        app.session.result_paging.follow_end = true;
}

void follow_end_of_rows(DbClientApp& app) {
    DbSession& session = app.session;
    ResultPaging& paging = session.result_paging;
    // Waits until no fetch is running, so the move happens after the requested page has arrived.
    if (!paging.follow_end || paging.fetching || !session.query_result)
        return;
    // Cleared before the remaining checks, so one Control+End moves the cell at most once, even
    // when the move is then skipped.
    paging.follow_end = false;
    GridState& grid = app.query_grid;
    std::size_t const rows = session.query_result->rows.size();
    if (rows == 0 || grid.generation != session.result_generation)
        return;
    ensure_grid_rows(grid, *session.query_result);
    CurrentCell const before = grid.current;
    // Last row held, e.g. row 1499 with 1500 rows.
    grid.current.row = rows - 1;
    follow_current(grid.selection, before, grid.current, /*grow=*/false);
    reveal_current_cell(grid, rows);
}

std::optional<ui::a11y::AccessNode> load_more_access_node(DbClientApp const& app) {
    if (!on_query_results(app) || !can_load_more(app.session))
        return std::nullopt;
    return ui::a11y::AccessNode(ui::a11y::Role::Button, std::string(k_load_more_rows_label))
        .with_id(std::string(k_load_more_id))
        .with_bounds(app.layout.hits.load_more.value_or(ui::Rect{}));
}

ui::ActionResult load_more_semantic_action(DbClientApp& app, std::string_view id,
                                           ui::SemanticAction const& action) {
    if (id != k_load_more_id || action.kind != ui::ActionKind::Activate)
        return ui::ActionResult::NotHandled;
    // NotHandled when load_more_rows made no request.
    if (!load_more_from_window(app))
        return ui::ActionResult::NotHandled;
    return ui::ActionResult::Handled;
}

} // namespace dbc::view
