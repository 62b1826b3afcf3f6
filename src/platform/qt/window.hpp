#pragma once

// The application window: one QWidget painted by the root widget through a FrameHost.
// Frames run on input, on wakes from other threads and while the root asks for another
// frame; an idle window schedules nothing.

#include "platform/qt/access_bridge.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/qt/frame_trace.hpp"
#include "platform/ui/frame_waker.hpp"

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

namespace dbc::ui::qt {

class RootWindow final : public QWidget {
public:
    // The object name is set before anything can ask for the window's accessible interface.
    RootWindow(FrameHost& host, bool accessible);
    ~RootWindow() override;

    // UI thread. Coalesced: many requests before the next paint cost one frame.
    void request_frame();
    // Wakes this window from any thread; silenced when the window is destroyed.
    FrameWaker waker() const { return m_waker; }
    std::uint64_t frames() const { return m_host.frames(); }
    // Runs after the user changed the zoom (the launcher keeps it in the local state).
    void set_on_zoom(std::function<void(Zoom)> hook) { m_on_zoom = std::move(hook); }
    // Quits or closes as Control+Q and Control+W do: when the root says closing would lose
    // something, the window asks first.
    void request_close(WindowCommand command);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void deliver(Event const& event);
    void update_cursor(Point logical);
    void on_semantic_action(std::string const& id, SemanticAction const& action);
    FrameWaker make_waker();
    // The window's own keys; true when `key` was one.
    bool window_key(KeyEvent const& key);
    // The device pixel ratio times the zoom: what divides event positions.
    double event_scale() const;

    FrameHost& m_host;
    bool m_ime_sensitive = false;
    std::unique_ptr<AccessBridge> m_bridge;
    QTimer m_animation;
    std::shared_ptr<std::atomic<bool>> m_wake_pending = std::make_shared<std::atomic<bool>>(false);
    FrameWaker m_waker;
    Point m_pointer;
    std::optional<Rect> m_ime_rect;
    bool m_hidden_frame_pending = false;
    bool m_check_pending = false;
    bool m_grabbing = false;
    FrameTrace m_trace;
    std::function<void(Zoom)> m_on_zoom;
    bool m_close_confirmed = false;
};

} // namespace dbc::ui::qt
