#include "platform/qt/frame_host.hpp"

#include "platform/qt/painter_scene.hpp"
#include "platform/ui/launch.hpp"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <functional>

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

// A scene that folds every primitive into a hash and passes it on to `inner`, when there is
// one. Two frames with the same hash look the same, so a frame that would repaint the window
// with what it already shows can be skipped.
class HashingScene final : public Scene {
public:
    explicit HashingScene(Scene* inner) : m_inner(inner) {}

    std::uint64_t hash() const { return m_hash; }
    // Folds in state that changes the picture without changing any primitive.
    void note(double value) { mix_value(value); }

    void fill_rounded_rect(Rect const& rect, double radius, Color color) override {
        mix(1, rect, radius, color);
        if (m_inner)
            m_inner->fill_rounded_rect(rect, radius, color);
    }
    void stroke_rounded_rect(Rect const& rect, double radius, double width, Color color) override {
        mix(2, rect, radius, color);
        mix_value(width);
        if (m_inner)
            m_inner->stroke_rounded_rect(rect, radius, width, color);
    }
    void line(Point from, Point to, double width, Color color, LineCap cap) override {
        mix(3, Rect{from.x, from.y, to.x, to.y}, width, color);
        mix_value(static_cast<int>(cap));
        if (m_inner)
            m_inner->line(from, to, width, color, cap);
    }
    void fill_circle(Point center, double radius, Color color) override {
        mix(4, Rect{center.x, center.y, 0, 0}, radius, color);
        if (m_inner)
            m_inner->fill_circle(center, radius, color);
    }
    void stroke_circle(Point center, double radius, double width, Color color) override {
        mix(5, Rect{center.x, center.y, width, 0}, radius, color);
        if (m_inner)
            m_inner->stroke_circle(center, radius, width, color);
    }
    void text(TextRun const& run) override {
        mix(6, Rect{run.origin.x, run.origin.y, 0, 0}, run.font.points, run.color);
        mix_value(static_cast<int>(run.font.family) * 2 + static_cast<int>(run.font.weight));
        m_hash = (m_hash ^ std::hash<std::string>{}(run.text)) * k_prime;
        if (m_inner)
            m_inner->text(run);
    }
    void push_layer(Rect const& clip, double radius, float alpha) override {
        mix(7, clip, radius, Color{alpha, 0, 0, 0});
        if (m_inner)
            m_inner->push_layer(clip, radius, alpha);
    }
    void pop_layer() override {
        mix_value(8);
        if (m_inner)
            m_inner->pop_layer();
    }
    void push_transform(Transform const& t) override {
        mix(9, Rect{t.a, t.b, t.c, t.d}, t.e, Color{});
        mix_value(t.f);
        if (m_inner)
            m_inner->push_transform(t);
    }
    void pop_transform() override {
        mix_value(10);
        if (m_inner)
            m_inner->pop_transform();
    }

private:
    static constexpr std::uint64_t k_prime = 1099511628211ull;

    template <typename T> void mix_value(T v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes)
            m_hash = (m_hash ^ b) * k_prime;
    }
    void mix(int kind, Rect const& r, double extra, Color c) {
        mix_value(kind);
        mix_value(r.x0);
        mix_value(r.y0);
        mix_value(r.x1);
        mix_value(r.y1);
        mix_value(extra);
        mix_value(c.r);
        mix_value(c.g);
        mix_value(c.b);
        mix_value(c.a);
    }

    Scene* m_inner;
    std::uint64_t m_hash = 14695981039346656037ull;
};

FrameHost::FrameHost(std::unique_ptr<Widget> root, App* app)
    : m_root(std::move(root)), m_app(app), m_overlay(app) {}

FrameHost::~FrameHost() = default;

void FrameHost::reset() {
    m_root.reset();
}

namespace {

a11y::AccessNode scaled(a11y::AccessNode node, double zoom) {
    node.bounds = {node.bounds.x0 * zoom, node.bounds.y0 * zoom, node.bounds.x1 * zoom,
                   node.bounds.y1 * zoom};
    for (auto& child : node.children)
        child = scaled(std::move(child), zoom);
    return node;
}

} // namespace

Size FrameHost::zoomed(Size window) const {
    return {window.width / m_zoom.factor(), window.height / m_zoom.factor()};
}

