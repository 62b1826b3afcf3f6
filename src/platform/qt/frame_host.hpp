#pragma once

// One frame of the root widget, independent of where it is shown: update → layout → draw,
// and the accessibility tree after drawing. The window and the screenshot renderer share it.
// The platform's layer (the command palette and the task row) is drawn over the root and is
// offered every event first (deliver()).

#include "platform/qt/qt_text.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/palette_layer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widget.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QPainter;

namespace dbc::ui::qt {

class FrameHost {
public:
    FrameHost(std::unique_ptr<Widget> root, App* app);
    ~FrameHost();

    // Runs the update step and lays the root out for a window of `size` logical pixels.
    void prepare(Size size, Instant now);
    // Draws the laid-out root; the painter's device may have any pixel ratio.
    void paint(QPainter& painter);
    a11y::AccessNode access_tree(std::string_view title);
    // Offers `event` to the platform's layer, then (when the layer left it) to the root.
    void deliver(Event const& event, EventContext& ctx);
    // A semantic action for the layer or the root.
    void semantic_action(std::string_view id, SemanticAction const& action);
    CursorShape cursor(Point logical) const;
    // The caret of the text widget that wants input-method answers.
    std::optional<Rect> ime_cursor_rect() const;
    bool pointer_drag() const;
    PaletteLayer& overlay() { return m_overlay; }

    Widget& root() { return *m_root; }
    // For const queries of the window (input-method answers).
    Widget& const_cast_root() const { return *m_root; }
    // Drops the root widget (its destructor may wait for its threads).
    void reset();
    bool wants_frame();
    // Runs after every painted frame (the launcher commits the workspace document there).
    void set_after_paint(std::function<void()> hook) { m_after_paint = std::move(hook); }
    Size size() const { return m_size; }
    TextRenderer& text() { return m_text; }
    Theme const& theme() const { return m_theme; }
    std::uint64_t frames() const { return m_frames; }

private:
    std::unique_ptr<Widget> m_root;
    App* m_app;
    LayoutTree m_tree;
    std::optional<NodeId> m_node;
    Size m_size;
    QtTextRenderer m_text;
    Theme m_theme = Theme::light();
    std::uint64_t m_frames = 0;
    std::function<void()> m_after_paint;
    PaletteLayer m_overlay;
    Instant m_now = Clock::now();
};

} // namespace dbc::ui::qt
