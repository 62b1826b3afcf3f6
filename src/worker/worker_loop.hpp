#pragma once

// The worker thread's side: the serving loop. Internal to the worker library.

#include "worker/cancel.hpp"
#include "worker/channel.hpp"
#include "worker/messages.hpp"
#include "worker/worker_handle.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace dbc {

// Holds the optional "answer arrived" callback. The callback is copied out under the mutex and
// called without it.
struct WorkerHandle::AnswerNotifier {
    void set(std::function<void()> callback);
    void notify() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<std::function<void()> const> m_callback;
};

// Serves requests until Shutdown, until the cancel slot is stopped, until the request channel
// closes, or until an answer cannot be delivered; then closes the live connection. Worker thread
// only.
void run_worker(channel::Receiver<WorkerRequest> requests,
                channel::Sender<WorkerResponse> responses, std::shared_ptr<CancelSlot> cancel_slot,
                std::shared_ptr<WorkerHandle::AnswerNotifier const> notifier,
                CatalogListing listing);

} // namespace dbc
