#pragma once

// A popup list of actions anchored to a rectangle. Pointer and keyboard choose an item; the
// chosen index is reported once through take_chosen().

#include "platform/ui/widget.hpp"

#include <optional>
#include <string>
#include <vector>

namespace dbc::ui {

class ContextMenu final : public Widget {
public:
    static constexpr double k_item_height = 28.0;
    static constexpr double k_padding = 6.0;
    static constexpr float k_points = 12.5f;

    explicit ContextMenu(std::string id);

    // Appends an item. Returns the menu for chaining.
    ContextMenu& push(std::string label, std::string item_id);

    // Opens below `anchor` (above when there is no room below), kept inside `bounds`.
    void open_anchored(Rect const& anchor, Rect const& bounds);
    // Moves an open menu to follow its anchor; does nothing while closed.
    void reanchor(Rect const& anchor, Rect const& bounds);
    void close();
    bool is_open() const { return m_open; }

    // Gives keyboard focus to the first item, so arrows and Enter work at once.
    void focus_first_action();
    std::optional<std::size_t> focused_item() const { return m_focused; }

    // Chooses the item as a click would: records it and closes the menu.
    void click_item(std::size_t index);
    // The chosen item's index, once.
    std::optional<std::size_t> take_chosen();

    std::size_t item_count() const { return m_items.size(); }
    std::string const& item_label(std::size_t index) const { return m_items.at(index).label; }
    std::string const& item_id(std::size_t index) const { return m_items.at(index).id; }
    std::string const& id() const { return m_id; }
    // Absolute rectangle of an item while open.
    std::optional<Rect> item_rect(std::size_t index) const;
    Rect rect() const { return m_rect; }

    void draw(Scene& scene, TextRenderer& text, Theme const& theme) override;
    // Pointer moves hover items; a primary press on an item chooses it, elsewhere closes the
    // menu without taking the event; Up/Down/Home/End move, Enter/Space choose, Escape closes.
    void handle_event(Event const& event, EventContext& ctx) override;
    std::optional<a11y::AccessNode> accessibility() const override;
    ActionResult semantic_action(std::string_view id, SemanticAction const& action) override;
    CursorShape cursor(Point pointer) const override;

private:
    struct Item {
        std::string label;
        std::string id;
    };

    void place(Rect const& anchor, Rect const& bounds);
    std::optional<std::size_t> item_at(Point p) const;

    std::string m_id;
    std::vector<Item> m_items;
    bool m_open = false;
    Rect m_rect;
    Rect m_anchor;
    Rect m_bounds;
    double m_width = 0.0; // measured at the last draw; estimated before it
    std::optional<std::size_t> m_focused;
    std::optional<std::size_t> m_hovered;
    std::optional<std::size_t> m_chosen;
};

} // namespace dbc::ui
