/*
 * Runs a background thread that sleeps until an armed deadline, then calls the interrupt callback
 * and repeats it every few milliseconds until disarmed. The thread waits on the condition variable
 * while idle or before the deadline, and m_fired records whether any interrupt went out.
 */
#include "engines/sqlite/count_timer.hpp"

#include <pthread.h>

namespace dbc::sqlite {

namespace {

constexpr auto k_repeat = std::chrono::milliseconds(5);

} // namespace

CountTimer::CountTimer(std::function<void()> interrupt) : m_interrupt(std::move(interrupt)) {
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "db-sqlite-count");
        run();
    });
}

CountTimer::~CountTimer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CountTimer::arm(Clock::time_point deadline) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // The thread sleeps until the previous deadline; an earlier one must wake it.
        wake = m_idle || deadline < m_deadline;
        m_armed = true;
        m_fired = false;
        m_deadline = deadline;
    }
    if (wake)
        m_wake.notify_one();
}

bool CountTimer::disarm() {
    std::lock_guard lock(m_mutex);
    m_armed = false;
    return m_fired;
}

void CountTimer::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_armed) {
            m_idle = true;
            m_wake.wait(lock);
            m_idle = false;
            continue;
        }
        if (Clock::now() < m_deadline) {
            m_wake.wait_until(lock, m_deadline);
            continue;
        }
        m_fired = true;
        m_interrupt();
        // Repeats because an interrupt landing before the statement starts is forgotten; a timeout
        // lets the loop check for disarm or stop.
        m_wake.wait_for(lock, k_repeat);
    }
}

} // namespace dbc::sqlite
