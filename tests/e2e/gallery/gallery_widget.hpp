#pragma once

// A root widget that shows the toolkit's widgets, for screenshots and end-to-end tests.

#include "platform/ui/widget.hpp"
#include "platform/ui/widgets/context_menu.hpp"
#include "platform/ui/widgets/empty_state.hpp"
#include "platform/ui/widgets/flap.hpp"
#include "platform/ui/widgets/status_bubble.hpp"

#include <string>

namespace dbc::gallery {

class GalleryWidget final : public ui::Widget {
public:
    GalleryWidget();

    void update(ui::UpdateContext& ctx) override;
    ui::NodeId build_layout(ui::LayoutTree& tree) override;
    void apply_layout(ui::LayoutTree const& tree, ui::NodeId node, ui::Point origin) override;
    void draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) override;
    void handle_event(ui::Event const& event, ui::EventContext& ctx) override;
    std::optional<ui::a11y::AccessNode> accessibility() const override;
    ui::ActionResult semantic_action(std::string_view id,
                                     ui::SemanticAction const& action) override;
    ui::CursorShape cursor(ui::Point pointer) const override;
    std::vector<ui::Widget*> children() override;
    bool needs_frame() const override;
    bool needs_layout() override;

    std::string const& status() const { return m_status; }

private:
    void set_status(std::string text, ui::Instant now);

    ui::Rect m_window;
    ui::FlapState m_flap;
    ui::Instant m_last_layout{};
    bool m_layout_built = false;
    ui::ContextMenu m_menu{"gallery.menu"};
    ui::EmptyState m_empty{"Nothing here yet",
                           "An empty state explains what would be shown and offers the next step.",
                           "Add something", "gallery.empty.add"};
    ui::StatusBubble m_pill;
    std::string m_status = "Ready · gallery";
    std::string m_notes = "Notes typed by assistive technology land here";
    ui::Point m_pointer{-1, -1};
    ui::Rect m_pill_rect;
};

} // namespace dbc::gallery
