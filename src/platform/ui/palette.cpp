/*
 * Implements a modal command palette view on top of a model that owns the query, the rows, the
 * selection and the current view (Results, Actions, Parameter or Confirm). layout() turns the
 * window size and model state into m_layout. draw, row_rect, row_at, cursor and accessibility all
 * read m_layout, so layout must run after model changes before the others use it. Keys, clicks,
 * wheel and semantic actions are turned into model calls or forwarded to the embedded text input.
 * sync_input then copies the model's text back into the field. Activations leave their result in
 * m_fired until the owner calls take_fired.
 */
#include "platform/ui/palette.hpp"

#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace dbc::ui {

namespace {

// "Ctrl+Shift+R" as a screen reader says it: "Control Shift R".
std::string spoken_keys(std::string_view keys) {
    std::string out;
    std::size_t start = 0;
    // Runs while start <= size, so the last segment is emitted too. Searching from start + 1 keeps
    // a '+' key itself: "Ctrl++" gives "Control +".
    while (start <= keys.size()) {
        std::size_t end = keys.find('+', start + 1);
        if (end == std::string_view::npos)
            end = keys.size();
        std::string_view const key = keys.substr(start, end - start);
        if (!out.empty())
            out += ' ';
        // Only "Ctrl" is renamed; every other key name passes through unchanged.
        out += key == "Ctrl" ? std::string_view("Control") : key;
        start = end + 1;
    }
    return out;
}

// Spacing and section heights used by layout() to stack the card's parts from top to bottom.
constexpr double k_margin = 16.0;
constexpr double k_padding = 12.0;
constexpr double k_radius = 12.0;
constexpr double k_header_height = 20.0;
constexpr double k_input_height = 40.0;
constexpr double k_notice_height = 20.0;
constexpr double k_footer_height = 24.0;
constexpr double k_body_height = 84.0;
constexpr double k_button_height = 32.0;
constexpr double k_cancel_width = 88.0;
constexpr float k_title_points = 13.0f;
constexpr float k_small_points = 11.0f;
constexpr float k_header_points = 12.0f;

// Ids given to accessibility nodes and matched again in semantic_action. A row id is k_item_prefix
// followed by the row index.
constexpr std::string_view k_dialog_id = "palette";
constexpr std::string_view k_input_id = "palette.input";
constexpr std::string_view k_list_id = "palette.list";
constexpr std::string_view k_item_prefix = "palette.item:";
constexpr std::string_view k_notice_id = "palette.notice";
constexpr std::string_view k_confirm_id = "palette.confirm";
constexpr std::string_view k_cancel_id = "palette.cancel";

// Accepts only the prefix followed entirely by decimal digits. "palette.item:12" gives 12, while
// "palette.item:1x" and "palette.item:" give nullopt. The index is not range-checked here;
// semantic_action checks it against the rows.
std::optional<std::size_t> item_index(std::string_view id) {
    if (!id.starts_with(k_item_prefix))
        return std::nullopt;
    id.remove_prefix(k_item_prefix.size());
    std::size_t index = 0;
    auto const [end, error] = std::from_chars(id.data(), id.data() + id.size(), index);
    if (error != std::errc() || end != id.data() + id.size())
        return std::nullopt;
    return index;
}

// Key hints for the footer, one per view. An enum value outside the four cases gets an empty
// string.
std::string_view footer_text(PaletteView view) {
    switch (view) {
    case PaletteView::Results:
        return "↑↓ choose · Enter run · → or Tab more actions · Esc close";
    case PaletteView::Actions:
        return "↑↓ choose · Enter run · Esc back";
    case PaletteView::Parameter:
        return "Enter run · Esc back";
    case PaletteView::Confirm:
        return "Enter confirm · Esc back";
    }
    return {};
}

} // namespace

// The text field's id is k_input_id, so semantic actions addressed to the field arrive in
// semantic_action under that id.
CommandPalette::CommandPalette()
    : m_input(TextInput::local()
                  .with_id(std::string(k_input_id))
                  .with_label("Search actions")
                  .with_font_size(k_input_points)) {}

