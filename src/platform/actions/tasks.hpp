#pragma once

// Tracked tasks: an operation that the platform starts and then polls until it reaches a
// final answer, optionally asking for it to be cancelled. The application implements
// TaskHandler; the platform drives it through a TaskRunner. UI thread only.

#include "platform/actions/action.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace actions {

struct TaskId {
    std::array<std::uint8_t, 16> bytes{};

    static TaskId random();
    std::string to_hex() const;

    friend auto operator<=>(TaskId const&, TaskId const&) = default;
};

// Tracked: the application may keep the task running and answer pending; the platform
// polls. Untracked: the application carries it out at once and answers finally.
enum class TaskMode : std::uint8_t { Tracked, Untracked };

struct TaskAnswer {
    enum class Kind : std::uint8_t {
        NotHandled, // the handler does not take this action type
        Pending,    // still running (or unknown to the handler); poll again
        Success,    // finished well
        Cancelled,  // stopped on request; `message` says what happened
        Failure,    // finished badly; `code` and `message` say why
        Error,      // the request itself was refused; a tracked task stays tracked
    };

    Kind kind = Kind::NotHandled;
    std::optional<TaskId> id; // final answers of a tracked task carry its id
    std::uint8_t kind_flag = 0;
    std::string code;
    std::string message;

    static TaskAnswer not_handled() { return {Kind::NotHandled, {}, 0, {}, {}}; }
    static TaskAnswer pending() { return {Kind::Pending, {}, 0, {}, {}}; }
    static TaskAnswer success() { return {Kind::Success, {}, 0, {}, {}}; }
    static TaskAnswer success(TaskId id, std::uint8_t kind_flag) {
        return {Kind::Success, id, kind_flag, {}, {}};
    }
    static TaskAnswer cancelled(TaskId id, std::uint8_t kind_flag, std::string message) {
        return {Kind::Cancelled, id, kind_flag, {}, std::move(message)};
    }
    static TaskAnswer failure(TaskId id, std::uint8_t kind_flag, std::string code,
                              std::string message) {
        return {Kind::Failure, id, kind_flag, std::move(code), std::move(message)};
    }
    static TaskAnswer error(std::string message) {
        return {Kind::Error, {}, 0, {}, std::move(message)};
    }
    static TaskAnswer error(std::string code, std::string message) {
        return {Kind::Error, {}, 0, std::move(code), std::move(message)};
    }

    // Success, Cancelled and Failure end a task.
    bool is_final() const {
        return kind == Kind::Success || kind == Kind::Cancelled || kind == Kind::Failure;
    }

    friend bool operator==(TaskAnswer const&, TaskAnswer const&) = default;
};

class TaskHandler {
public:
    virtual ~TaskHandler() = default;
    virtual TaskAnswer start_task(TaskId const& id, EncodedAction const& action, TaskMode mode) = 0;
    virtual TaskAnswer poll_task(TaskId const& id, bool cancel) = 0;
    // What a live task says about itself now (its progress), for the task row; nothing to
    // keep the label it was started with.
    virtual std::optional<std::string> task_label(TaskId const& /*id*/) const {
        return std::nullopt;
    }
};

class TaskRunner {
public:
    // `handler` must outlive the runner.
    explicit TaskRunner(TaskHandler& handler) : m_handler(&handler) {}

    struct Started {
        TaskId id;
        TaskAnswer answer;
    };
    // Gives the task a fresh id and starts it; a pending answer to a tracked start makes
    // the task live until a poll gives a final answer.
    Started start(EncodedAction const& action, TaskMode mode);
    // Polls (and with `cancel`, asks to cancel) a task. A final answer ends it.
    TaskAnswer poll(TaskId const& id, bool cancel = false);

    bool is_live(TaskId const& id) const { return m_live.contains(id); }
    // The handler's current label of a task (TaskHandler::task_label).
    std::optional<std::string> label(TaskId const& id) const { return m_handler->task_label(id); }
    std::size_t live_count() const { return m_live.size(); }
    // The live tasks, in id order.
    std::vector<TaskId> live_ids() const { return {m_live.begin(), m_live.end()}; }

private:
    TaskHandler* m_handler;
    std::set<TaskId> m_live;
};

} // namespace actions
