#include "platform/qt/frame_host.hpp"

#include "platform/qt/painter_scene.hpp"
#include "platform/ui/launch.hpp"

#include <QPainter>

namespace dbc::ui::qt {

FrameHost::FrameHost(std::unique_ptr<Widget> root, App* app)
    : m_root(std::move(root)), m_app(app) {}

FrameHost::~FrameHost() = default;

void FrameHost::reset() {
    m_root.reset();
}

void FrameHost::prepare(Size size, Instant now) {
    if (!m_root) {
        return;
    }
    UpdateContext ctx{now, m_app};
    m_root->update(ctx);
    if (m_app != nullptr) {
        // Nothing else polls tracked tasks: the window is the platform.
        m_app->poll_live_tasks();
    }
    // needs_layout() is asked every frame: the widget compares its state with the last call.
    bool const rebuild = m_root->needs_layout();
    if (!m_node || rebuild) {
        m_tree.clear();
        m_node = m_root->build_layout(m_tree);
    }
    m_size = size;
    m_tree.compute(*m_node, size);
    m_root->apply_layout(m_tree, *m_node, {0.0, 0.0});
}

void FrameHost::paint(QPainter& painter) {
    if (!m_root) {
        return;
    }
    Color const ground = m_theme.colors.window;
    painter.fillRect(QRectF(0, 0, m_size.width, m_size.height),
                     QColor::fromRgbF(ground.r, ground.g, ground.b, 1.0f));
    PainterScene scene(painter);
    m_root->draw(scene, m_text, m_theme);
    ++m_frames;
    if (m_after_paint) {
        m_after_paint();
    }
}

a11y::AccessNode FrameHost::access_tree(std::string_view title) {
    Rect const window{0.0, 0.0, m_size.width, m_size.height};
    if (!m_root) {
        return a11y::AccessNode(a11y::Role::Application, std::string(title)).with_bounds(window);
    }
    return collect_accessibility(*m_root, window, title);
}

bool FrameHost::wants_frame() {
    return m_root && tree_needs_frame(*m_root);
}

} // namespace dbc::ui::qt
