/*
 * Copies of a FrameWaker share one State, one callback behind one mutex, so retarget and
 * disconnect reach every copy. wake runs the callback under that mutex, which is why the other
 * calls wait for a running wake. A default-built waker has no State, and every call on it does
 * nothing. The process-wide waker is kept by value under its own mutex.
 */
#include "platform/ui/frame_waker.hpp"

#include <mutex>

namespace dbc::ui {

struct FrameWaker::State {
    std::mutex mutex;
    std::function<void()> wake;
};

FrameWaker::FrameWaker(std::function<void()> wake) : m_state(std::make_shared<State>()) {
    m_state->wake = std::move(wake);
}

void FrameWaker::wake() const {
    if (!m_state) {
        return;
    }
    // The lock is held during the call; std::mutex is not recursive, so a callback that retargets
    // or disconnects this waker deadlocks.
    std::lock_guard lock(m_state->mutex);
    if (m_state->wake) {
        m_state->wake();
    }
}

void FrameWaker::retarget(std::function<void()> wake) {
    if (!m_state) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->wake = std::move(wake);
}

void FrameWaker::disconnect() {
    if (!m_state) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->wake = nullptr;
}

bool FrameWaker::connected() const {
    if (!m_state) {
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    return static_cast<bool>(m_state->wake);
}

namespace {
std::mutex g_mutex;
FrameWaker g_waker;
} // namespace

FrameWaker global_frame_waker() {
    std::lock_guard lock(g_mutex);
    return g_waker;
}

void set_global_frame_waker(FrameWaker waker) {
    std::lock_guard lock(g_mutex);
    g_waker = std::move(waker);
}

} // namespace dbc::ui
