#pragma once

// The platform's layer over the root widget: the command palette (Control+K) and the task row.
// The frame host updates, lays out and draws it after the root, offers it every event first,
// and appends its accessibility nodes to the root's tree. UI thread only.

#include "platform/ui/launch.hpp"
#include "platform/ui/palette.hpp"
#include "platform/ui/palette_task_row.hpp"

#include <optional>
#include <string>
#include <vector>

namespace dbc::ui {

// How the platform ran an action chosen in the palette.
struct PaletteDelivery {
    enum class Outcome : std::uint8_t {
        Done,    // dispatched or carried out
        Tracked, // started as a tracked task that is still running
        Failed,  // refused or failed; `message` says why
    };
    Outcome outcome = Outcome::Failed;
    std::optional<actions::TaskId> task;
    std::string message;
};

// Runs `fire` the platform's way: an action whose type the registry decodes goes to the
// application's action sink (the application dispatches it through the framework); any other
// goes to the task runner, tracked or untracked as the action's execution setting says, and
// when no task handler takes it, to the invocation router.
PaletteDelivery deliver_palette_action(App& app, PaletteFire const& fire);

class PaletteLayer {
public:
    // `app` may be null (nothing to search or run); it must outlive the layer.
    explicit PaletteLayer(App* app) : m_app(app) {}

    void open_palette();
    void close_palette();
    CommandPalette& palette() { return m_palette; }
    CommandPalette const& palette() const { return m_palette; }
    TaskRow& task_row() { return m_tasks; }
    TaskRow const& task_row() const { return m_tasks; }

    // After the root's update and the frame loop's task polling.
    void update(Instant now);
    void layout(Size window);
    void draw(Scene& scene, TextRenderer& text, Theme const& theme, Instant now);
    // Control+K toggles the palette; while open the palette takes every event; otherwise the
    // task row takes the pointer over itself.
    void handle_event(Event const& event, EventContext& ctx);
    // Nodes appended to the root's accessibility tree.
    std::vector<a11y::AccessNode> accessibility() const;
    ActionResult semantic_action(std::string_view id, SemanticAction const& action);
    // The cursor over the layer, or nothing where the root decides.
    std::optional<CursorShape> cursor(Point pointer) const;
    std::optional<Rect> ime_cursor_rect() const;
    bool pointer_drag() const;
    bool needs_frame() const;

private:
    void deliver_fired();
    void cancel_task(Instant now);

    App* m_app;
    CommandPalette m_palette;
    TaskRow m_tasks;
};

} // namespace dbc::ui
