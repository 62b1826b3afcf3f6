#pragma once

// The completion list under the editor's caret: which items it shows, the selected one, its
// place, drawing, its keys and its accessible list. What to offer comes from app/complete;
// editor_completion.hpp ties it to the window. UI thread only.

#include "app/complete/completion.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dbc::view {

// What a key did to an open list.
enum class PopupKey : std::uint8_t {
    // Not the list's key: it goes on to the editor.
    Pass,
    // Taken: the selection moved or the list closed.
    Taken,
    // Taken: the selected item is to replace the typed part.
    Accept,
};

class CompletionPopup {
public:
    static constexpr char const* k_list_id = "db.completion";
    static constexpr char const* k_item_prefix = "db.completion.";
    static constexpr std::size_t k_visible_rows = 8;
    static constexpr double k_row_height = 22.0;

    bool is_open() const { return m_open; }
    complete::Completion const& completion() const { return m_completion; }
    std::size_t selected() const { return m_selected; }
    // The keyboard moved the selection since the list last changed: assistive technology
    // follows the selected row instead of the editor.
    bool row_current() const { return m_open && m_row_current; }
    complete::CompletionItem const* selected_item() const;

    // Shows `completion` (never empty) under the caret's rectangle, inside `bounds`. The
    // selection goes back to the first item.
    void show(complete::Completion completion, ui::Rect caret, ui::Rect bounds);
    void close();

    // Up, Down, Page Up, Page Down move; Enter and Tab accept; Escape closes. Enter on an item
    // that only repeats the whole typed word passes (a new line), unless the keyboard chose it.
    PopupKey key(ui::KeyEvent const& key);
    // The item under a point, for a press on the list.
    std::optional<std::size_t> item_at(ui::Point p) const;
    void select(std::size_t index);

    ui::Rect rect() const { return m_rect; }
    void draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme);
    std::optional<ui::a11y::AccessNode> accessibility() const;

private:
    void move(long delta);
    std::optional<ui::Rect> row_rect(std::size_t index) const;
    void place(ui::TextRenderer& text);

    bool m_open = false;
    complete::Completion m_completion;
    std::size_t m_selected = 0;
    std::size_t m_first_row = 0;
    bool m_row_current = false;
    ui::Rect m_caret;
    ui::Rect m_bounds;
    ui::Rect m_rect;
    bool m_placed = false;
};

} // namespace dbc::view
