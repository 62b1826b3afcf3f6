#pragma once

// An unbounded first-in-first-out channel between two threads. Either end closes it by being
// dropped: a closed receiver refuses further items and discards those still queued; a closed
// sender lets the receiver take what is queued and then reports the channel as closed.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace dbc::channel {

template <typename T> struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    bool sender_open = true;
    bool receiver_open = true;
};

template <typename T> class Sender {
public:
    explicit Sender(std::shared_ptr<State<T>> state) : m_state(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Sender() { close(); }

    // False when the receiver is gone; the item is then dropped.
    bool send(T item) {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_open)
                return false;
            m_state->items.push_back(std::move(item));
        }
        m_state->ready.notify_one();
        return true;
    }

private:
    void close() {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->sender_open = false;
        }
        m_state->ready.notify_all();
        m_state.reset();
    }

    std::shared_ptr<State<T>> m_state;
};

enum class Received { Item, Empty, Closed };

template <typename T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<State<T>> state) : m_state(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Waits for the next item; nothing once the channel is closed and empty.
    std::optional<T> receive() {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->items.empty() || !m_state->sender_open; });
        return pop_locked(lock);
    }

    // Does not wait: Item with the item in `out`, Empty while the sender may still send, or
    // Closed once the sender is gone and nothing is left.
    Received try_receive(std::optional<T>& out) {
        std::unique_lock lock(m_state->mutex);
        out = pop_locked(lock);
        if (out)
            return Received::Item;
        return m_state->sender_open ? Received::Empty : Received::Closed;
    }

private:
    std::optional<T> pop_locked(std::unique_lock<std::mutex> const&) {
        if (m_state->items.empty())
            return std::nullopt;
        std::optional<T> item(std::move(m_state->items.front()));
        m_state->items.pop_front();
        return item;
    }

    void close() {
        if (!m_state)
            return;
        std::deque<T> discarded;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_open = false;
            discarded.swap(m_state->items);
        }
        m_state.reset();
        // `discarded` is destroyed outside the lock.
    }

    std::shared_ptr<State<T>> m_state;
};

template <typename T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace dbc::channel
