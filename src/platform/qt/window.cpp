#include "platform/qt/window.hpp"

#include "platform/qt/qt_events.hpp"

#include <QAccessible>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPainter>

namespace dbc::ui::qt {

namespace {

// Animation frames are paced at about 60 per second.
constexpr int k_frame_interval_ms = 16;

Qt::CursorShape qcursor(CursorShape shape) {
    switch (shape) {
    case CursorShape::PointingHand:
        return Qt::PointingHandCursor;
    case CursorShape::Text:
        return Qt::IBeamCursor;
    case CursorShape::RowResize:
        return Qt::SplitVCursor;
    case CursorShape::ColumnResize:
        return Qt::SplitHCursor;
    case CursorShape::Grab:
        return Qt::OpenHandCursor;
    case CursorShape::Grabbing:
        return Qt::ClosedHandCursor;
    case CursorShape::NotAllowed:
        return Qt::ForbiddenCursor;
    case CursorShape::Wait:
        return Qt::WaitCursor;
    case CursorShape::Default:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

RootWindow::RootWindow(FrameHost& host, bool accessible) : m_host(host) {
    setObjectName(QString::fromLatin1(k_root_object_name));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (accessible) {
        m_bridge = std::make_unique<AccessBridge>(
            this, [this](std::string const& id, SemanticAction const& action) {
                on_semantic_action(id, action);
            });
    }
    if (accessible) {
        // Announcements go to this window's bridge while it exists.
        set_announce_backend([this](std::string const& text, Politeness politeness) {
            if (m_bridge) {
                m_bridge->announce(text, politeness);
            }
        });
        // Cache this window's interface now, through the installed factory, before Qt's
        // widget machinery makes a generic one for it.
        QAccessible::queryAccessibleInterface(this);
    }
    m_animation.setSingleShot(true);
    m_animation.setTimerType(Qt::PreciseTimer);
    connect(&m_animation, &QTimer::timeout, this, [this] { request_frame(); });
    m_waker = make_waker();
}

RootWindow::~RootWindow() {
    m_waker.disconnect();
    if (m_bridge) {
        set_announce_backend({});
    }
}

FrameWaker RootWindow::make_waker() {
    // The waker posts to this window; it is disconnected in the destructor, so no wake can
    // reach a destroyed window.
    auto pending = m_wake_pending;
    return FrameWaker([this, pending] {
        if (!pending->exchange(true)) {
            QMetaObject::invokeMethod(
                this,
                [this, pending] {
                    pending->store(false);
                    request_frame();
                },
                Qt::QueuedConnection);
        }
    });
}

void RootWindow::request_frame() {
    if (isVisible() && !isMinimized()) {
        // Coalesced: the requests until the check runs cost one check. A frame that would
        // paint what the window already shows (a pointer move that changes no hover, a
        // waiting pill) stops at the check: no painting, no accessibility diff.
        if (!m_check_pending) {
            m_check_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_check_pending = false;
                if (!isVisible() || isMinimized())
                    return;
                auto const started = FrameTrace::Clock::now();
                long long const cpu_started = m_trace.enabled() ? FrameTrace::thread_cpu_ns() : 0;
                if (m_host.frame_changed({double(width()), double(height())}, Clock::now()))
                    update();
                else if (m_host.wants_frame() && !m_animation.isActive())
                    m_animation.start(k_frame_interval_ms);
                if (m_trace.enabled())
                    m_trace.step("check", started, FrameTrace::Clock::now(), cpu_started);
            });
        }
        return;
    }
    // Nothing will be painted, but the update step still runs so that answers from other
    // threads keep being applied while the window is hidden or minimised.
    if (!m_hidden_frame_pending) {
        m_hidden_frame_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_hidden_frame_pending = false;
            auto const started = FrameTrace::Clock::now();
            long long const cpu_started = m_trace.enabled() ? FrameTrace::thread_cpu_ns() : 0;
            m_host.prepare({double(width()), double(height())}, Clock::now());
            if (m_trace.enabled())
                m_trace.step("hidden", started, FrameTrace::Clock::now(), cpu_started);
            if (m_host.wants_frame() && !m_animation.isActive()) {
                m_animation.start(k_frame_interval_ms);
            }
        });
    }
}

void RootWindow::paintEvent(QPaintEvent*) {
    auto const started = FrameTrace::Clock::now();
    long long const cpu_started = m_trace.enabled() ? FrameTrace::thread_cpu_ns() : 0;
    m_host.prepare({double(width()), double(height())}, Clock::now());
    {
        QPainter painter(this);
        m_host.paint(painter);
    }
    // Always kept current: assistive technology may connect while the window is idle.
    if (m_bridge) {
        m_bridge->update(m_host.access_tree(windowTitle().toStdString()));
    }
    // Input methods place their popups at the caret; tell them when it moved. A password
    // field turns their learning and suggestions off.
    bool const sensitive = m_bridge && m_bridge->focus_is_protected();
    if (auto const ime = m_host.ime_cursor_rect();
        ime != m_ime_rect || sensitive != m_ime_sensitive) {
        m_ime_rect = ime;
        m_ime_sensitive = sensitive;
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImEnabled | Qt::ImHints);
    }
    bool const more = m_host.wants_frame();
    if (more && !m_animation.isActive()) {
        m_animation.start(k_frame_interval_ms);
    }
    if (m_trace.enabled()) {
        m_trace.frame(started, FrameTrace::Clock::now(), cpu_started, width(), height(), !more);
    }
}

double RootWindow::event_scale() const {
    return devicePixelRatioF() * m_host.zoom().factor();
}

