#pragma once

// An opt-in record of the window's painted frames, for the window benchmarks: when the
// environment names a file in DBC_FRAME_TRACE, every painted frame appends one line
//   frame START_NS END_NS WIDTH HEIGHT SETTLED CPU_NS
// with steady-clock nanoseconds (CLOCK_MONOTONIC, comparable across processes), the window's
// logical size, 1 when the frame asked for no further frame, and the CPU time the UI thread
// spent on the frame (apart from time lost to other processes on a busy machine). The UI thread's
// other steps append
//   KIND START_NS END_NS CPU_NS [DETAIL]
// where KIND is `check` (the update and the unchanged-frame test that run before a paint is
// asked for, where answers from the worker are applied), `hidden` (the update of a hidden
// window) or `event` (one event delivered from the event loop that took 2 ms or more, DETAIL
// being its Qt type number: accessibility requests from a screen reader arrive this way).
// Nothing is written, and nothing costs more than a branch, when the variable is unset.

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
    // One line for a step that is not a paint; `detail` below 0 writes none.
    void step(char const* kind, Clock::time_point start, Clock::time_point end, long long cpu_start,
              int detail = -1);

private:
    int m_fd = -1;
};

} // namespace dbc::ui::qt
