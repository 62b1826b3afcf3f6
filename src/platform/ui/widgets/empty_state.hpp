#pragma once

// A centred placeholder for an empty view: title, description and one action button. The
// triggered action's id is reported once through take_action().

#include "platform/ui/widget.hpp"

#include <optional>
#include <string>

namespace dbc::ui {

class EmptyState final : public Widget {
public:
    EmptyState(std::string title, std::string description, std::string action_label,
               std::string action_id);

    void set_rect(Rect const& rect) { m_rect = rect; }
    Rect rect() const { return m_rect; }
    // The action button's rectangle as of the last draw.
    Rect action_rect() const { return m_button; }
    // The action's id when it was triggered since the last call.
    std::optional<std::string> take_action();
    // With keyboard focus (the owner's focus chain decides) Enter and Space trigger the action.
    void set_focused(bool focused) { m_focused = focused; }
    bool focused() const { return m_focused; }

    NodeId build_layout(LayoutTree& tree) override;
    void apply_layout(LayoutTree const& tree, NodeId node, Point parent_origin) override;
    void draw(Scene& scene, TextRenderer& text, Theme const& theme) override;
    // A primary press on the button triggers the action; pointer moves track its hover.
    void handle_event(Event const& event, EventContext& ctx) override;
    std::optional<a11y::AccessNode> accessibility() const override;
    ActionResult semantic_action(std::string_view id, SemanticAction const& action) override;
    CursorShape cursor(Point pointer) const override;

    std::string const& title() const { return m_title; }
    std::string const& description() const { return m_description; }
    std::string const& action_label() const { return m_action_label; }
    std::string const& action_id() const { return m_action_id; }

private:
    std::string m_title;
    std::string m_description;
    std::string m_action_label;
    std::string m_action_id;
    Rect m_rect;
    Rect m_button;
    bool m_focused = false;
    bool m_hovered = false;
    bool m_triggered = false;
};

} // namespace dbc::ui
