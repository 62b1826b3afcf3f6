/*
 * Runs the database worker on its own thread and gives the UI thread its end: a request sender, a
 * response receiver, and a cancel slot, answer notifier and Ending flag shared with the thread.
 * Every response read passes through account(), which counts unanswered requests and catalog
 * listings still open, so settle() can block until both reach zero. Shutdown takes one of two
 * paths: the destructor queues a ShutdownRequest and joins, while stop() cancels the executing
 * query repeatedly and detaches a worker that has not ended by the deadline.
 */
#include "worker/worker_handle.hpp"

#include "worker/worker_loop.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace dbc {

// Every response except CatalogDetails and RowCounts (the listing steps) counts as the answer to
// one request.
bool answers_request(WorkerResponse const& response) {
    return !std::holds_alternative<CatalogDetails>(response) &&
           !std::holds_alternative<RowCounts>(response);
}

// A listing is counted as started when an answer says catalog_follows.
bool starts_listing(WorkerResponse const& response) {
    if (auto const* connected = std::get_if<Connected>(&response))
        return connected->catalog_follows;
    if (auto const* finished = std::get_if<QueryFinished>(&response))
        return finished->catalog_follows;
    if (auto const* imported = std::get_if<CsvImported>(&response))
        return imported->catalog_follows;
    return false;
}

// Only the RowCounts marked last closes a listing.
bool ends_listing(WorkerResponse const& response) {
    auto const* counts = std::get_if<RowCounts>(&response);
    return counts && counts->last;
}

// Set by the worker thread as its last step; waited for with a timeout by stop().
struct WorkerHandle::Ending {
    // Notified outside the lock; wait_for checks the flag, so a mark that comes before the wait is
    // not missed.
    void mark() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }
    // True once ended, false when the timeout passes first.
    bool wait_for(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return ended; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};

namespace {

// How often stop() sends the cancellation again while it waits.
constexpr std::chrono::milliseconds k_cancel_again{50};

} // namespace

std::expected<WorkerHandle, std::string> WorkerHandle::start() {
    return start(CatalogListing::AfterConnectAndChanges);
}

std::expected<WorkerHandle, std::string> WorkerHandle::start(CatalogListing listing) {
    auto [request_sender, request_receiver] = channel::make_channel<WorkerRequest>();
    auto [response_sender, response_receiver] = channel::make_channel<WorkerResponse>();
    auto cancel_slot = std::make_shared<CancelSlot>();
    auto notifier = std::make_shared<AnswerNotifier>();
    auto ending = std::make_shared<Ending>();
    std::thread thread;
    try {
        // The slot, notifier and Ending are shared pointers, so they stay alive for a thread that
        // stop() detaches.
        thread = std::thread([requests = std::move(request_receiver),
                              responses = std::move(response_sender), cancel_slot, notifier, ending,
                              listing]() mutable {
            pthread_setname_np(pthread_self(), "db-worker");
            run_worker(std::move(requests), std::move(responses), std::move(cancel_slot),
                       std::move(notifier), listing);
            // Marked after run_worker has returned, so its locals (the connection and both channel
            // ends) are already destroyed.
            ending->mark();
        });
    } catch (std::system_error const&) {
        return std::unexpected(std::string(spawn_worker_failed_message));
    }
    return WorkerHandle(std::move(request_sender), std::move(response_receiver),
                        std::move(cancel_slot), std::move(notifier), std::move(ending),
                        std::move(thread));
}

WorkerHandle::WorkerHandle(channel::Sender<WorkerRequest> requests,
                           channel::Receiver<WorkerResponse> responses,
                           std::shared_ptr<CancelSlot> cancel_slot,
                           std::shared_ptr<AnswerNotifier> notifier, std::shared_ptr<Ending> ending,
                           std::thread thread)
    : m_requests(std::move(requests)), m_responses(std::move(responses)),
      m_cancel_slot(std::move(cancel_slot)), m_notifier(std::move(notifier)),
      m_ending(std::move(ending)), m_thread(std::move(thread)) {}

// A moved-from optional stays engaged, so both are reset: the source's destructor then sends no
// Shutdown and joins nothing.
WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : m_requests(std::move(other.m_requests)), m_responses(std::move(other.m_responses)),
      m_cancel_slot(std::move(other.m_cancel_slot)), m_notifier(std::move(other.m_notifier)),
      m_ending(std::move(other.m_ending)), m_thread(std::move(other.m_thread)),
      m_outstanding(std::exchange(other.m_outstanding, 0)),
      m_listings(std::exchange(other.m_listings, 0)),
      m_stream_open(std::exchange(other.m_stream_open, false)) {
    other.m_requests.reset();
    other.m_responses.reset();
}

WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
    if (this != &other) {
        // Ends this handle's own worker (Shutdown, then join) before taking over the other one.
        shut_down();
        m_requests = std::move(other.m_requests);
        m_responses = std::move(other.m_responses);
        m_cancel_slot = std::move(other.m_cancel_slot);
        m_notifier = std::move(other.m_notifier);
        m_ending = std::move(other.m_ending);
        m_thread = std::move(other.m_thread);
        m_outstanding = std::exchange(other.m_outstanding, 0);
        m_listings = std::exchange(other.m_listings, 0);
        m_stream_open = std::exchange(other.m_stream_open, false);
        other.m_requests.reset();
        other.m_responses.reset();
    }
    return *this;
}

WorkerHandle::~WorkerHandle() {
    shut_down();
}

void WorkerHandle::shut_down() {
    // The Shutdown is queued behind earlier requests, which are served first; join then waits
    // until the worker reaches it.
    if (m_requests) {
        // Refused when the worker already left; either way it serves nothing more.
        m_requests->send(ShutdownRequest{});
    }
    if (m_thread.joinable())
        m_thread.join();
    // Resetting makes a second call do nothing: it sends nothing, and an already joined thread is
    // not joinable.
    m_requests.reset();
    m_responses.reset();
}

bool WorkerHandle::stop(std::chrono::milliseconds bound) {
    // A moved-from or already shut-down handle has nothing to wait for.
    if (!m_thread.joinable()) {
        shut_down();
        return true;
    }
    auto const deadline = std::chrono::steady_clock::now() + bound;
    // Stopping the slot refuses later stores and hands back the cancel handle of the query
    // executing now, if any.
    std::optional<CancelHandle> executing = m_cancel_slot->stop();
    // Closing the request channel wakes a worker that waits for work; one that serves a request
    // finds the slot stopped before the next.
    m_requests.reset();
    bool ended = false;
    // Example: with bound 200 ms and a query running, cancellations go out at about 0, 50, 100,
    // 150 and 200 ms, unless the worker ends sooner.
    while (!ended) {
        if (executing)
            issue(*executing);
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        ended = m_ending->wait_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, k_cancel_again));
    }
    if (ended) {
        m_thread.join();
        // A cancellation still closing its own connection would be torn down by the exit.
        wait_for_cancellations(deadline);
    } else
        m_thread.detach(); // It owns everything it still uses (channels, slot, connection).
    // With both counters at zero, a settle() after stop returns at once.
    m_responses.reset();
    m_outstanding = 0;
    m_listings = 0;
    return ended;
}

void WorkerHandle::send(WorkerRequest request) {
    // Counted before sending and taken back on refusal, so the count covers only requests that
    // were actually queued.
    m_outstanding += 1;
    if (!m_requests || !m_requests->send(std::move(request)))
        decrement();
}

void WorkerHandle::send_hint(WorkerRequest request) {
    if (m_requests)
        m_requests->send(std::move(request));
}

void WorkerHandle::decrement() {
    // Never goes below zero, even for answers this handle did not count.
    if (m_outstanding > 0)
        m_outstanding -= 1;
}

// m_stream_open follows the latest answer: QueryFinished::stream_open, MoreRows::open, and false
// for any other answer.
void WorkerHandle::account(WorkerResponse const& response) {
    if (answers_request(response)) {
        decrement();
        if (auto const* finished = std::get_if<QueryFinished>(&response))
            m_stream_open = finished->stream_open;
        else if (auto const* more = std::get_if<MoreRows>(&response))
            m_stream_open = more->open;
        else
            m_stream_open = false;
    }
    if (starts_listing(response))
        m_listings += 1;
    if (ends_listing(response) && m_listings > 0)
        m_listings -= 1;
}

std::vector<WorkerResponse> WorkerHandle::drain() {
    std::vector<WorkerResponse> responses;
    if (!m_responses)
        return responses;
    std::optional<WorkerResponse> response;
    // Each response is accounted before it is returned, so outstanding() and listings_open() match
    // what the caller has seen.
    while (m_responses->try_receive(response) == channel::Received::Item) {
        account(*response);
        responses.push_back(std::move(*response));
    }
    return responses;
}

std::vector<WorkerResponse> WorkerHandle::settle() {
    std::vector<WorkerResponse> responses;
    // Example: one query answered by QueryFinished with catalog_follows gives outstanding 0 and
    // listings 1, so the loop waits for the last RowCounts. With stream_open set it stops once the
    // requests are answered, since the worker stays paused.
    while (m_outstanding > 0 || (m_listings > 0 && !m_stream_open)) {
        auto response = m_responses ? m_responses->receive() : std::nullopt;
        // No response means the worker is gone; nothing more can arrive, so both counters are
        // cleared.
        if (!response) {
            m_outstanding = 0;
            m_listings = 0;
            break;
        }
        account(*response);
        responses.push_back(std::move(*response));
    }
    return responses;
}

void WorkerHandle::set_answer_callback(std::function<void()> callback) {
    // Does nothing on a moved-from handle, whose notifier is null.
    if (m_notifier)
        m_notifier->set(std::move(callback));
}

} // namespace dbc