// Clears scroll, hover, the row-focus flag and any fire left from an earlier session, then empties
// and focuses the field.
void CommandPalette::open(search::ResourceProvider const* provider) {
    m_model.open(provider);
    m_first_row = 0;
    m_hovered.reset();
    m_fired.reset();
    m_row_current = false;
    m_input.set_text("");
    m_input.set_focused(true);
}

// m_layout is emptied so later hit tests find no palette parts, but the window rect is kept.
// m_fired is left alone, so a result fired just before closing can still be collected.
void CommandPalette::close() {
    m_model.close();
    m_row_current = false;
    m_input.set_focused(false);
    m_input.set_text("");
    m_hovered.reset();
    Rect const window = m_layout.window;
    m_layout = PaletteLayout{};
    m_layout.window = window;
}

// Does nothing while closed. Otherwise it reloads the model and mirrors its input into the field.
void CommandPalette::refresh() {
    if (!is_open())
        return;
    m_model.refresh();
    sync_input();
}

// The model's text is copied only when it differs, and then row focus is dropped because the list
// will change. take_changed always runs, so this programmatic text is not seen as a user edit by
// the next input_event.
void CommandPalette::sync_input() {
    if (m_input.text() != m_model.input()) {
        m_input.set_text(m_model.input());
        m_row_current = false;
    }
    m_input.take_changed();
}

// Syncs first because an activation can change the model's input. A nullopt result keeps any fire
// already pending.
void CommandPalette::fired(std::optional<PaletteFire> fire) {
    sync_input();
    if (fire)
        m_fired = std::move(fire);
}

// Hands over the pending fire and clears it, so each fire is delivered once.
std::optional<PaletteFire> CommandPalette::take_fired() {
    return std::exchange(m_fired, std::nullopt);
}

// ---- geometry

