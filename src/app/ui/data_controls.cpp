/*
 * Draws and drives the strip of text fields above the Data tab's rows, and turns Enter in each
 * field into a session call: the filter goes to set_data_filter, the quick value to
 * set_quick_filter on the grid's current column, and the row number to go_to_row.
 * draw_data_controls lays the strip out right to left on each draw and stores the four rects in
 * DataControls. handle_data_controls_event and the accessibility nodes then read those stored
 * rects, so presses are routed by the layout of the last draw. Focus lives in the app's focus
 * chain, and apply_data_controls_focus copies it into the inputs' focused flags after each change.
 * The error string set by a refused filter or row number adds a line to the strip and becomes the
 * filter node's hint.
 */
#include "app/ui/data_controls.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/ui/focus_order.hpp"
#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace dbc::view {

namespace {

// Height of the field strip. The fields sit 4 px in from its top and bottom, and the error line is
// drawn starting at this offset.
constexpr double k_fields_height = 36.0;
// Extra height that data_controls_height adds while an error is shown, so the strip is either 36
// or 56 high.
constexpr double k_error_height = 20.0;
constexpr float k_points = 12.5f;
constexpr std::string_view k_go_to_label = "Go to row";

// Makes a local text input with the strip's font size. Its id is the same one the focus stops and
// accessibility nodes use for that field.
ui::TextInput field(std::string_view id, std::string label) {
    return ui::TextInput::local()
        .with_id(std::string(id))
        .with_label(std::move(label))
        .with_font_size(k_points);
}

// Reads a 1-based row number, ignoring comma, space and period separators, so "1,234" and "1 234"
// both give 1234. from_chars must succeed and consume every remaining character. Because of that,
// empty text, a sign, any other character, zero, and values past the uint64 range all give
// nullopt.
std::optional<std::uint64_t> parse_row(std::string_view text) {
    std::string cleaned;
    for (char ch : text)
        if (ch != ',' && ch != ' ' && ch != '.')
            cleaned += ch;
    std::uint64_t value = 0;
    auto const [end, ec] = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), value);
    if (ec != std::errc{} || end != cleaned.data() + cleaned.size() || value == 0)
        return std::nullopt;
    return value;
}

// The fields follow the selected relation: typed text belongs to the relation it was typed on.
void follow_relation(DbClientApp& app) {
    auto& controls = app.data_controls;
    // Runs on every draw, so it acts only when the selected table differs from the recorded one.
    // On a change, the filter field shows the session's applied filter, and the quick value and
    // row number start blank.
    if (controls.table == app.session.selected_table)
        return;
    controls.table = app.session.selected_table;
    controls.filter.set_text(app.session.data_view.filter);
    controls.quick_value.set_text("");
    controls.go_to_row.set_text("");
    controls.error.clear();
}

// Checks the three focus stops in order and returns the input that has focus. It returns null when
// focus is elsewhere, for instance on the Clear filters button.
ui::TextInput* focused_field(DbClientApp& app) {
    if (stop_focused(app, k_data_filter_id))
        return &app.data_controls.filter;
    if (stop_focused(app, k_data_quick_filter_id))
        return &app.data_controls.quick_value;
    if (stop_focused(app, k_data_go_to_row_id))
        return &app.data_controls.go_to_row;
    return nullptr;
}

// Runs a field's Enter action by its id. An id that is none of the three does nothing.
void apply_field(DbClientApp& app, std::string_view id) {
    if (id == k_data_filter_id)
        apply_data_filter(app);
    else if (id == k_data_quick_filter_id)
        apply_quick_filter(app);
    else if (id == k_data_go_to_row_id)
        apply_go_to_row(app);
}

// Paints the field's rounded box, with a thicker focus-coloured edge while focused. It lays the
// input out 8 px in from each side, then draws either the placeholder or the input itself.
void draw_field(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
                ui::TextInput& input, ui::Rect const& r, std::string_view placeholder) {
    auto const& c = theme.colors;
    scene.fill_rounded_rect(r, 6.0, c.input_ground);
    if (input.focused())
        scene.stroke_rounded_rect(r, 6.0, 1.5, c.focus);
    else
        scene.stroke_rounded_rect(r, 6.0, 1.0, c.input_edge);
    ui::Rect const inner{r.x0 + 8.0, r.y0, r.x1 - 8.0, r.y1};
    input.apply_layout_external(inner);
    // An empty, unfocused field shows the placeholder instead of the input, vertically centred and
    // cut to the inner width. Once the field is focused, the input is drawn instead.
    if (input.text().empty() && !input.focused()) {
        double const h = text.measure(placeholder, k_points).height;
        text.draw_text(scene, placeholder, k_points, {inner.x0, r.y0 + (r.height() - h) * 0.5},
                       c.text_secondary, inner.width());
        return;
    }
    // Clips the input's drawing to the box so long text does not spill into the next field.
    ui::LayerGuard layer(scene, r);
    input.draw(scene, text, theme);
}

} // namespace

