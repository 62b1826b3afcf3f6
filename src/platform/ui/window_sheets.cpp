/*
 * Lays out, draws and routes input for three overlays: the shortcuts list, the close question and
 * the notice strip at the bottom left. layout() must run before draw(), handle_event(),
 * accessibility() and clicks, because they read only the cached Layout; a stale layout puts
 * buttons at old positions. When both flags are set, the question takes precedence over the list.
 * Notices live apart from the two modal sheets. They are drawn under the scrim, and they take
 * clicks only while no sheet is open, because handle_event returns earlier when a sheet is open.
 */
#include "platform/ui/window_sheets.hpp"

#include "platform/ui/chrome.hpp"
#include "platform/ui/text_wrap.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace dbc::ui {

namespace {

constexpr double k_margin = 16.0;  // between a sheet and the window's edges
constexpr double k_padding = 20.0; // inside a sheet
constexpr double k_button_height = 30.0;
constexpr double k_row_height = 26.0;
constexpr Font k_title_font{16.0f, FontFamily::Sans, FontWeight::Bold};
constexpr Font k_body_font{13.0f};
constexpr Font k_key_font{12.0f};
constexpr Font k_notice_title_font{12.5f, FontFamily::Sans, FontWeight::Bold};
constexpr Font k_notice_font{12.0f};
constexpr std::size_t k_notice_max_lines = 4;
constexpr std::string_view k_notice_title = "Problem in the workspace folder";

bool is_key(Event const& event, NamedKey named) {
    auto const* key = std::get_if<KeyEvent>(&event);
    return key != nullptr && key->pressed && key->is(named);
}

double button_width(TextRenderer& text, std::string_view label) {
    // The width is at least 88, or else the 12.5-point label plus 14 on each side. For example, a
    // label 70 wide gives 98.
    return std::max(88.0, text.measure(label, 12.5f).width + 28.0);
}

// A sheet's card: centred, at most `width` wide, never closer than the margin to the edges.
Rect centred_card(Size window, double width, double height) {
    // The width shrinks to fit between the margins and never goes below 0; the height is not
    // shrunk. For example, a 400×300 window with a requested width of 460 and height of 200 gives
    // x 16..384 and y 50..250. A card taller than the window keeps its top at the margin and runs
    // past the bottom.
    double const w = std::max(0.0, std::min(width, window.width - 2 * k_margin));
    double const x0 = (window.width - w) / 2.0;
    double const y0 = std::max(k_margin, (window.height - height) / 2.0);
    return {x0, y0, x0 + w, y0 + height};
}

void draw_focus_ring(Scene& scene, Theme const& theme, Rect const& r) {
    scene.stroke_rounded_rect(r.inset(-3.0), 8.0, 2.0, theme.colors.focus);
}

} // namespace

void WindowSheets::ask_close(std::string question, std::function<void()> on_confirmed) {
    // Closing the list here means answering the question does not uncover a list opened before it.
    m_shortcuts_open = false;
    m_question = Question{std::move(question), std::move(on_confirmed)};
}

void WindowSheets::add_notice(std::string text) {
    // Duplicate texts are dropped, so a problem reported again while the notice is shown appears
    // once.
    if (std::find(m_notices.begin(), m_notices.end(), text) == m_notices.end())
        m_notices.push_back(std::move(text));
}

void WindowSheets::answer(bool close) {
    // Callers must check that a question is open. The callback is moved out and the question reset
    // before it runs, so the sheet is already closed. This also lets the callback call ask_close
    // without destroying the function object it is running from.
    auto confirmed = std::move(m_question->on_confirmed);
    m_question.reset();
    if (close && confirmed)
        confirmed();
}

// ---- layout