void CommandPalette::layout(Size window) {
    PaletteLayout l;
    // While closed, only the window rect is set and every part stays empty.
    l.window = {0.0, 0.0, window.width, window.height};
    if (!is_open()) {
        m_layout = l;
        return;
    }
    PaletteView const view = m_model.view();
    // The card is at most k_max_width wide within the margins, but at least min(window width, 240)
    // wide. For a 200 wide window, the first term is at most 168, so the card takes the full 200.
    double const width = std::max(std::min(k_max_width, window.width - 2.0 * k_margin),
                                  std::min(window.width, 240.0));
    double const x0 = std::floor((window.width - width) * 0.5);
    double const x1 = x0 + width;
    // The card's top sits 12% down the window but never above the margin.
    double const top = std::max(k_margin, std::floor(window.height * 0.12));
    double y = top + k_padding;
    // Only views other than Results get a header line.
    if (view != PaletteView::Results) {
        l.header = {x0 + k_padding, y, x1 - k_padding, y + k_header_height};
        y += k_header_height + 4.0;
    }
    l.input_box = {x0 + k_padding, y, x1 - k_padding, y + k_input_height};
    y += k_input_height;
    if (m_model.notice()) {
        y += 6.0;
        l.notice = {x0 + k_padding, y, x1 - k_padding, y + k_notice_height};
        y += k_notice_height;
    }
    if (view == PaletteView::Results || view == PaletteView::Actions) {
        y += 8.0;
        std::size_t const count = m_model.rows().size();
        // Room is what is left for rows above the footer. At least one row fits even when room is
        // negative. The visible count can still be 0 with no rows, yet the list keeps one row of
        // height for the empty message.
        double const room = window.height - k_margin - y - k_footer_height - k_padding;
        auto const fit = static_cast<std::size_t>(std::max(1.0, std::floor(room / k_row_height)));
        std::size_t const visible = std::min({fit, k_max_visible_rows, count});
        l.list = {x0 + 6.0, y, x1 - 6.0,
                  y + k_row_height * static_cast<double>(std::max<std::size_t>(visible, 1))};
        y = l.list.y1;
        // The selection stays in view.
        if (auto const selected = m_model.selected(); selected && visible > 0) {
            if (*selected < m_first_row)
                m_first_row = *selected;
            else if (*selected >= m_first_row + visible)
                m_first_row = *selected + 1 - visible;
        }
        // Keeps the window from running past the end, including after wheel scrolling. With 10
        // rows and 6 visible the first row is at most 4; with no rows it is 0.
        m_first_row = std::min(m_first_row, count - std::min(count, visible));
        l.first_row = m_first_row;
        l.visible_rows = visible;
    } else if (view == PaletteView::Confirm) {
        y += 12.0;
        l.body = {x0 + k_padding, y, x1 - k_padding, y + k_body_height};
        // The confirm button's width is estimated from the label's length in code points, between
        // 120 and half the body. A 10-character label gives 0.6 * 13 * 10 + 32 = 110, so 120.
        double const confirm_width = std::clamp(
            0.6 * k_title_points * static_cast<double>(utf8_length(m_model.pending_label())) + 32.0,
            120.0, l.body.width() * 0.5);
        l.confirm_button = {l.body.x1 - confirm_width, l.body.y1 - k_button_height, l.body.x1,
                            l.body.y1};
        // Cancel sits 8 to the left of confirm, and both are bottom-aligned in the body.
        l.cancel_button = {l.confirm_button.x0 - 8.0 - k_cancel_width, l.confirm_button.y0,
                           l.confirm_button.x0 - 8.0, l.confirm_button.y1};
        y = l.body.y1;
    }
    y += 6.0;
    l.footer = {x0 + k_padding, y, x1 - k_padding, y + k_footer_height};
    y = l.footer.y1 + 6.0;
    // The card runs from the top down to just below the footer, so its height follows whichever
    // sections were added.
    l.card = {x0, top, x1, y};
    m_layout = l;

    // The text field is centred vertically in the input box and inset 12 on each side. The
    // placeholder and the IME rect come from this rect.
    double const text_height = m_input.content_height();
    double const cy = l.input_box.center().y;
    m_input.apply_layout_external({l.input_box.x0 + 12.0, cy - text_height * 0.5,
                                   l.input_box.x1 - 12.0, cy + text_height * 0.5});
}

// Only visible rows have a rect. For example, with first row 3, index 5 sits two row heights below
// the list's top.
std::optional<Rect> CommandPalette::row_rect(std::size_t index) const {
    if (index < m_layout.first_row || index >= m_layout.first_row + m_layout.visible_rows)
        return std::nullopt;
    double const y =
        m_layout.list.y0 + k_row_height * static_cast<double>(index - m_layout.first_row);
    return Rect{m_layout.list.x0, y, m_layout.list.x1, y + k_row_height};
}

std::optional<std::size_t> CommandPalette::row_at(Point p) const {
    if (!m_layout.list.contains(p))
        return std::nullopt;
    // Truncation maps a point to a row slot. Slots past the visible rows, such as the reserved
    // empty-list row, and indices past the row count give nullopt.
    auto const offset = static_cast<std::size_t>((p.y - m_layout.list.y0) / k_row_height);
    std::size_t const index = m_layout.first_row + offset;
    if (offset >= m_layout.visible_rows || index >= m_model.rows().size())
        return std::nullopt;
    return index;
}

// ---- drawing

std::string CommandPalette::placeholder() const {
    // In Parameter the hint is preferred and the label is the fallback; without a pending
    // parameter the text is empty. Confirm has none because the field is not shown there.
    switch (m_model.view()) {
    case PaletteView::Results:
        return "Search actions, connections, tables and queries";
    case PaletteView::Actions:
        return "Filter the actions of " + m_model.subject();
    case PaletteView::Parameter:
        if (auto const& p = m_model.pending_parameter()) {
            return p->hint.empty() ? p->label : p->hint;
        }
        return {};
    case PaletteView::Confirm:
        return {};
    }
    return {};
}