DataControls::DataControls()
    : filter(field(k_data_filter_id, "Filter")),
      quick_value(field(k_data_quick_filter_id, "Quick filter value")),
      go_to_row(field(k_data_go_to_row_id, "Go to row")) {}

double data_controls_height(DataControls const& controls) {
    return k_fields_height + (controls.error.empty() ? 0.0 : k_error_height);
}

std::optional<std::string> quick_filter_column(DbClientApp const& app) {
    auto const& rows = app.session.table_rows;
    if (!rows || rows->columns.empty())
        return std::nullopt;
    // A current column past the end is clamped to the last column: with 3 columns and current
    // column 7, index 2 is used. The empty check above keeps size() - 1 from wrapping.
    std::size_t const column = std::min(app.data_grid.current.column, rows->columns.size() - 1);
    return rows->columns[column];
}

void apply_data_filter(DbClientApp& app) {
    // The error is replaced either way. It is cleared when the session takes the condition, or set
    // to the reason when the session refuses it.
    auto applied = set_data_filter(app.session, app.data_controls.filter.text());
    app.data_controls.error = applied ? std::string() : applied.error();
}

void apply_quick_filter(DbClientApp& app) {
    // Without loaded columns there is nothing to filter on, so this returns without touching the
    // error line.
    auto const column = quick_filter_column(app);
    if (!column)
        return;
    std::string value = app.data_controls.quick_value.text();
    app.data_controls.error.clear();
    auto& quick = app.session.data_view.quick_filters;
    if (value.empty()) {
        // An empty value takes the column's quick filter away.
        auto const kept =
            std::erase_if(quick, [&](QuickFilter const& q) { return q.column == *column; });
        // erase_if returns how many quick filters were removed. Only when one was removed is the
        // counted total dropped and the rows reloaded; request_rows runs only when page_first
        // returns false.
        if (kept > 0) {
            app.session.data_view.counted_total.reset();
            page_first(app.session) || (request_rows(app.session), true);
        }
        return;
    }
    // A non-empty value goes to set_quick_filter for the clamped current column.
    set_quick_filter(app.session, *column, std::move(value));
}

void apply_go_to_row(DbClientApp& app) {
    // If the typed text is refused, it stays in the field and the message appears under the strip.
    auto const row = parse_row(app.data_controls.go_to_row.text());
    if (!row) {
        app.data_controls.error = "Type a row number from 1.";
        return;
    }
    app.data_controls.error.clear();
    go_to_row(app.session, *row);
}

void clear_data_filters(DbClientApp& app) {
    auto& controls = app.data_controls;
    controls.filter.set_text("");
    controls.quick_value.set_text("");
    controls.error.clear();
    clear_quick_filters(app.session);
    // The session filter is reset only when one is set, so clearing with nothing applied makes no
    // set_data_filter call.
    if (!app.session.data_view.filter.empty()) {
        auto const cleared = set_data_filter(app.session, "");
        (void)cleared; // a blank filter always passes the check
    }
}

