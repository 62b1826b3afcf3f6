#pragma once

// An opt-in record of the window's painted frames, for the window benchmarks: when the
// environment names a file in DBC_FRAME_TRACE, every painted frame appends one line
//   frame START_NS END_NS WIDTH HEIGHT SETTLED
// with steady-clock nanoseconds (CLOCK_MONOTONIC, comparable across processes), the window's
// logical size, and 1 when the frame asked for no further frame. Nothing is written, and
// nothing costs more than a branch, when the variable is unset.

#include <chrono>

namespace dbc::ui::qt {

class FrameTrace {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the file named by DBC_FRAME_TRACE (created private, appended to), if any.
    FrameTrace();
    ~FrameTrace();
    FrameTrace(FrameTrace const&) = delete;
    FrameTrace& operator=(FrameTrace const&) = delete;

    bool enabled() const { return m_fd >= 0; }
    void frame(Clock::time_point start, Clock::time_point end, int width, int height, bool settled);

private:
    int m_fd = -1;
};

} // namespace dbc::ui::qt