std::string CommandPalette::input_label() const {
    switch (m_model.view()) {
    case PaletteView::Results:
        return "Search actions";
    case PaletteView::Actions:
        return "Filter actions";
    case PaletteView::Parameter:
        if (auto const& p = m_model.pending_parameter())
            return p->label;
        return "Value";
    case PaletteView::Confirm:
        return "Search actions";
    }
    return {};
}

// Paints in this order: a scrim over the whole window, the card, the header, the field or the
// question, the notice, the list or the confirm body, and the footer. Everything comes from the
// last layout() call.
void CommandPalette::draw(Scene& scene, TextRenderer& text, Theme const& theme) {
    if (!is_open())
        return;
    Colors const& c = theme.colors;
    PaletteLayout const& l = m_layout;
    scene.fill_rect(l.window, c.scrim);
    Color const ground = chrome::shell::panel_ground(theme);
    surface::card(scene, l.card, k_radius, ground);
    surface::edge_outline(scene, l.card, k_radius, chrome::shell::panel_border(theme));

    PaletteView const view = m_model.view();
    if (!l.header.is_empty()) {
        std::string header = m_model.subject();
        // In Parameter and Confirm, the header leads with the pending action's label.
        if (view == PaletteView::Parameter || view == PaletteView::Confirm)
            header = m_model.pending_label() + " · " + m_model.subject();
        text.draw_text(scene, header, Font{k_header_points, FontFamily::Sans, FontWeight::Bold},
                       {l.header.x0, l.header.y0 + 2.0}, c.text_secondary, l.header.width());
    }

    if (view != PaletteView::Confirm) {
        surface::card(scene, l.input_box, 8.0, c.input_ground);
        surface::edge_outline(scene, l.input_box, 8.0, c.focus);
        // The placeholder is drawn at the field's own rect only while the field is empty.
        if (m_input.text().empty()) {
            Rect const r = m_input.rect();
            text.draw_text(scene, placeholder(), k_input_points, {r.x0, r.y0}, c.text_secondary,
                           r.width());
        }
        m_input.draw(scene, text, theme);
    } else {
        // In Confirm, the input box shows the pending label as a bold question instead of the
        // editable field.
        surface::card(scene, l.input_box, 8.0, c.code_ground);
        double const h = text.measure(m_model.pending_label(), k_input_points).height;
        text.draw_text(scene, m_model.pending_label() + "?",
                       Font{k_input_points, FontFamily::Sans, FontWeight::Bold},
                       {l.input_box.x0 + 12.0, l.input_box.center().y - h * 0.5}, c.text_primary,
                       l.input_box.width() - 24.0);
    }

    // The notice is drawn only when layout reserved room for it. Errors use the danger colour and
    // everything else the warning colour.
    if (auto const& notice = m_model.notice(); notice && !l.notice.is_empty()) {
        text.draw_text(scene, *notice, k_header_points, {l.notice.x0 + 2.0, l.notice.y0 + 2.0},
                       m_model.notice_is_error() ? c.danger : c.warning, l.notice.width());
    }

    if (view == PaletteView::Results || view == PaletteView::Actions) {
        auto const& rows = m_model.rows();
        // The empty message falls inside the single row height that layout keeps for an empty
        // list.
        if (rows.empty()) {
            text.draw_text(scene,
                           view == PaletteView::Results ? "No matching actions"
                                                        : "No matching actions of this item",
                           k_title_points, {l.list.x0 + 12.0, l.list.y0 + 12.0}, c.text_secondary,
                           l.list.width() - 24.0);
        }
        // Clips the rows to the list area.
        LayerGuard clip(scene, l.list);
        for (std::size_t i = l.first_row; i < l.first_row + l.visible_rows; ++i) {
            // i stays within the visible range, so row_rect returns a value. That range was capped
            // to the row count at the last layout.
            Rect const r = *row_rect(i);
            PaletteRow const& row = rows[i];
            bool const selected = m_model.selected() == i;
            if (selected)
                scene.fill_rounded_rect(r.inset(1.0), 8.0, c.accent.with_alpha8(40));
            else if (m_hovered == i)
                scene.fill_rounded_rect(r.inset(1.0), 8.0, c.ink.with_alpha8(14));
            // The right edge is used up from right to left: the arrow, then a column as wide as
            // the wider of provider (at most 140) and shortcut, then the title gets what remains.
            double right = r.x1 - 12.0;
            if (row.more_actions) {
                double const w = text.measure("→", k_title_points).width;
                text.draw_text(scene, "→", k_title_points, {right - w, r.y0 + 13.0},
                               selected ? c.text_primary : c.text_secondary);
                right -= w + 10.0;
            }
            // The provider on the first line, the action's keys under it.
            double side = 0.0;
            if (!row.provider.empty()) {
                double const w = std::min(text.measure(row.provider, k_small_points).width, 140.0);
                text.draw_text(scene, row.provider, k_small_points, {right - w, r.y0 + 7.0},
                               c.text_secondary, w);
                side = w;
            }
            if (!row.shortcut.empty()) {
                double const w = text.measure(row.shortcut, k_small_points).width;
                text.draw_text(scene, row.shortcut, k_small_points, {right - w, r.y0 + 24.0},
                               c.text_secondary);
                side = std::max(side, w);
            }
            if (side > 0.0)
                right -= side + 12.0;
            // Unavailable takes precedence over destructive.
            Color const title_color = row.unavailable   ? c.text_secondary
                                      : row.destructive ? c.danger
                                                        : c.text_primary;
            double const room = std::max(0.0, right - (r.x0 + 12.0));
            text.draw_text(scene, row.title, k_title_points, {r.x0 + 12.0, r.y0 + 5.0}, title_color,
                           room);
            if (!row.subtitle.empty()) {
                text.draw_text(scene, row.subtitle, k_small_points, {r.x0 + 12.0, r.y0 + 24.0},
                               c.text_secondary, room);
            }
        }
    } else if (view == PaletteView::Confirm) {
        std::string detail = m_model.subject();
        // When text is pending, the detail shows the parameter label, or "Value", with that text
        // instead of the subject.
        if (auto const& t = m_model.pending_text())
            detail = fmt::format(
                "{}: {}",
                m_model.pending_parameter() ? m_model.pending_parameter()->label : "Value", *t);
        text.draw_text(scene, detail, k_title_points, {l.body.x0 + 2.0, l.body.y0 + 4.0},
                       c.text_primary, l.body.width() - 4.0);
        text.draw_text(scene, "This cannot be undone from here.", k_header_points,
                       {l.body.x0 + 2.0, l.body.y0 + 24.0}, c.text_secondary, l.body.width() - 4.0);
        Button::paint(scene, text, theme, l.cancel_button, "Cancel", 8.0, k_title_points,
                      m_hover_cancel, ButtonStyle::Neutral);
        Button::paint(scene, text, theme, l.confirm_button, m_model.pending_label(), 8.0,
                      k_title_points, m_hover_confirm, ButtonStyle::Destructive);
    }

    text.draw_text(scene, footer_text(view), k_small_points, {l.footer.x0 + 2.0, l.footer.y0 + 5.0},
                   c.text_secondary, l.footer.width());
}

