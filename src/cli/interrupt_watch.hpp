#pragma once

// Control+C while a statement runs: the first one is reported to the waiting thread, which
// cancels the statement; a second one ends the program at once.

#include <chrono>

namespace dbc::cli {

// The exit status after Control+C, as shells report a program ended by SIGINT.
inline constexpr int interrupted_exit_status = 130;

// Installs the SIGINT handler for its lifetime; one at a time.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(InterruptWatch const&) = delete;
    InterruptWatch& operator=(InterruptWatch const&) = delete;

    // Wakes a thread blocked in wait_for. Any thread.
    void wake();
    // Blocks until woken, interrupted, or the timeout passes.
    void wait_for(std::chrono::milliseconds timeout);
    // True once for each Control+C since the last call.
    bool take_interrupt();
};

// Blocks SIGINT on the calling thread while alive: threads started meanwhile (the database
// worker) inherit the blocked mask, so the signal reaches the thread that waits for answers.
class SigintBlocked {
public:
    SigintBlocked();
    ~SigintBlocked();
    SigintBlocked(SigintBlocked const&) = delete;
    SigintBlocked& operator=(SigintBlocked const&) = delete;
};

} // namespace dbc::cli
