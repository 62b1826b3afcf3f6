/*
 * Implements a popup list of actions. Items are added with push, and open_anchored places the
 * menu's rectangle against an anchor inside bounds. draw, handle_event, accessibility and
 * semantic_action all take item geometry from item_rect, which yields rectangles only while the
 * menu is open, so hit tests find nothing when it is closed. The width starts as an estimate from
 * label lengths; the first draw replaces it with measured text width and calls place again with
 * the stored anchor and bounds. Pointer, key and semantic activation all go through click_item,
 * which records the index and closes the menu; the owner reads that index once with take_chosen.
 */
#include "platform/ui/widgets/context_menu.hpp"

#include "platform/ui/chrome.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dbc::ui {

namespace {
constexpr double k_min_width = 200.0;
constexpr double k_text_inset = 12.0;
constexpr double k_radius = 8.0;
} // namespace

ContextMenu::ContextMenu(std::string id) : m_id(std::move(id)) {}

ContextMenu& ContextMenu::push(std::string label, std::string item_id) {
    m_items.push_back({std::move(label), std::move(item_id)});
    return *this;
}

void ContextMenu::place(Rect const& anchor, Rect const& bounds) {
    m_anchor = anchor;
    m_bounds = bounds;
    // m_width is zero only until a draw stores a measured width of at least k_min_width, so this
    // estimate runs only before the first draw.
    if (m_width <= 0.0) {
        // Estimate until the first draw measures the labels.
        std::size_t longest = 0;
        for (auto const& item : m_items) {
            longest = std::max(longest, utf8_length(item.label));
        }
        // For example, a longest label of 20 code points gives 0.6 × 12.5 × 20 = 150, plus 24 for
        // the insets and 12 for the padding, which is 186; the 200 minimum wins.
        m_width = std::max(k_min_width, 0.6 * k_points * static_cast<double>(longest) +
                                            2.0 * k_text_inset + 2.0 * k_padding);
    }
    // The width never exceeds the bounds' width, and it is never negative when the bounds are
    // inverted.
    double const width = std::min(m_width, std::max(0.0, bounds.width()));
    double const height = 2.0 * k_padding + k_item_height * static_cast<double>(m_items.size());
    // The upper limit keeps the right edge inside bounds. The std::max keeps that limit at or
    // above bounds.x0, as std::clamp requires, so a menu wider than bounds is pinned to the left
    // edge.
    double x = std::clamp(anchor.x0, bounds.x0, std::max(bounds.x0, bounds.x1 - width));
    double y = anchor.y1 + 2.0;
    // The menu flips above the anchor only when it overflows below and fits entirely above. For
    // example, an anchor from y 100 to 120, bounds ending at 300 and 3 items (height 96) give y =
    // 122; 122 + 96 = 218 fits, so the menu stays below.
    if (y + height > bounds.y1 && anchor.y0 - 2.0 - height >= bounds.y0) {
        y = anchor.y0 - 2.0 - height;
    }
    // When the menu fits neither below nor above, this final clamp still keeps it inside bounds,
    // pinned to the top if it is taller than they are.
    y = std::clamp(y, bounds.y0, std::max(bounds.y0, bounds.y1 - height));
    m_rect = {x, y, x + width, y + height};
}

void ContextMenu::open_anchored(Rect const& anchor, Rect const& bounds) {
    m_open = true;
    // Focus and hover from an earlier opening are cleared. m_chosen is left alone, so an unread
    // choice survives reopening.
    m_focused.reset();
    m_hovered.reset();
    place(anchor, bounds);
}

void ContextMenu::reanchor(Rect const& anchor, Rect const& bounds) {
    if (m_open) {
        place(anchor, bounds);
    }
}

void ContextMenu::close() {
    m_open = false;
    m_focused.reset();
    m_hovered.reset();
}

void ContextMenu::focus_first_action() {
    if (!m_items.empty()) {
        m_focused = 0;
    }
}

void ContextMenu::click_item(std::size_t index) {
    // An out-of-range index is ignored and leaves the menu open.
    if (index >= m_items.size()) {
        return;
    }
    m_chosen = index;
    close();
}

std::optional<std::size_t> ContextMenu::take_chosen() {
    // The index is returned and cleared together, so a second call returns nullopt until another
    // item is chosen.
    return std::exchange(m_chosen, {});
}

std::optional<Rect> ContextMenu::item_rect(std::size_t index) const {
    if (!m_open || index >= m_items.size()) {
        return std::nullopt;
    }
    // Rows stack directly under the top padding with no gaps between them; for example, index 2
    // starts at y0 + 6 + 56.
    double const y = m_rect.y0 + k_padding + k_item_height * static_cast<double>(index);
    return Rect{m_rect.x0 + k_padding, y, m_rect.x1 - k_padding, y + k_item_height};
}

std::optional<std::size_t> ContextMenu::item_at(Point p) const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (auto r = item_rect(i); r && r->contains(p)) {
            return i;
        }
    }
    return std::nullopt;
}

