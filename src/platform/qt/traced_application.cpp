/*
 * Times each outermost event delivery while the frame trace is on. Deliveries of 2 ms or more are
 * recorded as an event step tagged with the event type. Nested deliveries pass straight through,
 * so their time counts once, inside the outer one.
 */
#include "platform/qt/traced_application.hpp"

#include <QEvent>

namespace dbc::ui::qt {

namespace {

constexpr auto k_reported_from = std::chrono::milliseconds(2);

} // namespace

TracedApplication::TracedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TracedApplication::notify(QObject* receiver, QEvent* event) {
    if (!m_trace.enabled() || m_depth > 0)
        return QApplication::notify(receiver, event);
    int const type = static_cast<int>(event->type());
    auto const started = FrameTrace::Clock::now();
    long long const cpu_started = FrameTrace::thread_cpu_ns();
    ++m_depth;
    bool const handled = QApplication::notify(receiver, event);
    --m_depth;
    auto const ended = FrameTrace::Clock::now();
    // Faster events are dropped without writing to the trace.
    if (ended - started >= k_reported_from)
        m_trace.step("event", started, ended, cpu_started, type);
    return handled;
}

} // namespace dbc::ui::qt
