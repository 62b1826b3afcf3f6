#pragma once

// Typed invocations: the platform hands an action (type name, payload, phase) to the
// application's handlers, which answer handled, not handled, pending or failed. A queue
// of control invocations lets other threads (an automation endpoint) hand invocations
// to the UI thread, which drains it.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace actions {

// Invoke: the platform invokes the action now (a click, the palette). Control: the
// invocation was queued and is delivered while the control queue is drained.
enum class InvocationPhase : std::uint8_t { Invoke = 0, Control = 1 };

struct Invocation {
    std::string type_name;
    std::string payload;
    InvocationPhase phase = InvocationPhase::Invoke;

    friend bool operator==(Invocation const&, Invocation const&) = default;
};

struct InvocationAnswer {
    enum class Kind : std::uint8_t { Handled, NotHandled, Pending, Failed };

    Kind kind = Kind::NotHandled;
    std::string message; // set for Failed

    static InvocationAnswer handled() { return {Kind::Handled, {}}; }
    static InvocationAnswer not_handled() { return {Kind::NotHandled, {}}; }
    static InvocationAnswer pending() { return {Kind::Pending, {}}; }
    static InvocationAnswer failed(std::string message) {
        return {Kind::Failed, std::move(message)};
    }

    friend bool operator==(InvocationAnswer const&, InvocationAnswer const&) = default;
};

using InvocationHandler = std::function<InvocationAnswer(Invocation const&)>;

// Handlers are asked in the order they were added until one answers something other
// than not handled. Handlers run on the thread that calls invoke() (the UI thread).
class InvocationRouter {
public:
    void add_handler(InvocationHandler handler);
    InvocationAnswer invoke(Invocation const& invocation) const;

    // Control queue. enqueue() may be called from any thread.
    void enqueue(Invocation invocation);
    std::size_t queued() const;
    // Delivers every queued invocation, in arrival order and with phase Control, and
    // returns each with its answer. UI thread only.
    std::vector<std::pair<Invocation, InvocationAnswer>> drain_control_queue();

private:
    std::vector<InvocationHandler> m_handlers;
    mutable std::mutex m_queue_mutex;
    std::deque<Invocation> m_queue; // guarded by m_queue_mutex
};

} // namespace actions
