#pragma once

// The deadline of a running row count. SQLite counts a table's rows inside one virtual-machine
// instruction, during which the progress handler is never called; only sqlite3_interrupt stops
// it. This timer's own thread interrupts the connection once the armed deadline passes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dbc::sqlite {

class CountTimer {
public:
    using Clock = std::chrono::steady_clock;

    // interrupt is called on the timer's thread, with the timer's lock held.
    explicit CountTimer(std::function<void()> interrupt);
    CountTimer(CountTimer const&) = delete;
    CountTimer& operator=(CountTimer const&) = delete;
    ~CountTimer();

    // From now until disarm(), the connection is interrupted once deadline has passed, and again
    // every few milliseconds while still armed: SQLite forgets an interrupt that arrives before
    // the statement started.
    void arm(Clock::time_point deadline);
    // Returns whether the timer interrupted the connection since arm(). After this returns, no
    // further interrupt comes from the timer.
    bool disarm();

private:
    void run();

    std::function<void()> m_interrupt;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_armed = false;
    bool m_fired = false;
    bool m_idle = false;
    bool m_stop = false;
    Clock::time_point m_deadline;
    std::thread m_thread;
};

} // namespace dbc::sqlite