void WindowSheets::layout(Size window, TextRenderer& text) {
    // Each call builds a fresh Layout and moves it in at the end, so rectangles of closed sheets
    // stay default-constructed.
    Layout l;
    l.window = window;
    // One title height serves both sheets; it is measured on the shortcuts title in the title
    // font.
    double const title_h = text.measure(k_shortcuts_title, k_title_font).height;
    if (m_question) {
        double const width = std::min(440.0, window.width - 2 * k_margin);
        auto const body = wrap_lines(text, m_question->text, k_body_font, width - 2 * k_padding);
        double const line_h = text.measure("Hg", k_body_font).height + 2.0;
        // For example, with title_h 20, line_h 18 and three body lines: 20 + 20 + 10 + 54 + 18 +
        // 30 + 20 = 172.
        double const height = k_padding + title_h + 10.0 + line_h * double(body.size()) + 18.0 +
                              k_button_height + k_padding;
        l.card = centred_card(window, width, height);
        double y = l.card.y0 + k_padding;
        l.lines.push_back({std::string(k_close_title), {l.card.x0 + k_padding, y}, k_title_font});
        y += title_h + 10.0;
        for (auto const& line : body) {
            l.lines.push_back({line, {l.card.x0 + k_padding, y}, k_body_font});
            y += line_h;
        }
        // The buttons sit right-aligned on the bottom padding: confirm at the right edge, and
        // cancel 10 to its left.
        double const by1 = l.card.y1 - k_padding;
        double const confirm_w = button_width(text, "Close anyway");
        double const cancel_w = button_width(text, "Cancel");
        l.confirm = {l.card.x1 - k_padding - confirm_w, by1 - k_button_height,
                     l.card.x1 - k_padding, by1};
        l.cancel = {l.confirm.x0 - 10.0 - cancel_w, l.confirm.y0, l.confirm.x0 - 10.0, by1};
    } else if (m_shortcuts_open) {
        double keys_w = 0.0;
        for (auto const& hint : m_hints)
            keys_w = std::max(keys_w, text.measure(hint.keys, k_key_font).width);
        // The widest key text plus 8 on each side; the key text is drawn at cap.x0 + 8.
        keys_w += 16.0;
        double const height = k_padding + title_h + 12.0 + k_row_height * double(m_hints.size()) +
                              14.0 + k_button_height + k_padding;
        l.card = centred_card(window, 460.0, height);
        double y = l.card.y0 + k_padding;
        l.lines.push_back(
            {std::string(k_shortcuts_title), {l.card.x0 + k_padding, y}, k_title_font});
        y += title_h + 12.0;
        double const key_h = text.measure("Hg", k_key_font).height;
        double const body_h = text.measure("Hg", k_body_font).height;
        double const action_x = l.card.x0 + k_padding + keys_w + 14.0;
        for (auto const& hint : m_hints) {
            // Each key cap fills its row less 2 above and 4 below. For example, a row at y = 100
            // gives a cap from 102 to 122.
            Rect const cap{l.card.x0 + k_padding, y + 2.0, l.card.x0 + k_padding + keys_w,
                           y + k_row_height - 4.0};
            l.key_caps.push_back(cap);
            l.lines.push_back(
                {hint.keys, {cap.x0 + 8.0, cap.y0 + (cap.height() - key_h) / 2.0}, k_key_font});
            l.lines.push_back(
                {hint.action, {action_x, y + (k_row_height - 2.0 - body_h) / 2.0}, k_body_font});
            y += k_row_height;
        }
        double const by1 = l.card.y1 - k_padding;
        double const close_w = button_width(text, "Close");
        // The list has only its Close button, kept in `cancel` so events, focus and accessibility
        // share that rectangle.
        l.cancel = {l.card.x1 - k_padding - close_w, by1 - k_button_height, l.card.x1 - k_padding,
                    by1};
    }
    if (!m_notices.empty()) {
        double const width = std::min(520.0, window.width - 2 * k_margin);
        double const inner = width - 2 * 14.0;
        double const dismiss_w = button_width(text, "Dismiss");
        std::vector<std::string> body;
        for (auto const& notice : m_notices)
            for (auto& line : wrap_lines(text, notice, k_notice_font, inner))
                body.push_back(std::move(line));
        // `more` counts the hidden lines plus the one the summary replaces. For example, 6 wrapped
        // lines give 3 kept lines and "… and 3 more lines".
        if (body.size() > k_notice_max_lines) {
            std::size_t const more = body.size() - (k_notice_max_lines - 1);
            body.resize(k_notice_max_lines - 1);
            body.push_back(fmt::format("… and {} more lines", more));
        }
        // The head row is at least 26 tall so the Dismiss button fits, or as tall as the title
        // when that is taller.
        double const head_h = std::max(k_button_height - 4.0,
                                       text.measure(k_notice_title, k_notice_title_font).height);
        double const line_h = text.measure("Hg", k_notice_font).height + 2.0;
        double const height = 12.0 + head_h + 8.0 + line_h * double(body.size()) + 12.0;
        double const x0 = k_margin;
        double const y1 = window.height - k_margin;
        // The notice is anchored to the bottom-left margin. Its top never rises above the margin,
        // so on a short window the lines can run past the bottom.
        l.notice = {x0, std::max(k_margin, y1 - height), x0 + std::max(0.0, width), y1};
        double y = l.notice.y0 + 12.0;
        // Dismiss takes the right end of the head row, 14 in from the edge and as tall as the row.
        l.notice_dismiss = {l.notice.x1 - 14.0 - dismiss_w, y, l.notice.x1 - 14.0, y + head_h};
        double const title_h = text.measure(k_notice_title, k_notice_title_font).height;
        l.notice_lines.push_back({std::string(k_notice_title),
                                  {l.notice.x0 + 14.0, y + (head_h - title_h) / 2.0},
                                  k_notice_title_font});
        y += head_h + 8.0;
        for (auto& line : body) {
            l.notice_lines.push_back({std::move(line), {l.notice.x0 + 14.0, y}, k_notice_font});
            y += line_h;
        }
    }
    m_layout = std::move(l);
}

