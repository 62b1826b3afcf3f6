/*
 * Carries one file-dialog answer from a portal thread to the UI thread through a channel guarded
 * by a mutex. send() creates the channel, returns the receiver to the caller, and moves the
 * request, the current backend and a reply into a detached thread that calls the backend's pick.
 * The reply stores at most one answer, drops its share of the channel and wakes the frame loop.
 * Destroying a reply that never answered stores PickDisconnected. try_recv() returns pending until
 * an answer lands, then that answer once, then disconnected.
 */
#include "platform/ui/portal.hpp"

#include "platform/ui/frame_waker.hpp"

#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace dbc::ui {

namespace detail {
// Shared by one receiver and one reply. `taken` flips once the receiver has handed the answer out,
// so later polls report disconnection instead of repeating the answer.
struct PickChannel {
    std::mutex mutex;
    std::optional<PickPoll> answer;
    bool taken = false;
};
} // namespace detail

PickReceiver::PickReceiver(std::shared_ptr<detail::PickChannel> channel)
    : m_channel(std::move(channel)) {}

PickPoll PickReceiver::try_recv() {
    std::lock_guard lock(m_channel->mutex);
    if (m_channel->taken) {
        return PickDisconnected{};
    }
    if (!m_channel->answer) {
        return PickPending{};
    }
    // Setting `taken` before returning the copy is what makes the answer come out exactly once.
    m_channel->taken = true;
    return *m_channel->answer;
}

PickReply::PickReply(std::shared_ptr<detail::PickChannel> channel)
    : m_channel(std::move(channel)) {}

// A moved-from reply has a null channel and does nothing here. Only the reply that still owns the
// channel disconnects the receiver.
PickReply::~PickReply() {
    if (m_channel) {
        answer(PickDisconnected{});
    }
}

void PickReply::answer(PickPoll value) {
    if (!m_channel) {
        return; // answered already
    }
    {
        std::lock_guard lock(m_channel->mutex);
        // Only the first value written is kept.
        if (!m_channel->answer) {
            m_channel->answer = std::move(value);
        }
    }
    // After the reset, later answer calls and the destructor do nothing. The wake makes the UI
    // thread poll again.
    m_channel.reset();
    global_frame_waker().wake();
}

void PickReply::path(std::filesystem::path chosen) {
    answer(PickedPath{std::move(chosen)});
}
void PickReply::cancelled() {
    answer(PickCancelled{});
}
void PickReply::error(std::string message) {
    answer(PickError{std::move(message)});
}

PickRequest PickRequest::save(std::string title, std::string accept_label,
                              std::string suggested_name) {
    PickRequest r;
    r.m_kind = Kind::Save;
    r.m_title = std::move(title);
    r.m_accept_label = std::move(accept_label);
    r.m_suggested_name = std::move(suggested_name);
    return r;
}

PickRequest PickRequest::open(std::string title, std::string accept_label) {
    PickRequest r;
    r.m_kind = Kind::Open;
    r.m_title = std::move(title);
    r.m_accept_label = std::move(accept_label);
    return r;
}

PickRequest&& PickRequest::filter(FileFilter f) && {
    m_filters.push_back(std::move(f));
    return std::move(*this);
}

PickRequest&& PickRequest::thread_name(std::string name) && {
    m_thread = std::move(name);
    return std::move(*this);
}

namespace {

class NoDialog final : public PortalBackend {
public:
    void pick(PickRequest const&, PickReply reply) override {
        reply.error("no file dialog is available");
    }
};

// g_backend is read and replaced only under this lock.
std::mutex g_backend_mutex;
std::shared_ptr<PortalBackend> g_backend;

} // namespace

void set_portal_backend(std::shared_ptr<PortalBackend> backend) {
    std::lock_guard lock(g_backend_mutex);
    g_backend = std::move(backend);
}

std::shared_ptr<PortalBackend> portal_backend() {
    std::lock_guard lock(g_backend_mutex);
    // Installed on first use: with no backend set, NoDialog answers every pick with an error. It
    // stays until set_portal_backend replaces it.
    if (!g_backend) {
        g_backend = std::make_shared<NoDialog>();
    }
    return g_backend;
}

PickReceiver PickRequest::send() && {
    auto channel = std::make_shared<detail::PickChannel>();
    PickReceiver receiver(channel);
    // The backend is taken now, so replacing it later does not affect a request already sent.
    auto backend = portal_backend();
    // The portal thread is never joined: it ends as soon as the backend returns, and the
    // answer travels through the channel.
    std::thread([request = std::move(*this), backend = std::move(backend),
                 reply = PickReply(channel)]() mutable {
        // Linux limits thread names to 15 bytes.
        pthread_setname_np(pthread_self(), request.thread().substr(0, 15).c_str());
        try {
            backend->pick(request, std::move(reply));
        } catch (std::exception const& e) {
            // The reply was moved into the backend and is gone; its destructor disconnected
            // the receiver unless it answered.
            (void)e;
        }
    }).detach();
    return receiver;
}

} // namespace dbc::ui
