/*
 * Gives tasks random ids and keeps the runner's set of live tasks. start asks the handler to begin
 * under a fresh id and records the id only when a tracked start answers pending; poll drops an id
 * once the handler's answer is final.
 */
#include "platform/actions/tasks.hpp"

#include <fmt/format.h>

#include <random>

namespace actions {

TaskId TaskId::random() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    TaskId id;
    // Each 64-bit draw fills eight bytes, lowest byte first, so the 16 bytes take two draws.
    for (std::size_t i = 0; i < id.bytes.size(); i += 8) {
        auto value = generator();
        for (std::size_t j = 0; j < 8; ++j)
            id.bytes[i + j] = static_cast<std::uint8_t>(value >> (8 * j));
    }
    return id;
}

std::string TaskId::to_hex() const {
    std::string out;
    out.reserve(32);
    for (auto byte : bytes)
        out += fmt::format("{:02x}", byte);
    return out;
}

TaskRunner::Started TaskRunner::start(EncodedAction const& action, TaskMode mode) {
    Started started{TaskId::random(), {}};
    started.answer = m_handler->start_task(started.id, action, mode);
    if (mode == TaskMode::Tracked && started.answer.kind == TaskAnswer::Kind::Pending)
        m_live.insert(started.id);
    return started;
}

TaskAnswer TaskRunner::poll(TaskId const& id, bool cancel) {
    auto answer = m_handler->poll_task(id, cancel);
    if (answer.is_final())
        m_live.erase(id);
    return answer;
}

} // namespace actions