void draw_data_controls(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                        ui::Theme const& theme, ui::Rect const& row) {
    follow_relation(app);
    auto& controls = app.data_controls;
    auto const& c = theme.colors;
    // The fields and button take the strip's top 36 px, with 4 px above and below, leaving the
    // error line beneath.
    double const y0 = row.y0 + 4.0;
    double const y1 = row.y0 + k_fields_height - 4.0;

    // Lays out right to left from the row's end. The Clear filters button is its label plus 24 px,
    // the row field is 80 px and sits 8 px to its left, and its label is 6 px further left. The
    // 140 px quick field sits 16 px before that label, then comes the quick label, capped at 140
    // px. Example: with x 0..1000, a 76 px clear label and a 60 px go label, clear spans
    // 900..1000, go-to spans 812..892, the go label starts at 746, and the quick field spans
    // 590..730.
    double const clear_w = text.measure(k_clear_filters_label, k_points).width + 24.0;
    // The rects are stored on DataControls so event handling and the accessibility nodes can read
    // them between draws.
    controls.clear_rect = {row.x1 - clear_w, y0, row.x1, y1};
    double const go_label_w = text.measure(k_go_to_label, k_points).width;
    controls.go_to_rect = {controls.clear_rect.x0 - 8.0 - 80.0, y0, controls.clear_rect.x0 - 8.0,
                           y1};
    double const go_label_x = controls.go_to_rect.x0 - 6.0 - go_label_w;
    std::string const column = quick_filter_column(app).value_or("");
    std::string const quick_label = fmt::format("{} =", isolated_name(column));
    double const quick_label_w = std::min(140.0, text.measure(quick_label, k_points).width);
    controls.quick_rect = {go_label_x - 16.0 - 140.0, y0, go_label_x - 16.0, y1};
    double const quick_label_x = controls.quick_rect.x0 - 6.0 - quick_label_w;
    // The filter field takes what remains, ending 12 px before the quick label, but is never
    // narrower than 120 px.
    controls.filter_rect = {row.x0, y0, std::max(row.x0 + 120.0, quick_label_x - 12.0), y1};

    draw_field(scene, text, theme, controls.filter, controls.filter_rect, k_filter_placeholder);
    // The height of "Ag" stands for one line of label text and is used to centre the labels in the
    // field height.
    double const label_h = text.measure("Ag", k_points).height;
    double const label_y = y0 + (y1 - y0 - label_h) * 0.5;
    text.draw_text(scene, quick_label, k_points, {quick_label_x, label_y}, c.text_secondary,
                   quick_label_w);
    draw_field(scene, text, theme, controls.quick_value, controls.quick_rect, "value");
    text.draw_text(scene, k_go_to_label, k_points, {go_label_x, label_y}, c.text_secondary);
    draw_field(scene, text, theme, controls.go_to_row, controls.go_to_rect, "row");
    // The Clear filters button shows hover only while some filter is active.
    bool const any = data_filtered(app.session.data_view);
    ui::Button::paint(scene, text, theme, controls.clear_rect, k_clear_filters_label, 6.0, k_points,
                      any && controls.clear_rect.contains(app.input.pointer),
                      ui::ButtonStyle::Neutral);
    if (stop_focused(app, k_data_clear_filters_id))
        scene.stroke_rounded_rect(controls.clear_rect.inflate(2.0, 2.0), 8.0, 2.0, c.focus);
    // The error line starts at the strip's 36 px offset, inside the extra height
    // data_controls_height reserves for it.
    if (!controls.error.empty())
        text.draw_text(scene, fmt::format("✕ {}", controls.error), 12.0f,
                       {row.x0 + 2.0, row.y0 + k_fields_height}, c.danger, row.width());
}

bool handle_data_controls_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    // Takes nothing unless the Data tab shows a table.
    if (app.session.result_tab != ResultTab::Data || !app.session.selected_table)
        return false;
    auto& controls = app.data_controls;
    if (auto const* button = std::get_if<ui::ButtonEvent>(&event)) {
        // Only a primary press is handled; releases and other buttons are left to the rest of the
        // window.
        if (!button->pressed || button->button != ui::PointerButton::Primary)
            return false;
        ui::Point const p = button->logical();
        // Hit tests use the rects stored by the last draw.
        if (controls.clear_rect.contains(p)) {
            clear_data_filters(app);
            return true;
        }
        std::pair<ui::Rect const*, std::string_view> const fields[] = {
            {&controls.filter_rect, k_data_filter_id},
            {&controls.quick_rect, k_data_quick_filter_id},
            {&controls.go_to_rect, k_data_go_to_row_id}};
        // A press on a field moves the focus chain to it and copies that into the inputs' flags.
        // The press then goes to the now focused input, so the caret lands where the user pressed.
        // A press on none of the fields returns false.
        for (auto const& [rect, id] : fields) {
            if (!rect->contains(p))
                continue;
            focus_stop(app, id);
            apply_data_controls_focus(app);
            if (auto* input = focused_field(app)) {
                ui::EventContext inner{ctx.now, ctx.scale, false};
                input->handle_event(event, inner);
            }
            return true;
        }
        return false;
    }
    auto* input = focused_field(app);
    if (!input)
        return false;
    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        // Tab and F6 stay with the focus chain, as does any shortcut chord except the A, C, V, X
        // and Z ones, which the focused input keeps.
        if (key->is(ui::NamedKey::Tab) || key->is(ui::NamedKey::F6) ||
            (key->modifiers.shortcut() && !key->is_char("a") && !key->is_char("c") &&
             !key->is_char("v") && !key->is_char("x") && !key->is_char("z")))
            return false;
        // Enter applies the focused field, picked by comparing the input's address with the three
        // fields.
        if (key->pressed && key->is(ui::NamedKey::Enter)) {
            apply_field(app, input == &controls.filter        ? k_data_filter_id
                             : input == &controls.quick_value ? k_data_quick_filter_id
                                                              : k_data_go_to_row_id);
            return true;
        }
        // Escape is left to the window.
        if (key->is(ui::NamedKey::Escape))
            return false;
    } else if (!std::holds_alternative<ui::TextInputEvent>(event) &&
               !std::holds_alternative<ui::PointerMoved>(event)) {
        // Other event kinds are not the field's. Text input and pointer moves go on to the input
        // below.
        return false;
    }
    ui::EventContext inner{ctx.now, ctx.scale, false};
    input->handle_event(event, inner);
    // A pointer move is also the window's to see (hover elsewhere).
    return !std::holds_alternative<ui::PointerMoved>(event);
}