void RootWindow::deliver(Event const& event) {
    EventContext ctx;
    ctx.now = Clock::now();
    ctx.scale = event_scale();
    m_host.deliver(event, ctx);
    // While the root drags, pointer events keep coming even outside the window.
    bool const dragging = m_host.pointer_drag();
    if (dragging != m_grabbing && isVisible()) {
        m_grabbing = dragging;
        if (dragging) {
            grabMouse();
        } else {
            releaseMouse();
        }
    }
    request_frame();
}

void RootWindow::update_cursor(Point logical) {
    setCursor(qcursor(m_host.cursor(logical)));
}

// Positions arrive multiplied by the device pixel ratio; the scale that divides them also
// holds the zoom, so the root sees its own logical pixels.
void RootWindow::mouseMoveEvent(QMouseEvent* event) {
    PointerMoved move = convert_move(*event, devicePixelRatioF());
    move.scale = event_scale();
    m_pointer = move.logical();
    deliver(move);
    update_cursor(m_pointer);
}

void RootWindow::mousePressEvent(QMouseEvent* event) {
    if (auto b = convert_button(*event, true, devicePixelRatioF())) {
        b->scale = event_scale();
        deliver(*b);
    }
}

void RootWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (auto b = convert_button(*event, false, devicePixelRatioF())) {
        b->scale = event_scale();
        deliver(*b);
    }
}

void RootWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (auto b = convert_button(*event, true, devicePixelRatioF())) {
        b->scale = event_scale();
        deliver(*b);
    }
}

void RootWindow::wheelEvent(QWheelEvent* event) {
    WheelEvent wheel = convert_wheel(*event, devicePixelRatioF());
    wheel.scale = event_scale();
    deliver(wheel);
}

void RootWindow::keyPressEvent(QKeyEvent* event) {
    if (auto k = convert_key(*event, true)) {
        if (window_key(*k)) {
            request_frame();
            return;
        }
        deliver(*k);
    }
}

bool RootWindow::window_key(KeyEvent const& key) {
    // An open sheet answers its own keys (F1 closes the list, Escape the question).
    if (m_host.sheets().modal_open())
        return false;
    auto const command = window_command(key);
    if (!command)
        return false;
    Zoom const zoom = m_host.zoom();
    switch (*command) {
    case WindowCommand::ZoomIn:
    case WindowCommand::ZoomOut:
    case WindowCommand::ZoomReset: {
        Zoom const next = *command == WindowCommand::ZoomIn    ? zoom.in()
                          : *command == WindowCommand::ZoomOut ? zoom.out()
                                                               : Zoom();
        if (next != zoom) {
            m_host.set_zoom(next);
            if (m_on_zoom)
                m_on_zoom(next);
        }
        return true;
    }
    case WindowCommand::Close:
        // A root with document tabs of its own closes its current tab instead, as browsers and
        // editors do; it is offered the command as the semantic action "window.close-tab" and
        // leaves it (NotHandled) when the window is to close.
        if (m_host.root().semantic_action("window.close-tab", SemanticAction::activate()) ==
            ActionResult::Handled)
            return true;
        request_close(*command);
        return true;
    case WindowCommand::Quit:
        request_close(*command);
        return true;
    case WindowCommand::ShowShortcuts:
        m_host.sheets().show_shortcuts();
        return true;
    }
    return false;
}

void RootWindow::request_close(WindowCommand command) {
    auto const finish = [this, command] {
        m_close_confirmed = true;
        if (command == WindowCommand::Quit)
            QCoreApplication::quit();
        else
            close();
    };
    // Outside the frame that answers: the window goes only after the root widget is done.
    auto const later = [this, finish] { QTimer::singleShot(0, this, finish); };
    if (!m_close_confirmed && m_host.root().ask_before_close(later)) {
        request_frame();
        return;
    }
    if (auto warning = m_host.root().close_warning(); warning && !m_close_confirmed) {
        m_host.sheets().ask_close(std::move(*warning), finish);
        request_frame();
        return;
    }
    finish();
}

void RootWindow::closeEvent(QCloseEvent* event) {
    // The window manager's close button asks the same question as Control+W.
    if (!m_close_confirmed && m_host.root().close_warning()) {
        event->ignore();
        request_close(WindowCommand::Close);
        return;
    }
    event->accept();
}

void RootWindow::keyReleaseEvent(QKeyEvent* event) {
    if (auto k = convert_key(*event, false)) {
        deliver(*k);
    }
}

void RootWindow::inputMethodEvent(QInputMethodEvent* event) {
    TextInputEvent e;
    e.commit = event->commitString().toStdString();
    e.preedit = event->preeditString().toStdString();
    deliver(e);
}

QVariant RootWindow::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
        if (auto r = m_host.ime_cursor_rect()) {
            return QRectF(r->x0, r->y0, r->width(), r->height());
        }
        return QRectF();
    }
    if (query == Qt::ImEnabled) {
        return true;
    }
    if (query == Qt::ImHints && m_ime_sensitive) {
        return int(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                   Qt::ImhNoAutoUppercase);
    }
    return QWidget::inputMethodQuery(query);
}

void RootWindow::focusInEvent(QFocusEvent*) {
    deliver(WindowFocusEvent{true});
}

void RootWindow::focusOutEvent(QFocusEvent*) {
    deliver(WindowFocusEvent{false});
}

void RootWindow::leaveEvent(QEvent*) {
    deliver(PointerLeft{});
}

// Tab belongs to the root widget, not to Qt's focus chain.
bool RootWindow::focusNextPrevChild(bool) {
    return false;
}

void RootWindow::on_semantic_action(std::string const& id, SemanticAction const& action) {
    m_host.semantic_action(id, action);
    request_frame();
}

} // namespace dbc::ui::qt
