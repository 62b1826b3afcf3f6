#include "app/ui/layout.hpp"

#include "app/db_client_app.hpp"

namespace dbc::view {

void set_flap_from_initial_width(ui::FlapState& flap, double width) {
    bool const wide = width >= k_wide_from;
    flap.mode = wide ? ui::FlapMode::Open : ui::FlapMode::Closed;
    flap.progress = wide ? 1.0 : 0.0;
}

ui::NodeId build_workspace_layout(DbClientApp& app, ui::LayoutTree& tree) {
    (void)app; // FIXME: the editor's node and the children's leaves
    return tree.add_node(ui::Style::fill());
}

void apply_workspace_layout(DbClientApp& app, ui::LayoutTree const& tree, ui::NodeId node,
                            ui::Point parent_origin) {
    auto& l = app.layout.layout;
    l.window = tree.rect(node, parent_origin);
    l.main = l.window;
    l.toolbar = {l.main.x0, l.main.y0 + l.header_height, l.main.x1,
                 l.main.y0 + l.header_height + l.toolbar_height};
    l.editor = {l.main.x0 + 8, l.toolbar.y1, l.main.x1 - 8, l.toolbar.y1 + 160};
    app.editor.editor().set_rect(l.editor);
    app.editor.editor().set_wrap_width(std::max(1.0, l.editor.width()));
}

void draw_workspace(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                    ui::Theme const& theme) {
    app.layout.hits = {};
    if (!app.session.profiles.empty() && app.session.result_tab == ResultTab::Query)
        app.editor.editor().draw_embedded(scene, text, theme);
}

ui::CursorShape workspace_cursor(DbClientApp const& app, ui::Point pointer) {
    return app.editor.cursor(pointer);
}

std::vector<ui::Widget*> workspace_children(DbClientApp& app) {
    if (app.session.profiles.empty())
        return {&app.empty_state};
    if (app.session.result_tab == ResultTab::Query)
        return {&app.editor, &app.divider};
    return {};
}

bool workspace_needs_layout(DbClientApp& app) {
    std::uint32_t const key = (app.session.profiles.empty() ? 1u : 0u) |
                              (app.resize_menu.menu().is_open() ? 2u : 0u) |
                              (static_cast<std::uint32_t>(app.session.result_tab) << 2);
    bool const changed = app.layout.last_rebuild_key != key;
    app.layout.last_rebuild_key = key;
    return changed;
}

bool workspace_pointer_drag(DbClientApp const& app) {
    return app.input.drag.active || app.editor.pointer_drag();
}

bool workspace_animating(DbClientApp const& app, ui::Instant now) {
    return app.pill.needs_frame(now);
}

} // namespace dbc::view