// Sets each input's focused flag from the focus chain. Run it after any focus change so the caret
// and focus ring follow.
void apply_data_controls_focus(DbClientApp& app) {
    auto& controls = app.data_controls;
    controls.filter.set_focused(stop_focused(app, k_data_filter_id));
    controls.quick_value.set_focused(stop_focused(app, k_data_quick_filter_id));
    controls.go_to_row.set_focused(stop_focused(app, k_data_go_to_row_id));
}

std::vector<ui::a11y::AccessNode> data_controls_access_nodes(DbClientApp const& app) {
    using ui::a11y::AccessNode;
    using ui::a11y::Role;
    // Produces no nodes unless the Data tab shows a table and a profile exists.
    if (app.session.result_tab != ResultTab::Data || !app.session.selected_table ||
        app.session.profiles.empty())
        return {};
    auto const& controls = app.data_controls;
    auto field_node = [&](std::string_view id, std::string label, ui::TextInput const& input,
                          ui::Rect const& rect, std::string hint) {
        ui::a11y::Flags flags;
        flags.focused = stop_focused(app, id);
        return AccessNode(Role::TextInput, std::move(label))
            .with_id(std::string(id))
            .with_value(input.text())
            .with_hint(std::move(hint))
            .with_bounds(rect)
            .with_flags(flags);
    };
    std::string const column = quick_filter_column(app).value_or("");
    std::vector<AccessNode> out;
    // While an error is shown, the filter's hint is that error, so the reason for a refused filter
    // or row number is read out with the field.
    out.push_back(
        field_node(k_data_filter_id, "Filter", controls.filter, controls.filter_rect,
                   controls.error.empty() ? std::string(k_filter_placeholder) : controls.error));
    out.push_back(field_node(k_data_quick_filter_id, fmt::format("Quick filter: {} equals", column),
                             controls.quick_value, controls.quick_rect,
                             "Rows whose value in the current column equals the typed text"));
    out.push_back(field_node(k_data_go_to_row_id, "Go to row", controls.go_to_row,
                             controls.go_to_rect, "A row number; Enter shows the page it starts"));
    ui::a11y::Flags clear_flags;
    // The clear button is reported disabled while no filter is active, matching the hover rule in
    // draw_data_controls.
    clear_flags.disabled = !data_filtered(app.session.data_view);
    clear_flags.focused = stop_focused(app, k_data_clear_filters_id);
    out.push_back(AccessNode(Role::Button, std::string(k_clear_filters_label))
                      .with_id(std::string(k_data_clear_filters_id))
                      .with_bounds(controls.clear_rect)
                      .with_flags(clear_flags));
    return out;
}

ui::ActionResult data_controls_semantic_action(DbClientApp& app, std::string_view id,
                                               ui::SemanticAction const& action) {
    auto& controls = app.data_controls;
    // Clear filters answers only Activate.
    if (id == k_data_clear_filters_id) {
        if (action.kind != ui::ActionKind::Activate)
            return ui::ActionResult::NotHandled;
        clear_data_filters(app);
        return ui::ActionResult::Handled;
    }
    ui::TextInput* input = id == k_data_filter_id         ? &controls.filter
                           : id == k_data_quick_filter_id ? &controls.quick_value
                           : id == k_data_go_to_row_id    ? &controls.go_to_row
                                                          : nullptr;
    if (!input)
        return ui::ActionResult::NotHandled;
    switch (action.kind) {
    // SetValue replaces the field text without applying it. Activate then runs the same action as
    // Enter.
    case ui::ActionKind::SetValue:
        input->set_text(action.value);
        return ui::ActionResult::Handled;
    case ui::ActionKind::Activate:
        apply_field(app, id);
        return ui::ActionResult::Handled;
    case ui::ActionKind::Focus:
        focus_stop(app, id);
        apply_data_controls_focus(app);
        return ui::ActionResult::Handled;
    default:
        return ui::ActionResult::NotHandled;
    }
}

} // namespace dbc::view