// ---- drawing

void WindowSheets::draw(Scene& scene, TextRenderer& text, Theme const& theme) const {
    auto const& c = theme.colors;
    auto const& l = m_layout;
    // A non-empty notice rectangle from the last layout is also required, so a notice is drawn
    // only once layout has placed it.
    if (!m_notices.empty() && !l.notice.is_empty()) {
        scene.fill_rounded_rect(l.notice, 8.0, c.panel);
        surface::edge_outline(scene, l.notice, 8.0, c.warning);
        // A warning-coloured stripe 3 wide runs along the left edge, 8 short of the top and
        // bottom.
        scene.fill_rect(
            {l.notice.x0 + 1.0, l.notice.y0 + 8.0, l.notice.x0 + 4.0, l.notice.y1 - 8.0},
            c.warning);
        // The title shares its row with the button; the lines below have the full width.
        for (std::size_t i = 0; i < l.notice_lines.size(); ++i) {
            auto const& line = l.notice_lines[i];
            // The title is clipped 8 before the Dismiss button and the other lines at the right
            // padding; a negative room is clamped to 0.
            double const end = i == 0 ? l.notice_dismiss.x0 - 8.0 : l.notice.x1 - 14.0;
            text.draw_text(scene, line.text, line.font, line.at, c.text_primary,
                           std::max(0.0, end - line.at.x));
        }
        Button::paint(scene, text, theme, l.notice_dismiss, "Dismiss", 6.0, 12.5f, false,
                      ButtonStyle::Neutral);
    }
    if (!modal_open())
        return;
    // The scrim covers the whole window, the application and the notice alike.
    scene.fill_rect({0.0, 0.0, l.window.width, l.window.height}, c.scrim);
    scene.fill_rounded_rect(l.card, 12.0, chrome::shell::panel_ground(theme));
    surface::edge_outline(scene, l.card, 12.0, chrome::shell::panel_border(theme));
    double const room = l.card.x1 - k_padding;
    for (auto const& cap : l.key_caps) {
        scene.fill_rounded_rect(cap, 5.0, c.control);
        surface::edge_outline(scene, cap, 5.0, surface::edge_on(theme, c.control));
    }
    for (auto const& line : l.lines)
        text.draw_text(scene, line.text, line.font, line.at, c.text_primary, room - line.at.x);
    if (m_question) {
        Button::paint(scene, text, theme, l.cancel, "Cancel", 6.0, 12.5f, false,
                      ButtonStyle::Neutral);
        Button::paint(scene, text, theme, l.confirm, "Close anyway", 6.0, 12.5f, false,
                      ButtonStyle::Destructive);
        // The ring follows confirm_focused, so it always marks the button that Enter or Space
        // would choose.
        draw_focus_ring(scene, theme, m_question->confirm_focused ? l.confirm : l.cancel);
    } else {
        Button::paint(scene, text, theme, l.cancel, "Close", 6.0, 12.5f, false,
                      ButtonStyle::Primary);
        draw_focus_ring(scene, theme, l.cancel);
    }
}

