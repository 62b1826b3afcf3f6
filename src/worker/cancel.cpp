#include "worker/cancel.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace dbc {

namespace {

// The name must fit the kernel's 15 characters.
template <typename Send> void spawn_detached(char const* name, Send send) {
    try {
        std::thread([name, send = std::move(send)] {
            pthread_setname_np(pthread_self(), name);
            send();
        }).detach();
    } catch (std::system_error const&) {
        // A cancellation that cannot be sent is like one the server ignores: the query runs to
        // its end and its result is discarded.
    }
}

struct Issuer {
    void operator()(sqlite::InterruptHandle const& handle) const { handle.interrupt(); }
    // While an earlier cancellation of the same query still waits for the server, another one
    // would only wait behind it: no thread is started for it.
    void operator()(postgres::CancelToken const& token) const {
        if (!token.in_flight())
            spawn_detached("db-pg-cancel", [token] { token.send(); });
    }
    void operator()(mysql::KillTarget const& target) const {
        if (!target.in_flight())
            spawn_detached("db-mysql-cancel", [target] { target.kill_query(); });
    }
};

} // namespace

void issue(CancelHandle const& handle) {
    std::visit(Issuer{}, handle.means());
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
