/*
 * Implements a completion list shown at a text caret. show() stores a completion and a provisional
 * rect; the first draw() measures the items to place the list, then paints a scrolled window of
 * rows with a position bar. key() moves the selection, closes on Escape, and tells the caller
 * whether to pass the key on or accept the selected item. accessibility() exposes the visible rows
 * as list items. m_selected and m_first_row keep the selection inside the visible window, and
 * m_row_current records whether the user has moved the selection, which affects Enter and focus
 * reporting.
 */
#include "app/ui/completion_popup.hpp"

#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

constexpr float k_points = 13.0f;
constexpr float k_detail_points = 11.0f;
// Space between the card's edge and the rows.
constexpr double k_padding = 4.0;
// Space between a row's edge and its label or detail text.
constexpr double k_inset = 8.0;
// Minimum gap kept between a label and its right-aligned detail.
constexpr double k_gap = 16.0;
// The width range the list is clamped to when placed.
constexpr double k_min_width = 200.0;
constexpr double k_max_width = 460.0;
constexpr double k_radius = 8.0;

} // namespace

complete::CompletionItem const* CompletionPopup::selected_item() const {
    // Null when the list is closed or the selection is past the items.
    if (!m_open || m_selected >= m_completion.items.size())
        return nullptr;
    return &m_completion.items[m_selected];
}

void CompletionPopup::show(complete::Completion completion, ui::Rect caret, ui::Rect bounds) {
    m_completion = std::move(completion);
    // An empty completion leaves the list closed. Each show starts at the first row, marked as not
    // chosen by the user.
    m_open = !m_completion.items.empty();
    m_selected = 0;
    m_first_row = 0;
    m_row_current = false;
    m_caret = caret;
    m_bounds = bounds;
    m_placed = false;
    // A first place before any text is measured, so input and accessibility have bounds.
    double const rows = static_cast<double>(std::min(m_completion.items.size(), k_visible_rows));
    // Provisional height for at most k_visible_rows rows, at minimum width below the caret.
    // place() replaces it at the next draw.
    double const height = rows * k_row_height + 2 * k_padding;
    m_rect = {caret.x0, caret.y1 + 2.0, caret.x0 + k_min_width, caret.y1 + 2.0 + height};
}

void CompletionPopup::close() {
    m_open = false;
    m_row_current = false;
    // Clearing the completion also makes selected_item() and row_rect() return nothing.
    m_completion = {};
}

// Out-of-range indices are ignored. Otherwise the window scrolls just enough to show the
// selection: with V visible rows and first row 0, selecting row V makes the first row 1.
void CompletionPopup::select(std::size_t index) {
    if (index >= m_completion.items.size())
        return;
    m_selected = index;
    if (m_selected < m_first_row)
        m_first_row = m_selected;
    else if (m_selected >= m_first_row + k_visible_rows)
        m_first_row = m_selected + 1 - k_visible_rows;
}

void CompletionPopup::move(long delta) {
    // On an empty list, last is -1 and the clamp gives 0, which select() ignores because 0 is not
    // below the item count.
    long const last = static_cast<long>(m_completion.items.size()) - 1;
    long const to = std::clamp(static_cast<long>(m_selected) + delta, 0L, std::max(0L, last));
    select(static_cast<std::size_t>(to));
    m_row_current = true;
}

PopupKey CompletionPopup::key(ui::KeyEvent const& key) {
    if (!m_open || !key.pressed || !key.key)
        return PopupKey::Pass;
    // Any modifier passes the key on, so shortcuts still reach the editor while the list is open.
    bool const plain = !key.modifiers.shortcut() && !key.modifiers.alt && !key.modifiers.shift;
    if (!plain)
        return PopupKey::Pass;
    auto const page = static_cast<long>(k_visible_rows);
    switch (*key.key) {
    case ui::NamedKey::ArrowDown:
        move(1);
        return PopupKey::Taken;
    case ui::NamedKey::ArrowUp:
        move(-1);
        return PopupKey::Taken;
    case ui::NamedKey::PageDown:
        move(page);
        return PopupKey::Taken;
    case ui::NamedKey::PageUp:
        move(-page);
        return PopupKey::Taken;
    case ui::NamedKey::Escape:
        close();
        return PopupKey::Taken;
    case ui::NamedKey::Tab:
        return PopupKey::Accept;
    case ui::NamedKey::Enter: {
        // A whole word typed out that the list merely repeats: the user is ending a line.
        auto const* item = selected_item();
        if (!m_row_current && item != nullptr &&
            complete::fold(item->label) == complete::fold(m_completion.prefix)) {
            close();
            return PopupKey::Pass;
        }
        return PopupKey::Accept;
    }
    default:
        return PopupKey::Pass;
    }
}

std::optional<ui::Rect> CompletionPopup::row_rect(std::size_t index) const {
    if (!m_open || index < m_first_row || index >= m_first_row + k_visible_rows ||
        index >= m_completion.items.size())
        return std::nullopt;
    // Rows are stacked from the window's first row, one row height each, inside the padding.
    double const y =
        m_rect.y0 + k_padding + static_cast<double>(index - m_first_row) * k_row_height;
    return ui::Rect{m_rect.x0 + k_padding, y, m_rect.x1 - k_padding, y + k_row_height};
}

std::optional<std::size_t> CompletionPopup::item_at(ui::Point p) const {
    for (std::size_t i = m_first_row; i < m_first_row + k_visible_rows; ++i)
        if (auto const r = row_rect(i); r && r->contains(p))
            return i;
    return std::nullopt;
}