// ---- events

void WindowSheets::question_key(KeyEvent const& key) {
    // A character key has no named key and maps to Insert, which falls to the default case and
    // does nothing.
    switch (key.key.value_or(NamedKey::Insert)) {
    case NamedKey::Escape:
        answer(false);
        return;
    case NamedKey::Enter:
    case NamedKey::Space:
        answer(m_question->confirm_focused);
        return;
    case NamedKey::Tab:
    case NamedKey::ArrowLeft:
    case NamedKey::ArrowRight:
        // With two buttons, Tab, Left and Right all toggle, so Shift+Tab reaches the other button
        // too.
        m_question->confirm_focused = !m_question->confirm_focused;
        return;
    default:
        return;
    }
}

void WindowSheets::handle_event(Event const& event, EventContext& ctx) {
    if (m_question) {
        // The question takes every event, including releases and clicks outside its buttons, so
        // nothing reaches the application.
        ctx.set_handled();
        if (auto const* key = std::get_if<KeyEvent>(&event); key && key->pressed)
            question_key(*key);
        else if (auto const* b = std::get_if<ButtonEvent>(&event); b && b->pressed) {
            if (m_layout.confirm.contains(b->logical()))
                answer(true);
            else if (m_layout.cancel.contains(b->logical()))
                answer(false);
        }
        return;
    }
    if (m_shortcuts_open) {
        ctx.set_handled();
        auto const* b = std::get_if<ButtonEvent>(&event);
        // F1 closes the list as well, so F1 toggles it.
        if (is_key(event, NamedKey::Escape) || is_key(event, NamedKey::Enter) ||
            is_key(event, NamedKey::Space) || is_key(event, NamedKey::F1) ||
            (b && b->pressed && m_layout.cancel.contains(b->logical())))
            m_shortcuts_open = false;
        return;
    }
    if (auto const* b = std::get_if<ButtonEvent>(&event);
        b && b->pressed && !m_notices.empty() && m_layout.notice.contains(b->logical())) {
        if (m_layout.notice_dismiss.contains(b->logical()))
            dismiss_notices();
        ctx.set_handled();
    }
}

void WindowSheets::handle_leftover(Event const& event, EventContext& ctx) {
    // This runs after the application, so Escape dismisses the notices only when nothing else used
    // it.
    if (ctx.handled)
        return;
    if (!m_notices.empty() && is_key(event, NamedKey::Escape)) {
        dismiss_notices();
        ctx.set_handled();
    }
}

// ---- accessibility

