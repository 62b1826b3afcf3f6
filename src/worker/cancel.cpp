#include "worker/cancel.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <system_error>
#include <thread>

namespace dbc {

namespace {

// The cancellation threads, kept until they ended, so that a closing process can join them: a
// thread that merely returned from its work still runs its libraries' thread-exit cleanup.
struct Running {
    struct Thread {
        std::thread thread;
        bool done = false;
    };
    std::mutex mutex;
    std::condition_variable ended;
    std::list<Thread> threads;

    // Under the lock: joins the threads that finished their work (which takes no time).
    void reap() {
        std::erase_if(threads, [](Thread& t) {
            if (!t.done)
                return false;
            t.thread.join();
            return true;
        });
    }
};

Running& running() {
    // Never destroyed: a thread that outlives the wait still finds it at exit.
    static auto* const state = new Running;
    return *state;
}

// The name must fit the kernel's 15 characters.
template <typename Send> void spawn(char const* name, Send send) {
    Running& state = running();
    std::lock_guard lock(state.mutex);
    state.reap();
    auto& entry = state.threads.emplace_back();
    try {
        entry.thread = std::thread([name, send = std::move(send), &state, &entry] {
            pthread_setname_np(pthread_self(), name);
            send();
            {
                std::lock_guard done_lock(state.mutex);
                entry.done = true;
            }
            state.ended.notify_all();
        });
    } catch (std::system_error const&) {
        // A cancellation that cannot be sent is like one the server ignores: the query runs to
        // its end and its result is discarded.
        state.threads.pop_back();
    }
}

struct Issuer {
    void operator()(sqlite::InterruptHandle const& handle) const { handle.interrupt(); }
    // While an earlier cancellation of the same query still waits for the server, another one
    // would only wait behind it: no thread is started for it.
    void operator()(postgres::CancelToken const& token) const {
        if (!token.in_flight())
            spawn("db-pg-cancel", [token] { token.send(); });
    }
    void operator()(mysql::KillTarget const& target) const {
        if (!target.in_flight())
            spawn("db-mysql-cancel", [target] { target.kill_query(); });
    }
};

} // namespace

void issue(CancelHandle const& handle) {
    std::visit(Issuer{}, handle.means());
}

bool wait_for_cancellations(std::chrono::steady_clock::time_point deadline) {
    Running& state = running();
    std::unique_lock lock(state.mutex);
    bool const all = state.ended.wait_until(lock, deadline, [&] {
        return std::ranges::all_of(state.threads, [](auto const& t) { return t.done; });
    });
    state.reap();
    return all;
}

bool CancelSlot::store(CancelEntry entry) {
    std::optional<CancelEntry> previous;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        previous.swap(m_entry);
        m_entry.emplace(std::move(entry));
    }
    return true;
}

void CancelSlot::withdraw(QueryKey const& key) {
    std::optional<CancelEntry> previous;
    {
        std::lock_guard lock(m_mutex);
        if (m_entry && m_entry->key == key)
            previous.swap(m_entry);
    }
}

std::optional<CancelHandle> CancelSlot::copy_handle_for(QueryKey const& key) const {
    std::lock_guard lock(m_mutex);
    if (!m_entry || !(m_entry->key == key))
        return std::nullopt;
    return m_entry->handle;
}

std::optional<QueryKey> CancelSlot::current() const {
    std::lock_guard lock(m_mutex);
    if (!m_entry)
        return std::nullopt;
    return m_entry->key;
}

std::optional<CancelHandle> CancelSlot::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (!m_entry)
        return std::nullopt;
    return m_entry->handle;
}

bool CancelSlot::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

} // namespace dbc