// ---- input

void CommandPalette::input_event(Event const& event) {
    // Confirm hides the field, so input is dropped. A scratch context keeps the field from marking
    // the outer event handled. After an edit, the model takes the text, the list scrolls to the
    // top, and the text is synced back in case the model changed it.
    if (m_model.view() == PaletteView::Confirm)
        return;
    EventContext inner;
    m_input.handle_event(event, inner);
    if (m_input.take_changed()) {
        m_model.set_input(m_input.text());
        m_first_row = 0;
        m_row_current = false;
        sync_input();
    }
}

void CommandPalette::handle_event(Event const& event, EventContext& ctx) {
    if (!is_open())
        return;
    // Window focus goes to the field and returns before set_handled, so other handlers still see
    // it.
    if (std::holds_alternative<WindowFocusEvent>(event)) {
        EventContext inner;
        m_input.handle_event(event, inner);
        return;
    }
    // Every other event is marked handled, so the open palette takes all input.
    ctx.set_handled();
    if (auto const* key = std::get_if<KeyEvent>(&event)) {
        if (key->pressed)
            handle_key(*key);
        return;
    }
    if (auto const* button = std::get_if<ButtonEvent>(&event)) {
        handle_button(*button, ctx);
        return;
    }
    if (auto const* move = std::get_if<PointerMoved>(&event)) {
        // Hover is updated for rows and the confirm buttons, and the move is also forwarded to the
        // field.
        Point const p = move->logical();
        m_hovered = row_at(p);
        m_hover_cancel = m_layout.cancel_button.contains(p);
        m_hover_confirm = m_layout.confirm_button.contains(p);
        input_event(event);
        return;
    }
    if (auto const* wheel = std::get_if<WheelEvent>(&event)) {
        if (!m_layout.list.contains(wheel->logical()))
            return;
        // Pixel deltas are converted to rows. A positive delta moves the list up by at least one
        // row. For example, 2.4 lines gives a step of -2 and 0.2 lines gives -1.
        double const lines =
            wheel->pixel_delta ? wheel->pixel_delta->y / k_row_height : wheel->line_delta.y;
        long const step =
            lines > 0 ? -std::max(1L, std::lround(lines)) : std::max(1L, std::lround(-lines));
        std::size_t const count = m_model.rows().size();
        // The first row is floored at zero here and capped at the next layout. More rows are
        // requested once the visible window comes within one row of the end.
        long const first = std::max(0L, static_cast<long>(m_first_row) + step);
        m_first_row = static_cast<std::size_t>(first);
        if (m_first_row + m_layout.visible_rows + 1 >= count && m_model.has_more_rows())
            m_model.load_more();
        return;
    }
    // Text from an input method.
    input_event(event);
}