std::vector<a11y::AccessNode> WindowSheets::accessibility() const {
    std::vector<a11y::AccessNode> nodes;
    auto const& l = m_layout;
    if (!m_notices.empty()) {
        // A group rather than a status node: the window's status bar stays the only one.
        std::string all;
        std::vector<a11y::AccessNode> children;
        for (auto const& notice : m_notices) {
            all += (all.empty() ? "" : "\n") + notice;
            // Each label gets the whole notice's bounds, because layout keeps no position for each
            // notice.
            children.push_back(a11y::AccessNode(a11y::Role::Label, notice).with_bounds(l.notice));
        }
        children.push_back(a11y::AccessNode(a11y::Role::Button, "Dismiss")
                               .with_id(std::string(k_notice_dismiss_id))
                               .with_hint("Escape")
                               .with_bounds(l.notice_dismiss));
        nodes.push_back(a11y::AccessNode(a11y::Role::Group, std::string(k_notice_title))
                            .with_id("window_notice")
                            .with_hint(std::move(all))
                            .with_bounds(l.notice)
                            .with_children(std::move(children)));
    }
    // Only the button passed as focused carries the focus flag, which matches the ring that draw()
    // paints.
    auto const button = [](std::string_view label, std::string_view id, Rect r, bool focused) {
        a11y::Flags flags;
        flags.focused = focused;
        return a11y::AccessNode(a11y::Role::Button, std::string(label))
            .with_id(std::string(id))
            .with_bounds(r)
            .with_flags(flags);
    };
    if (m_question) {
        std::vector<a11y::AccessNode> children;
        children.push_back(
            a11y::AccessNode(a11y::Role::Label, m_question->text).with_bounds(l.card));
        children.push_back(
            button("Cancel", k_close_cancel_id, l.cancel, !m_question->confirm_focused));
        children.push_back(
            button("Close anyway", k_close_confirm_id, l.confirm, m_question->confirm_focused));
        nodes.push_back(a11y::AccessNode(a11y::Role::AlertDialog, std::string(k_close_title))
                            .with_id("window_close_question")
                            .with_hint(m_question->text)
                            .with_bounds(l.card)
                            .with_children(std::move(children)));
    } else if (m_shortcuts_open) {
        std::vector<a11y::AccessNode> rows;
        int position = 0;
        int const count = static_cast<int>(m_hints.size());
        for (std::size_t i = 0; i < m_hints.size(); ++i) {
            auto const& hint = m_hints[i];
            // If the layout is stale and has fewer key caps than hints, the row falls back to an
            // empty rectangle.
            Rect const cap = i < l.key_caps.size() ? l.key_caps[i] : Rect{};
            rows.push_back(a11y::AccessNode(a11y::Role::ListItem,
                                            fmt::format("{}: {}", hint.keys, hint.action))
                               .with_bounds({cap.x0, cap.y0, l.card.x1 - k_padding, cap.y1})
                               .with_position(++position, count));
        }
        std::vector<a11y::AccessNode> children;
        children.push_back(a11y::AccessNode(a11y::Role::List, "Shortcuts")
                               .with_bounds(l.card)
                               .with_children(std::move(rows)));
        // The list's Close button is always reported as focused, as draw() always rings it.
        children.push_back(button("Close", k_shortcuts_close_id, l.cancel, true));
        nodes.push_back(a11y::AccessNode(a11y::Role::Dialog, std::string(k_shortcuts_title))
                            .with_id("window_shortcuts")
                            .with_bounds(l.card)
                            .with_children(std::move(children)));
    }
    return nodes;
}

ActionResult WindowSheets::semantic_action(std::string_view id, SemanticAction const& action) {
    // Only Activate is handled. Each id counts only while its overlay is open, so a stale id
    // returns NotHandled.
    if (action.kind != ActionKind::Activate)
        return ActionResult::NotHandled;
    if (id == k_notice_dismiss_id && !m_notices.empty()) {
        dismiss_notices();
        return ActionResult::Handled;
    }
    if (m_question && (id == k_close_cancel_id || id == k_close_confirm_id)) {
        answer(id == k_close_confirm_id);
        return ActionResult::Handled;
    }
    if (m_shortcuts_open && id == k_shortcuts_close_id) {
        m_shortcuts_open = false;
        return ActionResult::Handled;
    }
    return ActionResult::NotHandled;
}

} // namespace dbc::ui
