#pragma once

// Cancelling the query the worker executes, from another thread: the worker publishes a handle
// for its live connection in the shared slot while a query executes; the UI thread copies it
// and issues the cancellation without going through the worker.

#include "engines/connection.hpp"
#include "worker/query_key.hpp"

#include <chrono>
#include <mutex>
#include <optional>

namespace dbc {

// One engine's means of cancelling; cheap to copy and usable from any thread.
class CancelHandle {
public:
    explicit CancelHandle(CancelMeans means) : m_means(std::move(means)) {}

    CancelMeans const& means() const { return m_means; }

private:
    CancelMeans m_means;
};

// SQLite: interrupts on the calling thread. PostgreSQL and MySQL: starts a thread
// ("db-pg-cancel", "db-mysql-cancel") that sends the cancellation; its outcome, and a failure
// to start it, are ignored. While the handle's previous cancellation still waits for the server,
// nothing more is sent.
void issue(CancelHandle const& handle);

// Waits until every cancellation thread started by issue() has ended (and joins it), or the
// deadline passed; true when none is left. A process must not exit under one: MySQL's opens a connection of its
// own (TLS included), and the library's exit handlers would tear down what that thread uses.
bool wait_for_cancellations(std::chrono::steady_clock::time_point deadline);

struct CancelEntry {
    CancelHandle handle;
    QueryKey key;
};

// The only mutable state the UI thread and the worker share. The mutex is held only to store,
// compare, copy or clear the entry, never while SQL runs or a cancellation is sent.
class CancelSlot {
public:
    // Worker: before executing; replaces whatever the slot held. False, storing nothing, once
    // stop() was called: the query must then not start.
    bool store(CancelEntry entry);
    // Worker: after executing; empties the slot only when it still holds this query's entry.
    void withdraw(QueryKey const& key);
    // UI thread: a copy of the handle when the slot holds the entry of exactly this query.
    std::optional<CancelHandle> copy_handle_for(QueryKey const& key) const;
    // The query whose entry the slot holds, if any.
    std::optional<QueryKey> current() const;

    // UI thread, when the worker is to stop: from now on store() refuses every query. Answers a
    // copy of the handle of the query executing now, if any. Under one lock, so a query either
    // started before (and its handle is answered) or never starts.
    std::optional<CancelHandle> stop();
    bool stopped() const;

private:
    mutable std::mutex m_mutex;
    std::optional<CancelEntry> m_entry;
    bool m_stopped = false;
};

} // namespace dbc
