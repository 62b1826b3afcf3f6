/*
 * Draws a centred placeholder: a title, a word-wrapped description and one primary button. It
 * turns pointer, key and semantic activation of that button into a one-shot action. Layout only
 * sets m_rect; draw computes the button rectangle every frame. handle_event, cursor and
 * accessibility test against that stored rectangle, so they reflect the last draw. A trigger sets
 * m_triggered, which take_action clears and reports as the action id.
 */
#include "platform/ui/widgets/empty_state.hpp"

#include "platform/ui/chrome.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

namespace dbc::ui {

namespace {
constexpr float k_title_points = 18.0f;
constexpr float k_body_points = 13.0f;
constexpr float k_button_points = 13.0f;
constexpr double k_max_text_width = 420.0;

// Greedy word wrap into lines no wider than `width`.
std::vector<std::string> wrap(TextRenderer& text, std::string_view body, double width) {
    // A word wider than width stays on its own line without being split. Runs of whitespace
    // collapse to a single space because the stream splits on whitespace, and an empty body yields
    // no lines.
    std::vector<std::string> lines;
    std::istringstream words{std::string(body)};
    std::string word, line;
    while (words >> word) {
        std::string const candidate = line.empty() ? word : line + " " + word;
        // Checking for an empty line first means the first word of each line is always accepted,
        // whatever its width.
        if (!line.empty() && text.measure(candidate, k_body_points).width > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}
} // namespace

EmptyState::EmptyState(std::string title, std::string description, std::string action_label,
                       std::string action_id)
    : m_title(std::move(title)), m_description(std::move(description)),
      m_action_label(std::move(action_label)), m_action_id(std::move(action_id)) {}

std::optional<std::string> EmptyState::take_action() {
    // The flag is cleared as it is read, so each trigger is reported once.
    if (!std::exchange(m_triggered, false)) {
        return std::nullopt;
    }
    return m_action_id;
}

NodeId EmptyState::build_layout(LayoutTree& tree) {
    return leaf_node(tree);
}

void EmptyState::apply_layout(LayoutTree const& tree, NodeId node, Point parent_origin) {
    m_rect = tree.rect(node, parent_origin);
}

void EmptyState::draw(Scene& scene, TextRenderer& text, Theme const& theme) {
    if (m_rect.is_empty()) {
        return;
    }
    Colors const& c = theme.colors;
    // The text column is at most 420 and at least 40 wide, otherwise the rect width minus 48; a
    // 300-wide rect gives 252.
    double const width = std::min(k_max_text_width, std::max(40.0, m_rect.width() - 48.0));
    auto const lines = wrap(text, m_description, width);
    TextSize const title = text.measure(m_title, k_title_points);
    // A fixed sample is measured so that every description line advances by the same height,
    // whatever letters it contains.
    double const line_h = text.measure("Ag", k_body_points).height;
    TextSize const label = text.measure(m_action_label, k_button_points);
    double const button_h = std::max(32.0, label.height + 14.0);
    double const button_w = std::max(140.0, label.width + 40.0);
    // The block's total height is the title, a 10 gap, the description lines, a 20 gap and the
    // button; it is used to centre the whole stack vertically.
    double const total =
        title.height + 10.0 + line_h * static_cast<double>(lines.size()) + 20.0 + button_h;
    double const cx = m_rect.center().x;
    // The top margin is at least 16, so content taller than the rect starts near the top and runs
    // off the bottom rather than above it.
    double y = m_rect.y0 + std::max(16.0, (m_rect.height() - total) * 0.5);

    // The title is centred on its measured width, capped at the column width so that a clipped
    // title still starts inside the column.
    text.draw_text(scene, m_title, k_title_points, {cx - std::min(title.width, width) * 0.5, y},
                   c.text_primary, width);
    y += title.height + 10.0;
    for (auto const& line : lines) {
        double const w = text.measure(line, k_body_points).width;
        text.draw_text(scene, line, k_body_points, {cx - w * 0.5, y}, c.text_secondary);
        y += line_h;
    }
    y += 20.0;
    // The horizontal edges are rounded to whole units. This rectangle is kept for hit tests until
    // the next draw.
    m_button = {std::round(cx - button_w * 0.5), y, std::round(cx + button_w * 0.5), y + button_h};
    Button::paint(scene, text, theme, m_button, m_action_label, m_button.capped_radius(6.0),
                  k_button_points, m_hovered, ButtonStyle::Primary);
}

void EmptyState::handle_event(Event const& event, EventContext& ctx) {
    if (auto const* move = std::get_if<PointerMoved>(&event)) {
        // Hover comes only from pointer moves and PointerLeft, and these events are never marked
        // handled.
        m_hovered = m_button.contains(move->logical());
        return;
    }
    if (std::holds_alternative<PointerLeft>(event)) {
        m_hovered = false;
        return;
    }
    if (auto const* key = std::get_if<KeyEvent>(&event)) {
        // The key triggers the action only while the widget is focused and no shortcut modifier is
        // held.
        if (m_focused && key->pressed && !key->modifiers.shortcut() &&
            (key->is(NamedKey::Enter) || key->is(NamedKey::Space))) {
            m_triggered = true;
            ctx.set_handled();
        }
        return;
    }
    if (auto const* button = std::get_if<ButtonEvent>(&event)) {
        // The action fires on press, not on release.
        if (button->pressed && button->button == PointerButton::Primary &&
            m_button.contains(button->logical())) {
            m_triggered = true;
            ctx.set_handled();
        }
    }
}

std::optional<a11y::AccessNode> EmptyState::accessibility() const {
    // A node is returned even before any draw, when m_button still holds its default value.
    std::vector<a11y::AccessNode> children;
    a11y::Flags flags;
    flags.focused = m_focused;
    children.push_back(a11y::AccessNode(a11y::Role::Button, m_action_label)
                           .with_id(m_action_id)
                           .with_bounds(m_button)
                           .with_flags(flags));
    return a11y::AccessNode(a11y::Role::Group, m_title)
        .with_hint(m_description)
        .with_bounds(m_rect)
        .with_children(std::move(children));
}

ActionResult EmptyState::semantic_action(std::string_view id, SemanticAction const& action) {
    // Only Activate on this widget's own action id triggers it; every other id or kind is passed
    // back as NotHandled.
    if (id == m_action_id && action.kind == ActionKind::Activate) {
        m_triggered = true;
        return ActionResult::Handled;
    }
    return ActionResult::NotHandled;
}

CursorShape EmptyState::cursor(Point pointer) const {
    return m_button.contains(pointer) ? CursorShape::PointingHand : CursorShape::Default;
}

} // namespace dbc::ui
