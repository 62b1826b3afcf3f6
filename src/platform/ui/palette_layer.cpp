/*
 * Connects the command palette and the task row to the application: it routes events and cursor
 * queries, draws the task row beneath the palette, and turns a palette choice into a run of the
 * action. Each path that can produce a choice (handle_event and semantic_action) calls
 * deliver_fired right after the palette has handled its input, so a choice is run within the same
 * call. deliver_palette_action sends an action of a decodable type to the action sink, and any
 * other action to the task runner and then to the invocation router. A tracked task's id is handed
 * to the task row with the choice's label, and a failure keeps the palette open with the reason
 * shown as an error notice.
 */
#include "platform/ui/palette_layer.hpp"

namespace dbc::ui {

namespace {

constexpr std::string_view k_task_cancel_id = "tasks.cancel";
constexpr std::string_view k_nothing_took_it = "Nothing in this window runs that action";

// Only a press of a character key (no named key) counts, with the platform's shortcut modifier and
// neither Alt nor Shift; either case of the letter is accepted.
bool is_palette_shortcut(KeyEvent const& key) {
    return key.pressed && !key.key && key.modifiers.shortcut() && !key.modifiers.alt &&
           !key.modifiers.shift && (key.character == "k" || key.character == "K");
}

PaletteDelivery failed(std::string message) {
    return {PaletteDelivery::Outcome::Failed, std::nullopt, std::move(message)};
}

PaletteDelivery done() {
    return {PaletteDelivery::Outcome::Done, std::nullopt, {}};
}

// Asks the invocation router in its Invoke phase: Handled and Pending both count as done, Failed
// carries the router's own message, and NotHandled, or any kind the switch does not return for,
// becomes the failure saying nothing took the action.
PaletteDelivery invoke(App& app, actions::EncodedAction const& action) {
    auto const answer = app.invocation_router().invoke(
        {action.type_name, action.payload, actions::InvocationPhase::Invoke});
    switch (answer.kind) {
    case actions::InvocationAnswer::Kind::Handled:
    case actions::InvocationAnswer::Kind::Pending:
        return done();
    case actions::InvocationAnswer::Kind::Failed:
        return failed(answer.message);
    case actions::InvocationAnswer::Kind::NotHandled:
        break;
    }
    return failed(std::string(k_nothing_took_it));
}

} // namespace

PaletteDelivery deliver_palette_action(App& app, PaletteFire const& fire) {
    // A decodable type never reaches the task runner: without an action sink it fails here instead
    // of falling through to the runner or the router.
    if (app.action_registry_mut().has_decoder(fire.action.type_name)) {
        if (!app.action_sink())
            return failed(std::string(k_nothing_took_it));
        app.action_sink()(fire.action);
        return done();
    }
    auto* runner = app.task_runner();
    if (runner == nullptr)
        return invoke(app, fire.action);
    bool const tracked = fire.execution == actions::Execution::Tracked;
    auto const started = runner->start(fire.action, tracked ? actions::TaskMode::Tracked
                                                            : actions::TaskMode::Untracked);
    using Kind = actions::TaskAnswer::Kind;
    switch (started.answer.kind) {
    case Kind::NotHandled:
        return invoke(app, fire.action);
    case Kind::Pending:
        // Only a tracked start whose task the runner still reports as live is Tracked; an
        // untracked pending task, or one that has already ended, is Done, leaving the task row
        // nothing to follow.
        if (tracked && runner->is_live(started.id))
            return {PaletteDelivery::Outcome::Tracked, started.id, {}};
        return done();
    case Kind::Success:
        return done();
    case Kind::Cancelled:
    case Kind::Failure:
    case Kind::Error:
        // Every unsuccessful ending fails, and an empty message is replaced so the notice is never
        // blank.
        return failed(started.answer.message.empty() ? std::string("The action failed")
                                                     : started.answer.message);
    }
    return done();
}

void PaletteLayer::open_palette() {
    m_palette.open(m_app ? m_app->resource_provider() : nullptr);
}

void PaletteLayer::close_palette() {
    m_palette.close();
}

void PaletteLayer::update(Instant now) {
    // The palette is refreshed first so that it follows the catalog. Without an app the task row
    // is updated with no runner and no answer.
    m_palette.refresh();
    if (m_app != nullptr)
        m_tasks.update(m_app->task_runner(), m_app->last_task_answer(), now);
    else
        m_tasks.update(nullptr, std::nullopt, now);
}

void PaletteLayer::layout(Size window) {
    m_palette.layout(window);
    m_tasks.layout(window);
}

void PaletteLayer::draw(Scene& scene, TextRenderer& text, Theme const& theme, Instant now) {
    // The task row stays visible under the palette's scrim.
    m_tasks.draw(scene, text, theme, now);
    m_palette.draw(scene, text, theme);
}

void PaletteLayer::deliver_fired() {
    // take_fired consumes the choice, so each choice is delivered at most once.
    auto fire = m_palette.take_fired();
    if (!fire)
        return;
    if (m_app == nullptr) {
        m_palette.model().set_notice(std::string(k_nothing_took_it), true);
        return;
    }
    auto const delivery = deliver_palette_action(*m_app, *fire);
    switch (delivery.outcome) {
    case PaletteDelivery::Outcome::Tracked:
        // The label is remembered under the task id before the palette closes, so the task row can
        // name the running task.
        m_tasks.remember_label(*delivery.task, fire->label);
        m_palette.close();
        break;
    case PaletteDelivery::Outcome::Done:
        m_palette.close();
        break;
    case PaletteDelivery::Outcome::Failed:
        // The palette stays where it was, saying why.
        m_palette.model().set_notice(delivery.message, true);
        break;
    }
}

void PaletteLayer::cancel_task(Instant now) {
    if (m_app == nullptr || m_app->task_runner() == nullptr)
        return;
    m_tasks.cancel(*m_app->task_runner(), now);
}

void PaletteLayer::handle_event(Event const& event, EventContext& ctx) {
    // The shortcut is checked before the palette sees the event, so Control+K also closes an open
    // palette while its input has focus; it is marked handled either way.
    if (auto const* key = std::get_if<KeyEvent>(&event); key && is_palette_shortcut(*key)) {
        if (m_palette.is_open())
            close_palette();
        else
            open_palette();
        ctx.set_handled();
        return;
    }
    if (m_palette.is_open()) {
        m_palette.handle_event(event, ctx);
        deliver_fired();
        return;
    }
    // The task row sees events only while the palette is closed; a true answer means its cancel
    // control was used.
    if (m_tasks.handle_event(event, ctx))
        cancel_task(ctx.now);
}

std::vector<a11y::AccessNode> PaletteLayer::accessibility() const {
    std::vector<a11y::AccessNode> nodes;
    if (auto row = m_tasks.accessibility())
        nodes.push_back(std::move(*row));
    if (m_palette.is_open())
        nodes.push_back(m_palette.accessibility());
    return nodes;
}

ActionResult PaletteLayer::semantic_action(std::string_view id, SemanticAction const& action) {
    // The task row's cancel node works whether or not the palette is open, but only while there is
    // a live task; otherwise the request falls through to the palette.
    if (id == k_task_cancel_id && action.kind == ActionKind::Activate && m_tasks.live_task()) {
        cancel_task(Clock::now());
        return ActionResult::Handled;
    }
    if (!m_palette.is_open())
        return ActionResult::NotHandled;
    auto const result = m_palette.semantic_action(id, action);
    deliver_fired();
    return result;
}

std::optional<CursorShape> PaletteLayer::cursor(Point pointer) const {
    // An open palette decides the cursor everywhere because it is modal. Otherwise the pointing
    // hand appears only over the task row's cancel area, and nothing is returned outside the row,
    // so the root decides.
    if (m_palette.is_open())
        return m_palette.cursor(pointer);
    if (m_tasks.rect().contains(pointer))
        return m_tasks.cancel_rect().contains(pointer) ? CursorShape::PointingHand
                                                       : CursorShape::Default;
    return std::nullopt;
}

std::optional<Rect> PaletteLayer::ime_cursor_rect() const {
    return m_palette.ime_cursor_rect();
}

bool PaletteLayer::pointer_drag() const {
    return m_palette.pointer_drag();
}

bool PaletteLayer::needs_frame() const {
    return m_tasks.needs_frame();
}

} // namespace dbc::ui
