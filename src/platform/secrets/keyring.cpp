/*
 * Runs keyring jobs off the caller's thread. Each public call pushes a Request onto a
 * mutex-guarded queue, and one detached worker takes them in order. The worker serves each job
 * outside the lock, queues the answer and calls wake, so the UI fetches it with take_answers. The
 * Keyring and the worker share State through a shared_ptr, which keeps the store alive while a job
 * runs past the Keyring's destruction. Destruction drops queued reads, waits a bounded time for
 * queued writes to be taken, then sets stopping, after which the worker neither serves nor answers
 * again.
 */
#include "platform/secrets/keyring.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace dbc::secrets {

namespace {

// How long closing waits for queued stores and removals to start.
constexpr std::chrono::seconds k_write_grace{3};

struct Request {
    KeyringJob job = KeyringJob::Probe;
    std::string connection_id;
    std::string label;
    std::string password;
};

KeyringAnswer serve(SecretStore& store, Request& request) {
    // Password and error start empty. A successful Probe, Store or Clear therefore answers with
    // both unset, and so does a Lookup that finds nothing.
    KeyringAnswer answer{request.job, request.connection_id, std::nullopt, std::nullopt};
    switch (request.job) {
    case KeyringJob::Probe:
        if (auto r = store.available(); !r)
            answer.error = std::move(r.error());
        break;
    case KeyringJob::Store:
        if (auto r = store.store(request.connection_id, request.label, request.password); !r)
            answer.error = std::move(r.error());
        break;
    case KeyringJob::Lookup:
        if (auto r = store.lookup(request.connection_id); r)
            answer.password = std::move(*r);
        else
            answer.error = std::move(r.error());
        break;
    case KeyringJob::Clear:
        if (auto r = store.clear(request.connection_id); !r)
            answer.error = std::move(r.error());
        break;
    }
    return answer;
}

} // namespace

// Shared by the Keyring and its thread; whichever goes last frees it.
struct Keyring::State {
    std::unique_ptr<SecretStore> store;
    std::function<void()> wake;
    std::mutex mutex;
    std::condition_variable ready;
    // Notified whenever a request was taken off the queue.
    std::condition_variable done;
    std::deque<Request> requests;
    std::vector<KeyringAnswer> answers;
    // Counts jobs pushed and not yet answered, the running one included. Only the worker
    // decrements it, and only after queuing the answer.
    std::size_t outstanding = 0;
    bool stopping = false;

    void push(Request request) {
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(request));
            ++outstanding;
        }
        ready.notify_one();
    }

    // The shared_ptr is taken by value, so State lives on until this returns, even after the
    // Keyring is gone.
    static void run(std::shared_ptr<State> state) {
        pthread_setname_np(pthread_self(), "db-keyring");
        while (true) {
            Request request;
            {
                std::unique_lock lock(state->mutex);
                state->ready.wait(lock,
                                  [&] { return state->stopping || !state->requests.empty(); });
                // Stopping is tested before the queue, so once it is set nothing left in the queue
                // is served.
                if (state->stopping)
                    return;
                request = std::move(state->requests.front());
                state->requests.pop_front();
            }
            // Lets the destructor re-check whether the queue has emptied. A job being served no
            // longer counts as queued.
            state->done.notify_all();
            // Outside the lock: the store may wait on D-Bus, or on the user unlocking.
            KeyringAnswer answer = serve(*state->store, request);
            std::function<void()> wake;
            {
                std::lock_guard lock(state->mutex);
                // If stopping was set while the job ran, the answer is dropped, outstanding is
                // left unchanged, and the thread ends.
                if (state->stopping)
                    return;
                state->answers.push_back(std::move(answer));
                --state->outstanding;
                // Wake is copied under the lock and called after releasing it, so a wake that
                // calls take_answers cannot deadlock on this non-recursive mutex.
                wake = state->wake;
            }
            if (wake)
                wake();
        }
    }
};

Keyring::Keyring(std::unique_ptr<SecretStore> store, std::function<void()> wake)
    : m_state(std::make_shared<State>()) {
    m_state->store = std::move(store);
    m_state->wake = std::move(wake);
    std::thread(&State::run, m_state).detach();
}

Keyring::~Keyring() {
    {
        std::unique_lock lock(m_state->mutex);
        // A removal or a store the user asked for is still carried out, for a while: a closing
        // window must not leave a password behind that the user removed.
        std::erase_if(m_state->requests, [](Request const& r) {
            return r.job == KeyringJob::Probe || r.job == KeyringJob::Lookup;
        });
        // Returns once the worker has taken every queued write, or after three seconds. Writes
        // still queued at that point are cleared below.
        m_state->done.wait_for(lock, k_write_grace, [&] { return m_state->requests.empty(); });
        m_state->stopping = true;
        m_state->requests.clear();
    }
    // Wakes a worker that is idle on ready, so it sees stopping and returns.
    m_state->ready.notify_all();
}

void Keyring::probe() {
    m_state->push(Request{KeyringJob::Probe, {}, {}, {}});
}

void Keyring::store(std::string connection_id, std::string label, std::string password) {
    m_state->push(Request{KeyringJob::Store, std::move(connection_id), std::move(label),
                          std::move(password)});
}

void Keyring::lookup(std::string connection_id) {
    m_state->push(Request{KeyringJob::Lookup, std::move(connection_id), {}, {}});
}

void Keyring::clear(std::string connection_id) {
    m_state->push(Request{KeyringJob::Clear, std::move(connection_id), {}, {}});
}

std::vector<KeyringAnswer> Keyring::take_answers() {
    std::lock_guard lock(m_state->mutex);
    // Leaves an empty answer list behind. Answers come out in the order they were queued.
    return std::exchange(m_state->answers, {});
}

std::size_t Keyring::outstanding() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->outstanding;
}

} // namespace dbc::secrets
