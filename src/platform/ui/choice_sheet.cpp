/*
 * Holds one modal question at a time and drives it. open picks the starting focus and clears old
 * state. handle_event and semantic_action move the focus or call answer, which stores an id for
 * take_answer. draw lays out the card and records the button rectangles, which clicks and
 * accessibility bounds later use, so hit-testing works only after a first draw. set_busy and
 * set_error share one note line, and a non-empty busy text blocks answers.
 */
#include "platform/ui/choice_sheet.hpp"

#include "platform/ui/text_wrap.hpp"

#include <algorithm>

namespace dbc::ui {

namespace {

constexpr double k_width = 480.0;
constexpr double k_margin = 16.0;
constexpr double k_padding = 22.0;
constexpr double k_button_height = 32.0;
constexpr double k_button_gap = 10.0;
constexpr Font k_title_font{16.0f, FontFamily::Sans, FontWeight::Bold};
constexpr Font k_body_font{13.0f};
constexpr Font k_note_font{12.0f};
constexpr float k_button_points = 12.5f;

// Labels get 14 px of padding on each side with an 88 px minimum: a 40 px label gives 88, a 100 px
// label gives 128.
double button_width(TextRenderer& text, std::string_view label) {
    return std::max(88.0, text.measure(label, k_button_points).width + 28.0);
}

} // namespace

void ChoiceSheet::open(SheetQuestion question) {
    auto const safe = std::find_if(question.choices.begin(), question.choices.end(),
                                   [&](SheetChoice const& c) { return c.id == question.safe; });
    // When no choice matches `safe`, the focus falls back to the first button.
    m_focused = safe == question.choices.end()
                    ? 0
                    : static_cast<std::size_t>(safe - question.choices.begin());
    m_question = std::move(question);
    // A new question drops any untaken answer, note and button rectangles from the previous one.
    m_answer.reset();
    m_busy.clear();
    m_error.clear();
    m_buttons.clear();
}

void ChoiceSheet::close() {
    m_question.reset();
    m_answer.reset();
    m_busy.clear();
    m_error.clear();
    m_buttons.clear();
}

std::string_view ChoiceSheet::id() const {
    // Points into the stored question, so it is invalid after close or the next open.
    return m_question ? std::string_view(m_question->id) : std::string_view();
}

void ChoiceSheet::set_busy(std::string text) {
    m_busy = std::move(text);
    m_error.clear();
}

void ChoiceSheet::set_error(std::string text) {
    m_busy.clear();
    m_error = std::move(text);
}

std::string_view ChoiceSheet::focused_choice() const {
    // Empty when closed or when there are no choices.
    if (!m_question || m_focused >= m_question->choices.size())
        return {};
    return m_question->choices[m_focused].id;
}

void ChoiceSheet::answer(std::size_t index) {
    // Ignored while busy or when the index is out of range. Only records the answer; acting on it
    // is the caller's job via take_answer.
    if (!m_question || busy() || index >= m_question->choices.size())
        return;
    m_focused = index;
    m_error.clear();
    m_answer = m_question->choices[index].id;
}

void ChoiceSheet::move_focus(int step) {
    if (!m_question || m_question->choices.empty())
        return;
    auto const n = static_cast<int>(m_question->choices.size());
    // Adding n keeps the left operand non-negative for a step of -1: with 3 choices, focus 0 and
    // step -1 gives (0 - 1 + 3) % 3 = 2.
    m_focused = static_cast<std::size_t>((static_cast<int>(m_focused) + step + n) % n);
}

bool ChoiceSheet::handle_event(Event const& event, EventContext& ctx) {
    if (!m_question)
        return false;
    // The sheet is modal: every event is marked handled before dispatch, even ones it ignores.
    ctx.set_handled();
    if (auto const* key = std::get_if<KeyEvent>(&event); key && key->pressed) {
        // Keys without a named key map to Insert, which no case matches, so typed characters do
        // nothing.
        switch (key->key.value_or(NamedKey::Insert)) {
        case NamedKey::Escape: {
            auto const& choices = m_question->choices;
            auto const safe =
                std::find_if(choices.begin(), choices.end(),
                             [&](SheetChoice const& c) { return c.id == m_question->safe; });
            // Without a safe choice, Escape does nothing.
            if (safe != choices.end())
                answer(static_cast<std::size_t>(safe - choices.begin()));
            break;
        }
        case NamedKey::Enter:
        case NamedKey::Space:
            answer(m_focused);
            break;
        case NamedKey::Tab:
            move_focus(key->modifiers.shift ? -1 : 1);
            break;
        case NamedKey::ArrowLeft:
        case NamedKey::ArrowUp:
            move_focus(-1);
            break;
        case NamedKey::ArrowRight:
        case NamedKey::ArrowDown:
            move_focus(1);
            break;
        default:
            break;
        }
        return true;
    }
    if (auto const* moved = std::get_if<PointerMoved>(&event)) {
        m_pointer = moved->logical();
        return true;
    }
    if (auto const* b = std::get_if<ButtonEvent>(&event);
        b && b->pressed && b->button == PointerButton::Primary) {
        // Uses the rectangles from the last draw; before the first draw the list is empty and
        // clicks do nothing.
        for (std::size_t i = 0; i < m_buttons.size(); ++i) {
            if (m_buttons[i].contains(b->logical()))
                answer(i);
        }
    }
    return true;
}

void ChoiceSheet::draw(Scene& scene, TextRenderer& text, Theme const& theme, Rect window) {
    if (!m_question)
        return;
    auto const& c = theme.colors;
    // Narrow windows shrink the card: a 400 px window gives min(480, 400 - 32) = 368 px, and 324
    // px of text width.
    double const width = std::max(0.0, std::min(k_width, window.width() - 2 * k_margin));
    double const inner = std::max(0.0, width - 2 * k_padding);
    // "Hg" is measured to get a line height covering both ascender and descender.
    double const title_h = text.measure("Hg", k_title_font).height;
    double const line_h = text.measure("Hg", k_body_font).height + 3.0;
    double const note_h = text.measure("Hg", k_note_font).height + 3.0;

    auto const title = wrap_lines(text, m_question->title, k_title_font, inner);
    std::vector<std::vector<std::string>> paragraphs;
    double body_h = 0.0;
    for (auto const& paragraph : m_question->paragraphs) {
        paragraphs.push_back(wrap_lines(text, paragraph, k_body_font, inner));
        body_h += line_h * double(paragraphs.back().size()) + 8.0;
    }
    std::string const& note = busy() ? m_busy : m_error;
    auto const note_lines =
        note.empty() ? std::vector<std::string>() : wrap_lines(text, note, k_note_font, inner);
    // Padding, title lines, a 10 px gap, paragraphs (each 8 px after), the note with 8 px after if
    // present, another 10 px gap, the buttons and padding.
    double const height = k_padding + (title_h + 4.0) * double(title.size()) + 10.0 + body_h +
                          note_h * double(note_lines.size()) + (note_lines.empty() ? 0.0 : 8.0) +
                          10.0 + k_button_height + k_padding;
    double const x0 = window.x0 + (window.width() - width) / 2.0;
    // The card is centred vertically but never higher than the margin; a card taller than the
    // window runs past its bottom.
    double const y0 = window.y0 + std::max(k_margin, (window.height() - height) / 2.0);
    m_card = {x0, y0, x0 + width, y0 + height};

    // The scrim covers the whole window so the content under the sheet reads as inactive.
    scene.fill_rect(window, c.scrim);
    scene.fill_rounded_rect(m_card, 12.0, chrome::shell::panel_ground(theme));
    surface::edge_outline(scene, m_card, 12.0, chrome::shell::panel_border(theme));

    double const left = x0 + k_padding;
    double y = y0 + k_padding;
    for (auto const& line : title) {
        text.draw_text(scene, line, k_title_font, {left, y}, c.text_primary, inner);
        y += title_h + 4.0;
    }
    y += 10.0;
    for (auto const& lines : paragraphs) {
        for (auto const& line : lines) {
            text.draw_text(scene, line, k_body_font, {left, y}, c.text_primary, inner);
            y += line_h;
        }
        y += 8.0;
    }
    for (auto const& line : note_lines) {
        text.draw_text(scene, line, k_note_font, {left, y}, busy() ? c.text_secondary : c.danger,
                       inner);
        y += note_h;
    }

    // The buttons, right-aligned in their order.
    auto const& choices = m_question->choices;
    // Buttons are placed from the right edge leftwards. With a card edge at 500, widths 100 then
    // 88: the last button spans 390..478, the first 280..380.
    m_buttons.assign(choices.size(), Rect{});
    double const by1 = m_card.y1 - k_padding;
    double x1 = m_card.x1 - k_padding;
    for (std::size_t i = choices.size(); i-- > 0;) {
        double const w = button_width(text, choices[i].label);
        m_buttons[i] = {x1 - w, by1 - k_button_height, x1, by1};
        x1 -= w + k_button_gap;
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        Button::paint(scene, text, theme, m_buttons[i], choices[i].label, 6.0, k_button_points,
                      !busy() && m_buttons[i].contains(m_pointer), choices[i].style);
        if (i == m_focused)
            scene.stroke_rounded_rect(m_buttons[i].inset(-3.0), 8.0, 2.0, c.focus);
    }
}

a11y::AccessNode ChoiceSheet::accessibility() const {
    using a11y::AccessNode;
    using a11y::Role;
    // A closed sheet still returns a node, an empty unnamed dialog.
    if (!m_question)
        return AccessNode(Role::Dialog, "");
    std::string all;
    std::vector<AccessNode> children;
    for (auto const& paragraph : m_question->paragraphs) {
        // The hint joins all paragraphs and the note with spaces, so the dialog's description
        // carries the whole text.
        all += (all.empty() ? "" : " ") + paragraph;
        children.push_back(AccessNode(Role::Label, paragraph).with_bounds(m_card));
    }
    std::string const& note = busy() ? m_busy : m_error;
    if (!note.empty()) {
        all += " " + note;
        children.push_back(AccessNode(Role::Label, note).with_bounds(m_card));
    }
    for (std::size_t i = 0; i < m_question->choices.size(); ++i) {
        a11y::Flags flags;
        flags.focused = i == m_focused;
        flags.disabled = busy();
        children.push_back(AccessNode(Role::Button, m_question->choices[i].label)
                               .with_id(m_question->id + "." + m_question->choices[i].id)
                               .with_bounds(i < m_buttons.size() ? m_buttons[i] : Rect{})
                               .with_flags(flags));
    }
    a11y::Flags dialog_flags;
    dialog_flags.busy = busy();
    return AccessNode(Role::Dialog, m_question->title)
        .with_id(m_question->id)
        .with_hint(std::move(all))
        .with_bounds(m_card)
        .with_flags(dialog_flags)
        .with_children(std::move(children));
}

ActionResult ChoiceSheet::semantic_action(std::string_view id, SemanticAction const& action) {
    // Only ids of the form "{sheet id}.{choice id}" are taken; everything else falls through to
    // other handlers.
    if (!m_question || !id.starts_with(m_question->id + "."))
        return ActionResult::NotHandled;
    std::string_view const choice = id.substr(m_question->id.size() + 1);
    for (std::size_t i = 0; i < m_question->choices.size(); ++i) {
        if (m_question->choices[i].id != choice)
            continue;
        // Focus is accepted even while busy; activation is refused while busy, and other action
        // kinds are never handled.
        if (action.kind == ActionKind::Focus) {
            m_focused = i;
            return ActionResult::Handled;
        }
        if (action.kind != ActionKind::Activate || busy())
            return ActionResult::NotHandled;
        answer(i);
        return ActionResult::Handled;
    }
    return ActionResult::NotHandled;
}

} // namespace dbc::ui
