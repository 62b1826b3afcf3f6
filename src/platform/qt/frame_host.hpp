#pragma once

// One frame of the root widget, independent of where it is shown: update → layout → draw,
// and the accessibility tree after drawing. The window and the screenshot renderer share it.
// The platform's layer (the command palette and the task row) is drawn over the root and is
// offered every event first (deliver()). The window's sheets (shortcuts, the question before
// closing, storage notices) are drawn over both.
//
// Sizes handed in are the window's, in Qt's logical pixels; with a zoom other than 1 the root
// is laid out for the window's size divided by the zoom and painted scaled by it, so every
// text and length grows together. Points the root sees (events, the pointer) are divided by
// the zoom before they arrive; rectangles it hands out (accessibility, the caret) are
// multiplied by it here.

#include "platform/qt/qt_text.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/palette_layer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/window_sheets.hpp"
#include "platform/ui/zoom.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QPainter;

namespace dbc::ui::qt {

class HashingScene;

class FrameHost {
public:
    FrameHost(std::unique_ptr<Widget> root, App* app);
    ~FrameHost();

    // Runs the update step and lays the root out for a window of `size` pixels.
    void prepare(Size size, Instant now);
    // Draws the laid-out root; the painter's device may have any pixel ratio.
    void paint(QPainter& painter);
    a11y::AccessNode access_tree(std::string_view title);
    // Runs a frame (prepare and a draw that only hashes what it would paint) and tells whether
    // it differs from the last painted one. A window asks this before it repaints, so frames
    // that would show the same picture cost no painting and no accessibility update.
    bool frame_changed(Size size, Instant now);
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
    void set_theme(Theme theme) { m_theme = std::move(theme); }
    Zoom zoom() const { return m_zoom; }
    void set_zoom(Zoom zoom) { m_zoom = zoom; }
    WindowSheets& sheets() { return m_sheets; }
    // The layout size: the window's divided by the zoom.
    Size zoomed(Size window) const;
    std::uint64_t frames() const { return m_frames; }

private:
    void draw_all(HashingScene& scene);

    std::unique_ptr<Widget> m_root;
    App* m_app;
    LayoutTree m_tree;
    std::optional<NodeId> m_node;
    Size m_size;        // the root's layout size
    Size m_window_size; // the window's
    QtTextRenderer m_text;
    Theme m_theme = Theme::light();
    Zoom m_zoom;
    WindowSheets m_sheets;
    std::uint64_t m_frames = 0;
    std::function<void()> m_after_paint;
    PaletteLayer m_overlay;
    // What the last paint showed.
    struct Shown {
        Size size; // the window's
        std::uint64_t hash = 0;
    };
    std::optional<Shown> m_shown;
    Instant m_now = Clock::now();
};

} // namespace dbc::ui::qt
