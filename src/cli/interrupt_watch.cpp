/*
 * Turns SIGINT into a counter that a waiting thread polls, and a semaphore that wakes it early.
 * All of this state is in file-level statics, so only one InterruptWatch may live at once. Its
 * constructor resets the counts and installs the handler, and its destructor puts back the
 * previous handler. SigintBlocked saves the thread's old mask in a static and restores it when
 * destroyed.
 */
#include "cli/interrupt_watch.hpp"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace dbc::cli {

namespace {

sem_t s_wakeup;
std::atomic<int> s_interrupts{0};
std::atomic<int> s_taken{0};
struct sigaction s_previous {};
sigset_t s_previous_mask;

// Only async-signal-safe calls here.
void on_sigint(int) {
    // The second Control+C ends the process with _exit, which may be called from a signal handler
    // and skips atexit handlers and stream flushing.
    int const count = s_interrupts.fetch_add(1) + 1;
    if (count >= 2)
        _exit(interrupted_exit_status);
    sem_post(&s_wakeup);
}

} // namespace

InterruptWatch::InterruptWatch() {
    sem_init(&s_wakeup, 0, 0);
    s_interrupts = 0;
    s_taken = 0;
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &s_previous);
}

InterruptWatch::~InterruptWatch() {
    sigaction(SIGINT, &s_previous, nullptr);
    sem_destroy(&s_wakeup);
}

void InterruptWatch::wake() {
    sem_post(&s_wakeup);
}

void InterruptWatch::wait_for(std::chrono::milliseconds timeout) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // Adds the timeout to the nanoseconds and carries whole seconds. For example, 1500 ms from
    // tv_nsec 800,000,000 adds two seconds and leaves tv_nsec at 300,000,000.
    auto const nanos = deadline.tv_nsec + std::chrono::nanoseconds(timeout).count();
    deadline.tv_sec += static_cast<time_t>(nanos / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
    // A wait broken by a signal resumes against the same absolute deadline. A post or the timeout
    // ends it.
    while (sem_timedwait(&s_wakeup, &deadline) == -1 && errno == EINTR) {
    }
}

bool InterruptWatch::take_interrupt() {
    int const seen = s_interrupts.load();
    if (s_taken.load() >= seen)
        return false;
    s_taken = seen;
    return true;
}

SigintBlocked::SigintBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &s_previous_mask);
}

SigintBlocked::~SigintBlocked() {
    pthread_sigmask(SIG_SETMASK, &s_previous_mask, nullptr);
}

} // namespace dbc::cli
