#pragma once

// The task row at the bottom of the window: while a tracked task is live it shows the task's
// label and a "Cancel" button (a poll with cancel); a task's final answer (success, the failure
// text, the cancellation) stays on it briefly. UI thread only.

#include "platform/actions/tasks.hpp"
#include "platform/ui/widget.hpp"

#include <map>
#include <optional>
#include <string>

namespace dbc::ui {

class TaskRow {
public:
    static constexpr double k_height = 36.0;
    static constexpr double k_max_width = 520.0;
    static constexpr std::chrono::milliseconds k_answer_time{4000};
    static constexpr std::chrono::milliseconds k_fade_time{400};

    // The label a task is shown with (the palette names the tasks it starts).
    void remember_label(actions::TaskId const& id, std::string label);
    // Follows the runner's live tasks and the frame loop's last final answer.
    void update(actions::TaskRunner* runner, std::optional<actions::TaskAnswer> const& last_answer,
                Instant now);
    // Shows a final answer (or a refusal) for a while.
    void show_answer(actions::TaskAnswer const& answer, Instant now);
    // The Cancel button: polls the live task with cancel and shows what came back.
    void cancel(actions::TaskRunner& runner, Instant now);

    bool visible() const { return m_live.has_value() || m_message.has_value(); }
    std::optional<actions::TaskId> live_task() const;
    // What the row says: the live task's label, or the answer being shown.
    std::string text() const;

    void layout(Size window);
    Rect rect() const { return m_rect; }
    Rect cancel_rect() const { return m_cancel; }
    void draw(Scene& scene, TextRenderer& text, Theme const& theme, Instant now);
    // Pointer events over the row; returns true when the Cancel button was pressed.
    bool handle_event(Event const& event, EventContext& ctx);
    std::optional<a11y::AccessNode> accessibility() const;
    bool needs_frame() const { return m_message.has_value(); }

private:
    struct Live {
        actions::TaskId id;
        std::string label;
    };
    struct Message {
        std::string text;
        actions::TaskAnswer::Kind kind;
        Instant until;
    };

    std::map<actions::TaskId, std::string> m_labels;
    std::optional<Live> m_live;
    std::optional<Message> m_message;
    std::optional<actions::TaskAnswer> m_seen_answer;
    Rect m_rect;
    Rect m_cancel;
    bool m_hover_cancel = false;
};

} // namespace dbc::ui