void FrameHost::prepare(Size window, Instant now) {
    if (!m_root) {
        return;
    }
    m_window_size = window;
    Size const size = zoomed(window);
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
    m_sheets.layout(size, m_text);
}

void FrameHost::paint(QPainter& painter) {
    if (!m_root) {
        return;
    }
    Color const ground = m_theme.colors.window;
    painter.fillRect(QRectF(0, 0, m_window_size.width, m_window_size.height),
                     QColor::fromRgbF(ground.r, ground.g, ground.b, 1.0f));
    painter.save();
    painter.scale(m_zoom.factor(), m_zoom.factor());
    std::uint64_t hash = 0;
    {
        // The scene draws its last text when it is destroyed: still under the zoom.
        PainterScene painted(painter);
        HashingScene scene(&painted);
        draw_all(scene);
        hash = scene.hash();
    }
    painter.restore();
    m_shown = Shown{m_window_size, hash};
    ++m_frames;
    if (m_after_paint) {
        m_after_paint();
    }
}

bool FrameHost::frame_changed(Size size, Instant now) {
    if (!m_root)
        return false;
    prepare(size, now);
    HashingScene scene(nullptr);
    draw_all(scene);
    return !m_shown || m_shown->size != size || m_shown->hash != scene.hash();
}

void FrameHost::draw_all(HashingScene& scene) {
    // The zoom and the window's ground change the picture without changing a primitive.
    scene.note(m_zoom.factor());
    scene.note(m_theme.colors.window.luminance());
    m_root->draw(scene, m_text, m_theme);
    m_overlay.draw(scene, m_text, m_theme, m_now);
    m_sheets.draw(scene, m_text, m_theme);
}

a11y::AccessNode FrameHost::access_tree(std::string_view title) {
    Rect const window{0.0, 0.0, m_size.width, m_size.height};
    if (!m_root) {
        return a11y::AccessNode(a11y::Role::Application, std::string(title)).with_bounds(window);
    }
    a11y::AccessNode tree = collect_accessibility(*m_root, window, title);
    if (tree.role != a11y::Role::Application) {
        // A root that describes itself as something else (a modal dialog that is the whole
        // tree while it is open) sits inside the window, which keeps its own name and role.
        tree = a11y::AccessNode(a11y::Role::Application, std::string(title))
                   .with_bounds(window)
                   .with_children({std::move(tree)});
    }
    auto layer = m_overlay.accessibility();
    // The layer (the palette) is drawn above the window and takes its keys: when it holds the
    // focus, nothing under it does.
    bool const layer_focus =
        std::ranges::any_of(layer, [](a11y::AccessNode const& node) { return node.holds_focus(); });
    if (layer_focus) {
        tree.clear_focus();
    }
    for (auto& node : layer) {
        tree.children.push_back(std::move(node));
    }
    for (auto& node : m_sheets.accessibility()) {
        tree.children.push_back(std::move(node));
    }
    // The palette over the window has the keyboard while it is open: its input, appended last,
    // keeps the focus and the window's focused node gives it up meanwhile.
    a11y::keep_last_focus(tree);
    return m_zoom.factor() == 1.0 ? tree : scaled(std::move(tree), m_zoom.factor());
}

void FrameHost::deliver(Event const& event, EventContext& ctx) {
    if (!m_root) {
        return;
    }
    m_sheets.handle_event(event, ctx);
    if (!ctx.handled) {
        m_overlay.handle_event(event, ctx);
    }
    if (!ctx.handled) {
        m_root->handle_event(event, ctx);
    }
    if (!ctx.handled) {
        m_sheets.handle_leftover(event, ctx);
    }
}

void FrameHost::semantic_action(std::string_view id, SemanticAction const& action) {
    if (!m_root) {
        return;
    }
    if (m_sheets.semantic_action(id, action) == ActionResult::Handled) {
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
    auto r = m_overlay.ime_cursor_rect();
    if (!r && m_root)
        r = find_ime_rect(*m_root);
    if (!r)
        return r;
    double const z = m_zoom.factor();
    return Rect{r->x0 * z, r->y0 * z, r->x1 * z, r->y1 * z};
}

bool FrameHost::pointer_drag() const {
    return m_overlay.pointer_drag() || (m_root && m_root->pointer_drag());
}

bool FrameHost::wants_frame() {
    return (m_root && tree_needs_frame(*m_root)) || m_overlay.needs_frame();
}

} // namespace dbc::ui::qt
