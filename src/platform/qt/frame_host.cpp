#include "platform/qt/frame_host.hpp"

#include "platform/qt/painter_scene.hpp"
#include "platform/ui/launch.hpp"

#include <QPainter>

namespace dbc::ui::qt {

namespace {

// The text widget that wants input-method answers: the first (depth first) with a caret.
std::optional<Rect> find_ime_rect(Widget& w) {
    if (auto r = w.ime_cursor_rect()) {
        return r;
    }
    for (Widget* child : w.children()) {
        if (child != nullptr) {
            if (auto r = find_ime_rect(*child)) {
                return r;
            }
        }
    }
    return std::nullopt;
}

} // namespace

FrameHost::FrameHost(std::unique_ptr<Widget> root, App* app)
    : m_root(std::move(root)), m_app(app), m_overlay(app) {}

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
    m_now = now;
    m_overlay.update(now);
    // needs_layout() is asked every frame: the widget compares its state with the last call.
    bool const rebuild = m_root->needs_layout();
    if (!m_node || rebuild) {
        m_tree.clear();
        m_node = m_root->build_layout(m_tree);
    }
    m_size = size;
    m_tree.compute(*m_node, size);
    m_root->apply_layout(m_tree, *m_node, {0.0, 0.0});
    m_overlay.layout(size);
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
    m_overlay.draw(scene, m_text, m_theme, m_now);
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
    a11y::AccessNode tree = collect_accessibility(*m_root, window, title);
    for (auto& node : m_overlay.accessibility()) {
        tree.children.push_back(std::move(node));
    }
    return tree;
}

void FrameHost::deliver(Event const& event, EventContext& ctx) {
    if (!m_root) {
        return;
    }
    m_overlay.handle_event(event, ctx);
    if (!ctx.handled) {
        m_root->handle_event(event, ctx);
    }
}

void FrameHost::semantic_action(std::string_view id, SemanticAction const& action) {
    if (!m_root) {
        return;
    }
    if (m_overlay.semantic_action(id, action) == ActionResult::Handled) {
        return;
    }
    dispatch_semantic_action(*m_root, id, action);
}

CursorShape FrameHost::cursor(Point logical) const {
    if (auto shape = m_overlay.cursor(logical)) {
        return *shape;
    }
    return m_root ? m_root->cursor(logical) : CursorShape::Default;
}

std::optional<Rect> FrameHost::ime_cursor_rect() const {
    if (auto r = m_overlay.ime_cursor_rect()) {
        return r;
    }
    return m_root ? find_ime_rect(*m_root) : std::nullopt;
}

bool FrameHost::pointer_drag() const {
    return m_overlay.pointer_drag() || (m_root && m_root->pointer_drag());
}

bool FrameHost::wants_frame() {
    return (m_root && tree_needs_frame(*m_root)) || m_overlay.needs_frame();
}

} // namespace dbc::ui::qt