void CommandPalette::handle_key(KeyEvent const& key) {
    PaletteView const view = m_model.view();
    // Plain means no shortcut modifier and no Alt.
    bool const plain = !key.modifiers.shortcut() && !key.modifiers.alt;
    bool const listing = view == PaletteView::Results || view == PaletteView::Actions;
    if (key.key) {
        switch (*key.key) {
        case NamedKey::Escape:
            // Escape steps back one level; it closes the palette only when the model has nowhere
            // to go back to.
            if (!m_model.back())
                close();
            sync_input();
            return;
        case NamedKey::Enter:
            fired(m_model.activate());
            return;
        case NamedKey::ArrowDown:
        case NamedKey::ArrowUp:
            // Outside the list views the arrows fall through to the field to move the caret.
            // Setting m_row_current hands accessibility focus to the selected row.
            if (listing) {
                m_model.move_selection(*key.key == NamedKey::ArrowDown ? 1 : -1);
                m_row_current = true;
                return;
            }
            break;
        case NamedKey::PageDown:
        case NamedKey::PageUp:
            if (listing) {
                // Paging moves by the visible row count, at least one.
                int const page = static_cast<int>(std::max<std::size_t>(1, m_layout.visible_rows));
                m_model.move_selection(*key.key == NamedKey::PageDown ? page : -page);
                m_row_current = true;
                return;
            }
            break;
        // Tab is always consumed. Shift+Tab leaves Actions, and Tab opens the actions of the
        // selected result.
        case NamedKey::Tab:
            if (key.modifiers.shift) {
                if (view == PaletteView::Actions)
                    m_model.back();
            } else if (view == PaletteView::Results) {
                m_model.show_actions();
            }
            sync_input();
            return;
        case NamedKey::ArrowRight:
            // At the end of the query → opens the row's other actions; elsewhere it moves
            // the caret.
            if (plain && view == PaletteView::Results && !key.modifiers.shift &&
                !m_input.has_selection() && m_input.caret() == utf8_length(m_input.text()) &&
                m_model.selected()) {
                m_model.show_actions();
                sync_input();
                return;
            }
            break;
        case NamedKey::ArrowLeft:
            // Left arrow on an empty filter in Actions goes back a level; otherwise it moves the
            // caret.
            if (plain && view == PaletteView::Actions && !key.modifiers.shift &&
                m_input.text().empty()) {
                m_model.back();
                sync_input();
                return;
            }
            break;
        default:
            break;
        }
    }
    // In Confirm, keys not handled above are dropped.
    if (view == PaletteView::Confirm)
        return;
    input_event(key);
}

