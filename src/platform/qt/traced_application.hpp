#pragma once

// The window's QApplication. With DBC_FRAME_TRACE set, every event the event loop delivers to
// the UI thread that takes 2 ms or more appends an `event` line to the frame trace (see
// frame_trace.hpp), so work outside the painted frames (the accessibility requests of a screen
// reader above all) is measured too. Without the variable it adds one branch per event.

#include "platform/qt/frame_trace.hpp"

#include <QApplication>

namespace dbc::ui::qt {

class TracedApplication final : public QApplication {
public:
    TracedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    FrameTrace m_trace;
    // Events sent while one is being delivered are part of it: only the outermost is timed.
    int m_depth = 0;
};

} // namespace dbc::ui::qt
