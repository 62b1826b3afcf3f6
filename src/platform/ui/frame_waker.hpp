#pragma once

// Asks the toolkit for another frame from any thread (a worker answered, a dialog closed).
// Copies share one target; after disconnect() every copy does nothing.

#include <functional>
#include <memory>

namespace dbc::ui {

class FrameWaker {
public:
    FrameWaker() = default;
    explicit FrameWaker(std::function<void()> wake);

    // Any thread. Cheap; many wakes before the next frame cost one frame.
    void wake() const;
    // Any thread; waits for a wake in progress to finish. Every copy follows the new target
    // (a waker handed out before the window existed starts reaching it).
    void retarget(std::function<void()> wake);
    // Any thread; waits for a wake in progress to finish.
    void disconnect();
    bool connected() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The running window's waker (a disconnected one before launch and after the window closed).
FrameWaker global_frame_waker();
void set_global_frame_waker(FrameWaker waker);

} // namespace dbc::ui
