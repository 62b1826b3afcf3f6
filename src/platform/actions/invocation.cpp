/*
 * Routes invocations through handlers in the order they were added, and keeps a mutex-guarded
 * queue that other threads fill and the UI thread drains.
 */
#include "platform/actions/invocation.hpp"

namespace actions {

void InvocationRouter::add_handler(InvocationHandler handler) {
    // An empty handler is dropped, so invoke() never calls an empty function.
    if (handler)
        m_handlers.push_back(std::move(handler));
}

InvocationAnswer InvocationRouter::invoke(Invocation const& invocation) const {
    for (auto const& handler : m_handlers) {
        auto answer = handler(invocation);
        if (answer.kind != InvocationAnswer::Kind::NotHandled)
            return answer;
    }
    return InvocationAnswer::not_handled();
}

void InvocationRouter::enqueue(Invocation invocation) {
    std::lock_guard lock(m_queue_mutex);
    m_queue.push_back(std::move(invocation));
}

std::size_t InvocationRouter::queued() const {
    std::lock_guard lock(m_queue_mutex);
    return m_queue.size();
}

std::vector<std::pair<Invocation, InvocationAnswer>> InvocationRouter::drain_control_queue() {
    std::deque<Invocation> taken;
    {
        std::lock_guard lock(m_queue_mutex);
        taken.swap(m_queue);
    }
    std::vector<std::pair<Invocation, InvocationAnswer>> answers;
    answers.reserve(taken.size());
    for (auto& invocation : taken) {
        invocation.phase = InvocationPhase::Control;
        auto answer = invoke(invocation);
        answers.emplace_back(std::move(invocation), std::move(answer));
    }
    return answers;
}

} // namespace actions
