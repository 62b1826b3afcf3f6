/*
 * Writes the frame-trace lines described with the class. The constructor opens the file named by
 * DBC_FRAME_TRACE once, and frame() and step() each format one line into a stack buffer and append
 * it with a single write. A failed write closes the descriptor and sets it to -1. That turns every
 * later call into the early return and makes enabled() false, so a broken trace stops quietly
 * rather than failing again on each frame.
 */
#include "platform/qt/frame_trace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace dbc::ui::qt {

namespace {

long long nanoseconds(FrameTrace::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

FrameTrace::FrameTrace() {
    char const* path = std::getenv("DBC_FRAME_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and the 0600 mode applies
    // only when the file is created here.
    m_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        std::fprintf(stderr, "could not open the frame trace %s\n", path);
}

FrameTrace::~FrameTrace() {
    if (m_fd >= 0)
        ::close(m_fd);
}

long long FrameTrace::thread_cpu_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are combined into one count: 2 s and 500 ns give 2000000500.
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void FrameTrace::frame(Clock::time_point start, Clock::time_point end, long long cpu_start,
                       int width, int height, bool settled) {
    if (m_fd < 0)
        return;
    char line[160];
    int const n = std::snprintf(line, sizeof line, "frame %lld %lld %d %d %d %lld\n",
                                nanoseconds(start), nanoseconds(end), width, height,
                                settled ? 1 : 0, thread_cpu_ns() - cpu_start);
    // One write per line: readers never see half a line from O_APPEND writes.
    if (n > 0 && ::write(m_fd, line, std::size_t(n)) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void FrameTrace::step(char const* kind, Clock::time_point start, Clock::time_point end,
                      long long cpu_start, int detail) {
    if (m_fd < 0)
        return;
    char line[160];
    int const n =
        detail < 0
            ? std::snprintf(line, sizeof line, "%s %lld %lld %lld\n", kind, nanoseconds(start),
                            nanoseconds(end), thread_cpu_ns() - cpu_start)
            : std::snprintf(line, sizeof line, "%s %lld %lld %lld %d\n", kind, nanoseconds(start),
                            nanoseconds(end), thread_cpu_ns() - cpu_start, detail);
    if (n > 0 && ::write(m_fd, line, std::size_t(n)) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace dbc::ui::qt
