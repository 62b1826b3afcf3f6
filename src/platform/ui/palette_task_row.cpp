/*
 * Shows the task runner's work in a strip at the bottom of the window. Each frame, update picks
 * one live task to name, keeps the palette's labels per task id, and turns a newly seen final
 * answer into a message that times out. layout then places the card and, only while a task is
 * live, a Cancel button. draw fades a message that no longer has a live task behind it.
 * handle_event reports a Cancel click to its caller, and accessibility describes the same state.
 */
#include "platform/ui/palette_task_row.hpp"

#include "platform/ui/chrome.hpp"

#include <algorithm>

namespace dbc::ui {

namespace {

constexpr double k_margin = 12.0;
constexpr double k_cancel_width = 72.0;
constexpr float k_points = 12.0f;
constexpr std::string_view k_row_id = "tasks.row";
constexpr std::string_view k_cancel_id = "tasks.cancel";
constexpr std::string_view k_unnamed_task = "Working…";

} // namespace

// A later call for the same id replaces the earlier label, so an answer is named by the newest
// one.
void TaskRow::remember_label(actions::TaskId const& id, std::string label) {
    m_labels.insert_or_assign(id, std::move(label));
}

std::optional<actions::TaskId> TaskRow::live_task() const {
    if (!m_live)
        return std::nullopt;
    return m_live->id;
}

void TaskRow::update(actions::TaskRunner* runner,
                     std::optional<actions::TaskAnswer> const& last_answer, Instant now) {
    // The live task is chosen again on every call; a null runner leaves no live task and drops
    // every label below.
    m_live.reset();
    if (runner != nullptr) {
        for (auto const& id : runner->live_ids()) {
            // A task that tells its progress is labelled with it (and ends with its last word).
            if (auto label = runner->label(id))
                m_labels.insert_or_assign(id, std::move(*label));
            auto const it = m_labels.find(id);
            // A task the palette named goes first.
            if (!m_live || (it != m_labels.end() && m_live->label == k_unnamed_task))
                m_live = Live{id, it != m_labels.end() ? it->second : std::string(k_unnamed_task)};
        }
    }
    // Comparing with the last seen answer keeps one final answer from being shown again on every
    // frame; an answer that is not final is only remembered.
    if (last_answer && last_answer != m_seen_answer) {
        m_seen_answer = last_answer;
        if (last_answer->is_final())
            show_answer(*last_answer, now);
    }
    // Labels of ended tasks are not needed again.
    std::erase_if(m_labels, [&](auto const& entry) {
        return runner == nullptr || !runner->is_live(entry.first);
    });
    if (m_message && now >= m_message->until)
        m_message.reset();
}

void TaskRow::show_answer(actions::TaskAnswer const& answer, Instant now) {
    std::string label;
    // An answer with no id, or with an unknown id, gets an empty label, so a success reads plain
    // "Done".
    if (answer.id) {
        if (auto const it = m_labels.find(*answer.id); it != m_labels.end())
            label = it->second;
    }
    std::string text;
    switch (answer.kind) {
    case actions::TaskAnswer::Kind::Success:
        text = label.empty() ? std::string("Done") : label + " · Done";
        break;
    case actions::TaskAnswer::Kind::Cancelled:
        text = answer.message.empty() ? std::string("Cancelled") : answer.message;
        break;
    case actions::TaskAnswer::Kind::Failure:
    case actions::TaskAnswer::Kind::Error:
        text = answer.message.empty() ? std::string("Failed") : answer.message;
        break;
    // These kinds return before the assignment below, so any message already shown stays.
    case actions::TaskAnswer::Kind::NotHandled:
    case actions::TaskAnswer::Kind::Pending:
        return;
    }
    m_message = Message{std::move(text), answer.kind, now + k_answer_time};
}

void TaskRow::cancel(actions::TaskRunner& runner, Instant now) {
    if (!m_live)
        return;
    actions::TaskId const id = m_live->id;
    auto const answer = runner.poll(id, true);
    // A Pending answer leaves the row unchanged; otherwise the answer is shown, and a final one
    // removes the live task and its Cancel button at the next layout.
    if (answer.kind == actions::TaskAnswer::Kind::Pending)
        return;
    show_answer(answer, now);
    if (answer.is_final())
        m_live.reset();
}

std::string TaskRow::text() const {
    if (m_message)
        return m_message->text;
    if (m_live)
        return m_live->label;
    return {};
}

void TaskRow::layout(Size window) {
    if (!visible()) {
        m_rect = {};
        m_cancel = {};
        return;
    }
    // The card is at most k_max_width wide and keeps 12 on each side: when k_max_width is larger,
    // a 300-wide window gives width 276 and x0 12.
    double const width = std::min(k_max_width, std::max(0.0, window.width - 2.0 * k_margin));
    double const x0 = std::floor((window.width - width) * 0.5);
    double const y1 = window.height - k_margin;
    m_rect = {x0, y1 - k_height, x0 + width, y1};
    // The button sits 6 in from the right edge and 5 in from the top and bottom.
    m_cancel = m_live ? Rect{m_rect.x1 - 6.0 - k_cancel_width, m_rect.y0 + 5.0, m_rect.x1 - 6.0,
                             m_rect.y1 - 5.0}
                      : Rect{};
}

void TaskRow::draw(Scene& scene, TextRenderer& text, Theme const& theme, Instant now) {
    if (!visible() || m_rect.is_empty())
        return;
    Colors const& c = theme.colors;
    float alpha = 1.0f;
    // The fade applies only to a message with no live task. Alpha is the time left over
    // k_fade_time, so half of it left gives 0.5.
    if (m_message && !m_live) {
        auto const left = m_message->until - now;
        if (left < k_fade_time)
            alpha = std::clamp(
                static_cast<float>(left.count()) /
                    static_cast<float>(
                        std::chrono::duration_cast<Clock::duration>(k_fade_time).count()),
                0.0f, 1.0f);
    }
    LayerGuard layer(scene, m_rect.inflate(1.0, 1.0), 0.0, alpha);
    double const radius = m_rect.capped_radius(10.0);
    Color const ground = chrome::shell::panel_ground(theme);
    surface::card(scene, m_rect, radius, ground);
    surface::edge_outline(scene, m_rect, radius, chrome::shell::panel_border(theme));
    Color ink = c.text_primary;
    if (m_message) {
        switch (m_message->kind) {
        case actions::TaskAnswer::Kind::Success:
            ink = c.success;
            break;
        case actions::TaskAnswer::Kind::Failure:
        case actions::TaskAnswer::Kind::Error:
            ink = c.danger;
            break;
        default:
            ink = c.text_secondary;
            break;
        }
    }
    // The label is clipped 10 before the button, or 12 before the card's edge when there is no
    // button.
    double right = m_cancel.is_empty() ? m_rect.x1 - 12.0 : m_cancel.x0 - 10.0;
    // Measuring "Ag" gives a line height that covers ascenders and descenders, used to centre the
    // text vertically.
    double const h = text.measure("Ag", k_points).height;
    double x = m_rect.x0 + 12.0;
    if (m_live && !m_message) {
        // A small busy dot before the label.
        scene.fill_circle({x + 4.0, m_rect.center().y}, 4.0, c.accent);
        x += 16.0;
    }
    text.draw_text(scene, this->text(), k_points, {x, m_rect.center().y - h * 0.5}, ink,
                   std::max(0.0, right - x));
    if (!m_cancel.is_empty())
        Button::paint(scene, text, theme, m_cancel, "Cancel", 6.0, k_points, m_hover_cancel,
                      ButtonStyle::Neutral);
}

bool TaskRow::handle_event(Event const& event, EventContext& ctx) {
    if (!visible())
        return false;
    if (auto const* move = std::get_if<PointerMoved>(&event)) {
        m_hover_cancel = m_cancel.contains(move->logical());
        return false;
    }
    if (auto const* button = std::get_if<ButtonEvent>(&event)) {
        Point const p = button->logical();
        if (!m_rect.contains(p))
            return false;
        // Any button event inside the card is marked handled, so it does not reach what lies under
        // it. The result is true only for a primary press on Cancel.
        ctx.set_handled();
        return button->pressed && button->button == PointerButton::Primary && m_cancel.contains(p);
    }
    return false;
}

std::optional<a11y::AccessNode> TaskRow::accessibility() const {
    if (!visible())
        return std::nullopt;
    std::vector<a11y::AccessNode> children;
    if (m_live) {
        // The Cancel node carries the live task's label as its hint, which tells which task it
        // stops.
        children.push_back(a11y::AccessNode(a11y::Role::Button, "Cancel")
                               .with_id(std::string(k_cancel_id))
                               .with_hint(m_live->label)
                               .with_bounds(m_cancel));
    }
    a11y::Flags flags;
    flags.busy = m_live.has_value();
    return a11y::AccessNode(a11y::Role::Status, text())
        .with_id(std::string(k_row_id))
        .with_bounds(m_rect)
        .with_flags(flags)
        .with_children(std::move(children));
}

} // namespace dbc::ui
