#pragma once

// The UI thread's end of the database worker: the "db-worker" thread owns the one live
// connection and serves requests strictly one at a time, in the order sent.

#include "worker/cancel.hpp"
#include "worker/channel.hpp"
#include "worker/messages.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dbc {

// The error when the worker thread cannot be started; the program stops with it.
inline constexpr char const* spawn_worker_failed_message = "spawn db worker thread";

// When the worker lists the catalog of its live connection.
enum class CatalogListing : std::uint8_t {
    // Right after connecting, and again after each statement without result columns: what the
    // application shows.
    AfterConnectAndChanges,
    // Never: Connected carries an empty catalog and QueryFinished none. For a caller that only
    // runs statements, such as db-client-query -c.
    Never,
};

// Movable, not copyable. Everything but set_answer_callback runs on the UI thread.
class WorkerHandle {
public:
    static std::expected<WorkerHandle, std::string> start();
    static std::expected<WorkerHandle, std::string> start(CatalogListing listing);

    WorkerHandle(WorkerHandle&&) noexcept;
    WorkerHandle& operator=(WorkerHandle&&) noexcept;
    // Sends Shutdown and waits for the thread: for the query it executes, if any, to return
    // and for its connection to close. After stop(), nothing more.
    ~WorkerHandle();

    // Lets go of the server at once, as closing the window does: requests still queued are never
    // served, the query executing now is cancelled (again and again, as a cancellation that
    // comes before the statement started can be lost), and the worker closes its connection.
    // Waits at most `bound` for that; a worker still busy then (a server that ignores the
    // cancellation, a connect that hangs) is left to end on its own, detached. Answers whether
    // the worker ended within the bound. The handle serves nothing afterwards.
    bool stop(std::chrono::milliseconds bound);

    // Counts the request as outstanding and queues it. When the worker is gone the request is
    // discarded and the count restored, silently.
    void send(WorkerRequest request);
    // Queues a request that is never answered (a CountFirstRequest); not counted.
    void send_hint(WorkerRequest request);
    // The answers and listing steps waiting now, without blocking.
    std::vector<WorkerResponse> drain();
    // Blocks until every outstanding request is answered and every catalog listing it started
    // is complete (its details and counts arrived), or the worker is gone. A listing waits
    // behind an open result (QueryFinished::stream_open) until another request closes it, so
    // while one is open only the requests are waited for.
    std::vector<WorkerResponse> settle();

    // Requests sent and not yet answered.
    std::uint64_t outstanding() const { return m_outstanding; }
    // Catalog listings started and not yet complete.
    std::uint64_t listings_open() const { return m_listings; }
    CancelSlot& cancel_slot() const { return *m_cancel_slot; }

    // Called on the worker thread after each answer is queued (so it must be thread-safe), e.g.
    // to wake the UI's frame loop. Any thread; an empty function removes it.
    void set_answer_callback(std::function<void()> callback);

    struct AnswerNotifier;
    struct Ending;

private:
    WorkerHandle(channel::Sender<WorkerRequest> requests,
                 channel::Receiver<WorkerResponse> responses,
                 std::shared_ptr<CancelSlot> cancel_slot, std::shared_ptr<AnswerNotifier> notifier,
                 std::shared_ptr<Ending> ending, std::thread thread);
    void decrement();
    void account(WorkerResponse const& response);
    void shut_down();

    std::optional<channel::Sender<WorkerRequest>> m_requests;
    std::optional<channel::Receiver<WorkerResponse>> m_responses;
    std::shared_ptr<CancelSlot> m_cancel_slot;
    std::shared_ptr<AnswerNotifier> m_notifier;
    // Tells, with a timeout, when the thread has left run_worker.
    std::shared_ptr<Ending> m_ending;
    std::thread m_thread;
    std::uint64_t m_outstanding = 0;
    std::uint64_t m_listings = 0;
    // The last answer left a result open on the worker.
    bool m_stream_open = false;
};

} // namespace dbc