void CommandPalette::handle_button(ButtonEvent const& button, EventContext&) {
    Point const p = button.logical();
    // Releases and non-primary buttons go to the field, which lets it follow pointer drags.
    if (!button.pressed || button.button != PointerButton::Primary) {
        input_event(button);
        return;
    }
    if (!m_layout.card.contains(p)) {
        // A click outside dismisses the palette; the click itself goes no further.
        close();
        return;
    }
    // A click in the box goes to the field and refocuses it, even when it missed the text rect.
    if (m_layout.input_box.contains(p)) {
        input_event(button);
        m_input.set_focused(true);
        return;
    }
    // A click on a row activates that row directly, whatever the selection is.
    if (auto const row = row_at(p)) {
        fired(m_model.activate_row(*row));
        return;
    }
    // Confirm and cancel respond only in the Confirm view.
    if (m_model.view() == PaletteView::Confirm) {
        if (m_layout.confirm_button.contains(p))
            fired(m_model.confirm());
        else if (m_layout.cancel_button.contains(p)) {
            m_model.back();
            sync_input();
        }
    }
}

// ---- accessibility and the rest of the protocol

a11y::AccessNode CommandPalette::accessibility() const {
    // Builds a Dialog node with the card's bounds, holding the field, notice, list, or the
    // confirmation parts.
    std::vector<a11y::AccessNode> children;
    PaletteView const view = m_model.view();
    bool const listing = view == PaletteView::Results || view == PaletteView::Actions;
    // Arrowing moves the focus assistive technology sees to the selected row, as a list that
    // takes focus would; the input keeps the keys.
    bool const row_focused = listing && m_row_current && m_model.selected().has_value() &&
                             *m_model.selected() >= m_layout.first_row &&
                             *m_model.selected() < m_layout.first_row + m_layout.visible_rows;
    if (view != PaletteView::Confirm) {
        if (auto node = m_input.accessibility()) {
            node->label = input_label();
            node->hint = placeholder();
            // The field drops its focused flag while a row holds focus, so only one node reports
            // focus.
            node->flags.focused = node->flags.focused && !row_focused;
            children.push_back(std::move(*node));
        }
    }
    if (auto const& notice = m_model.notice()) {
        children.push_back(a11y::AccessNode(a11y::Role::Status, *notice)
                               .with_id(std::string(k_notice_id))
                               .with_bounds(m_layout.notice));
    }
    if (listing) {
        std::vector<a11y::AccessNode> items;
        auto const& rows = m_model.rows();
        // Only visible rows become items, but each position counts among all loaded rows, 1-based:
        // index 4 of 20 rows reports 5 of 20.
        for (std::size_t i = m_layout.first_row; i < m_layout.first_row + m_layout.visible_rows;
             ++i) {
            PaletteRow const& row = rows[i];
            a11y::Flags flags;
            flags.selected = m_model.selected() == i;
            flags.focused = row_focused && flags.selected;
            flags.disabled = row.unavailable.has_value();
            auto item = a11y::AccessNode(a11y::Role::ListItem, row.title)
                            .with_id(fmt::format("{}{}", k_item_prefix, i))
                            .with_bounds(*row_rect(i))
                            .with_flags(flags)
                            .with_position(static_cast<int>(i) + 1, static_cast<int>(rows.size()));
            if (!row.subtitle.empty())
                item.hint = row.subtitle;
            // The shortcut joins any subtitle hint. For example, subtitle "Opens a tab" with
            // "Ctrl+T" gives "Opens a tab; Shortcut: Control T".
            if (!row.shortcut.empty())
                item.hint = fmt::format("{}{}Shortcut: {}", item.hint.value_or(""),
                                        item.hint ? "; " : "", spoken_keys(row.shortcut));
            items.push_back(std::move(item));
        }
        std::string const label =
            view == PaletteView::Results ? "Results" : "Actions of " + m_model.subject();
        children.push_back(a11y::AccessNode(a11y::Role::List, label)
                               .with_id(std::string(k_list_id))
                               .with_bounds(m_layout.list)
                               .with_children(std::move(items)));
    } else if (view == PaletteView::Confirm) {
        // The question and both buttons use the same rects as draw. The button ids match those
        // checked in semantic_action.
        children.push_back(a11y::AccessNode(a11y::Role::Label, m_model.pending_label() + "?")
                               .with_bounds(m_layout.input_box));
        children.push_back(a11y::AccessNode(a11y::Role::Button, "Cancel")
                               .with_id(std::string(k_cancel_id))
                               .with_bounds(m_layout.cancel_button));
        children.push_back(a11y::AccessNode(a11y::Role::Button, m_model.pending_label())
                               .with_id(std::string(k_confirm_id))
                               .with_bounds(m_layout.confirm_button));
    }
    return a11y::AccessNode(a11y::Role::Dialog, "Command palette")
        .with_id(std::string(k_dialog_id))
        .with_bounds(m_layout.card)
        .with_children(std::move(children));
}