void ContextMenu::draw(Scene& scene, TextRenderer& text, Theme const& theme) {
    if (!m_open) {
        return;
    }
    double widest = 0.0;
    for (auto const& item : m_items) {
        widest = std::max(widest, text.measure(item.label, k_points).width);
    }
    // This recomputes the width from real text measurements on every draw.
    double const wanted =
        std::max(k_min_width, std::ceil(widest) + 2.0 * (k_text_inset + k_padding));
    // The 0.5 tolerance avoids re-placing the menu each frame over small measurement differences.
    // When the width does change, place runs before painting, so m_rect already has the new width.
    if (std::abs(wanted - m_width) > 0.5) {
        m_width = wanted;
        place(m_anchor, m_bounds);
    }
    Color const ground = chrome::shell::panel_ground(theme);
    double const radius = m_rect.capped_radius(k_radius);
    surface::card(scene, m_rect, radius, ground);
    surface::edge_outline(scene, m_rect, radius, chrome::shell::panel_border(theme));
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Dereferencing is valid here because the menu is open and i is in range.
        Rect const r = *item_rect(i);
        // The focus highlight takes precedence over hover on the same row.
        bool const focused = m_focused == i;
        if (focused) {
            scene.fill_rounded_rect(r, r.capped_radius(6.0), theme.colors.accent.with_alpha8(60));
        } else if (m_hovered == i) {
            scene.fill_rounded_rect(r, r.capped_radius(6.0), theme.colors.ink.with_alpha8(18));
        }
        TextSize const size = text.measure(m_items[i].label, k_points);
        // The label is centred vertically in its row, and the row width minus both insets is
        // passed as the width limit.
        text.draw_text(scene, m_items[i].label, k_points,
                       {r.x0 + k_text_inset, r.y0 + (r.height() - size.height) * 0.5},
                       theme.colors.text_primary, r.width() - 2.0 * k_text_inset);
    }
}

void ContextMenu::handle_event(Event const& event, EventContext& ctx) {
    if (!m_open) {
        return;
    }
    if (auto const* move = std::get_if<PointerMoved>(&event)) {
        // Hover is recomputed on every move. The event is marked handled only over an item, so
        // moves elsewhere pass on to other widgets.
        m_hovered = item_at(move->logical());
        if (m_hovered) {
            ctx.set_handled();
        }
        return;
    }
    if (auto const* button = std::get_if<ButtonEvent>(&event)) {
        Point const p = button->logical();
        // A press outside closes the menu but is left unhandled, so the widget underneath still
        // receives it. Releases outside are ignored.
        if (!m_rect.contains(p)) {
            if (button->pressed) {
                close(); // a click elsewhere dismisses the menu and goes on
            }
            return;
        }
        // Every button event inside the rectangle is consumed, including releases, non-primary
        // buttons and presses on the padding.
        ctx.set_handled();
        if (button->pressed && button->button == PointerButton::Primary) {
            if (auto hit = item_at(p)) {
                click_item(*hit);
            }
        }
        return;
    }
    if (auto const* key = std::get_if<KeyEvent>(&event)) {
        if (!key->pressed || !key->key) {
            return;
        }
        std::size_t const n = m_items.size();
        if (n == 0) {
            return;
        }
        switch (*key->key) {
        case NamedKey::ArrowDown:
            // Movement wraps around; with 4 items, focus 3 goes to 0, and with no focus the first
            // item is selected.
            m_focused = m_focused ? (*m_focused + 1) % n : 0;
            break;
        case NamedKey::ArrowUp:
            // With 4 items, focus 0 goes to (0 + 4 − 1) % 4 = 3, and with no focus the last item
            // is selected. Adding n before subtracting avoids unsigned underflow.
            m_focused = m_focused ? (*m_focused + n - 1) % n : n - 1;
            break;
        case NamedKey::Home:
            m_focused = 0;
            break;
        case NamedKey::End:
            m_focused = n - 1;
            break;
        case NamedKey::Enter:
        case NamedKey::Space:
            if (m_focused) {
                click_item(*m_focused);
            } else {
                // Enter or Space with nothing focused leaves the event unhandled.
                return;
            }
            break;
        case NamedKey::Escape:
            close();
            break;
        default:
            return;
        }
        // Only keys that acted on the menu reach this point.
        ctx.set_handled();
    }
}

std::optional<a11y::AccessNode> ContextMenu::accessibility() const {
    if (!m_open) {
        return std::nullopt;
    }
    std::vector<a11y::AccessNode> items;
    // Positions are reported 1-based out of n, for example 1 of 3.
    int const n = static_cast<int>(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        a11y::Flags flags;
        flags.focused = m_focused == i;
        items.push_back(a11y::AccessNode(a11y::Role::MenuItem, m_items[i].label)
                            .with_id(m_items[i].id)
                            .with_bounds(*item_rect(i))
                            .with_flags(flags)
                            .with_position(static_cast<int>(i) + 1, n));
    }
    return a11y::AccessNode(a11y::Role::Menu, "")
        .with_id(m_id)
        .with_bounds(m_rect)
        .with_children(std::move(items));
}

ActionResult ContextMenu::semantic_action(std::string_view id, SemanticAction const& action) {
    if (!m_open) {
        return ActionResult::NotHandled;
    }
    // The first item with a matching id wins; a later item with the same id cannot be reached
    // here.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id != id) {
            continue;
        }
        if (action.kind == ActionKind::Activate) {
            click_item(i);
            return ActionResult::Handled;
        }
        if (action.kind == ActionKind::Focus) {
            m_focused = i;
            return ActionResult::Handled;
        }
        // A matching item that receives an action kind other than Activate or Focus reports
        // NotHandled.
        return ActionResult::NotHandled;
    }
    return ActionResult::NotHandled;
}

CursorShape ContextMenu::cursor(Point pointer) const {
    // The pointing hand appears only over item rows, not over the padding.
    return m_open && item_at(pointer) ? CursorShape::PointingHand : CursorShape::Default;
}

} // namespace dbc::ui
