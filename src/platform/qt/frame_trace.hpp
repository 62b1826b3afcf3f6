#pragma once

// An opt-in record of the window's painted frames, for the window benchmarks: when the
// environment names a file in DBC_FRAME_TRACE, every painted frame appends one line
//   frame START_NS END_NS WIDTH HEIGHT SETTLED CPU_NS
// with steady-clock nanoseconds (CLOCK_MONOTONIC, comparable across processes), the window's
// logical size, 1 when the frame asked for no further frame, and the CPU time the UI thread
// spent on the frame (apart from time lost to other processes on a busy machine). Nothing is
// written, and nothing costs more than a branch, when the variable is unset.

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
    // The UI thread's CPU time so far, to pass as `cpu_start`.
    static long long thread_cpu_ns();
    void frame(Clock::time_point start, Clock::time_point end, long long cpu_start, int width,
               int height, bool settled);

private:
    int m_fd = -1;
};

} // namespace dbc::ui::qt