// Routes by id: the text field, then list rows, then the confirm buttons. Anything else is
// NotHandled.
ActionResult CommandPalette::semantic_action(std::string_view id, SemanticAction const& action) {
    if (!is_open())
        return ActionResult::NotHandled;
    if (id == k_input_id) {
        if (m_model.view() == PaletteView::Confirm)
            return ActionResult::NotHandled;
        auto const result = m_input.semantic_action(id, action);
        if (m_input.take_changed()) {
            m_model.set_input(m_input.text());
            m_first_row = 0;
            sync_input();
        }
        return result;
    }
    if (auto const index = item_index(id)) {
        // Any loaded row can be focused or activated, not just visible ones. Focus selects the row
        // and Activate fires it.
        if (*index >= m_model.rows().size())
            return ActionResult::NotHandled;
        if (action.kind == ActionKind::Focus) {
            m_model.select(*index);
            return ActionResult::Handled;
        }
        if (action.kind == ActionKind::Activate) {
            fired(m_model.activate_row(*index));
            return ActionResult::Handled;
        }
        return ActionResult::NotHandled;
    }
    // Confirm and cancel react only to Activate, and only in the Confirm view.
    if (m_model.view() == PaletteView::Confirm && action.kind == ActionKind::Activate) {
        if (id == k_confirm_id) {
            fired(m_model.confirm());
            return ActionResult::Handled;
        }
        if (id == k_cancel_id) {
            m_model.back();
            sync_input();
            return ActionResult::Handled;
        }
    }
    return ActionResult::NotHandled;
}

CursorShape CommandPalette::cursor(Point pointer) const {
    // The text cursor shows over the field's rect; the pointing hand shows over rows and buttons.
    if (m_model.view() != PaletteView::Confirm && m_input.rect().contains(pointer))
        return CursorShape::Text;
    if (row_at(pointer) || m_layout.confirm_button.contains(pointer) ||
        m_layout.cancel_button.contains(pointer))
        return CursorShape::PointingHand;
    return CursorShape::Default;
}

std::optional<Rect> CommandPalette::ime_cursor_rect() const {
    // No IME rect is given while closed or in Confirm, where the field is hidden.
    if (!is_open() || m_model.view() == PaletteView::Confirm)
        return std::nullopt;
    return m_input.ime_cursor_rect();
}

bool CommandPalette::pointer_drag() const {
    // True only while the palette is open and the field is tracking a pointer drag.
    return is_open() && m_input.pointer_drag();
}

} // namespace dbc::ui