// Below the caret when the rows fit there, else above it; never past the bounds' sides.
void CompletionPopup::place(ui::TextRenderer& text) {
    // The widest label plus gap plus detail, plus inset and padding on both sides, gives the
    // width. It is clamped between the minimum width and the smaller of the maximum width and the
    // bounds' width.
    double widest = 0.0;
    for (auto const& item : m_completion.items) {
        double const w = text.measure(item.label, ui::Font{k_points, ui::FontFamily::Mono}).width +
                         k_gap + text.measure(item.detail, k_detail_points).width;
        widest = std::max(widest, w);
    }
    double const width = std::clamp(std::ceil(widest) + 2 * (k_inset + k_padding), k_min_width,
                                    std::min(k_max_width, m_bounds.width()));
    double const rows = static_cast<double>(std::min(m_completion.items.size(), k_visible_rows));
    double const height = rows * k_row_height + 2 * k_padding;
    double y0 = m_caret.y1 + 2.0;
    // The list flips above the caret only when it overflows below and fits above. Otherwise it
    // stays below even when it overflows.
    if (y0 + height > m_bounds.y1 && m_caret.y0 - 2.0 - height >= m_bounds.y0)
        y0 = m_caret.y0 - 2.0 - height;
    // Shifts left to keep the right edge inside the bounds; the left bound wins when the list is
    // wider than them.
    double x0 = std::min(m_caret.x0, m_bounds.x1 - width);
    x0 = std::max(x0, m_bounds.x0);
    m_rect = {x0, y0, x0 + width, y0 + height};
    m_placed = true;
}

void CompletionPopup::draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) {
    if (!m_open)
        return;
    // Placement runs once per show(), at the first draw, when a text renderer is available for
    // measuring.
    if (!m_placed)
        place(text);
    ui::Color const ground = ui::chrome::shell::panel_ground(theme);
    double const radius = m_rect.capped_radius(k_radius);
    ui::surface::card(scene, m_rect, radius, ground);
    ui::surface::edge_outline(scene, m_rect, radius, ui::chrome::shell::panel_border(theme));
    ui::Font const label_font{k_points, ui::FontFamily::Mono};
    for (std::size_t i = m_first_row;
         i < std::min(m_completion.items.size(), m_first_row + k_visible_rows); ++i) {
        ui::Rect const r = *row_rect(i);
        auto const& item = m_completion.items[i];
        if (i == m_selected)
            scene.fill_rounded_rect(r, r.capped_radius(5.0), theme.colors.accent.with_alpha8(60));
        ui::TextSize const detail = text.measure(item.detail, k_detail_points);
        // The detail is right-aligned, and the label's width is capped so it stops a gap short of
        // the detail.
        double const detail_x = r.x1 - k_inset - detail.width;
        ui::TextSize const label = text.measure(item.label, label_font);
        text.draw_text(scene, item.label, label_font,
                       {r.x0 + k_inset, r.y0 + (r.height() - label.height) * 0.5},
                       theme.colors.text_primary,
                       std::max(0.0, detail_x - k_gap - (r.x0 + k_inset)));
        text.draw_text(scene, item.detail, k_detail_points,
                       {detail_x, r.y0 + (r.height() - detail.height) * 0.5},
                       theme.colors.text_secondary);
    }
    // A thin bar on the right says where the visible rows sit in a longer list.
    std::size_t const count = m_completion.items.size();
    if (count > k_visible_rows) {
        // The bar's height is the visible share of the track, at least 12 px. Its offset follows
        // m_first_row over the last possible first row. With a 200 px track and four times as many
        // items as visible rows, the bar is 50 px and at the last window sits 150 px down.
        double const track = m_rect.height() - 2 * k_padding;
        double const h = std::max(12.0, track * static_cast<double>(k_visible_rows) /
                                            static_cast<double>(count));
        double const y = m_rect.y0 + k_padding +
                         (track - h) * static_cast<double>(m_first_row) /
                             static_cast<double>(count - k_visible_rows);
        ui::Rect const bar{m_rect.x1 - 4.0, y, m_rect.x1 - 2.0, y + h};
        scene.fill_rounded_rect(bar, 1.0, theme.colors.text_secondary.with_alpha8(120));
    }
}

std::optional<ui::a11y::AccessNode> CompletionPopup::accessibility() const {
    if (!m_open)
        return std::nullopt;
    std::vector<ui::a11y::AccessNode> items;
    // Positions are 1-based over the whole list, not only the visible rows.
    auto const count = static_cast<int>(m_completion.items.size());
    for (std::size_t i = m_first_row;
         i < std::min(m_completion.items.size(), m_first_row + k_visible_rows); ++i) {
        auto const& item = m_completion.items[i];
        ui::a11y::Flags flags;
        flags.selected = i == m_selected;
        // A row is reported focused only when it is selected and the user has moved the selection
        // with the keys.
        flags.focused = flags.selected && m_row_current;
        items.push_back(ui::a11y::AccessNode(ui::a11y::Role::ListItem, item.label)
                            .with_id(fmt::format("{}{}", k_item_prefix, i))
                            .with_hint(item.detail)
                            .with_bounds(*row_rect(i))
                            .with_flags(flags)
                            .with_position(static_cast<int>(i) + 1, count));
    }
    return ui::a11y::AccessNode(ui::a11y::Role::List, "Suggestions")
        .with_id(k_list_id)
        .with_hint("Up and Down choose, Enter or Tab inserts, Escape closes.")
        .with_bounds(m_rect)
        .with_children(std::move(items));
}

} // namespace dbc::view
