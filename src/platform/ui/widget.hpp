#pragma once

// The widget protocol: what the toolkit asks of the root widget (and of the children it
// exposes) every frame. Order within a frame: update → (build layout when asked) → apply layout
// → draw → accessibility; events arrive between frames.

#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::ui {

class App;

enum class CursorShape : std::uint8_t {
    Default,
    PointingHand,
    Text,
    RowResize,
    ColumnResize,
    Grab,
    Grabbing,
    NotAllowed,
    Wait,
};

// The frame's clock and the application object (null in tests that drive widgets directly).
struct UpdateContext {
    Instant now = Clock::now();
    App* app = nullptr;
};

// A text widget's content offered for review (spell checking, automation).
struct TextReview {
    std::string id;
    std::string text;
};

class Widget {
public:
    virtual ~Widget() = default;

    // Once per frame before layout. UI thread only.
    virtual void update(UpdateContext& ctx);

    // Adds this widget's node (and leaf nodes for its children) and returns the node.
    virtual NodeId build_layout(LayoutTree& tree);
    // `parent_origin` is the absolute position of the node's parent.
    virtual void apply_layout(LayoutTree const& tree, NodeId node, Point parent_origin);

    virtual void draw(Scene& scene, TextRenderer& text, Theme const& theme) = 0;

    // Pointer, wheel, key, text-input and focus events. Set ctx.handled when taken.
    virtual void handle_event(Event const& event, EventContext& ctx);

    // This widget's own subtree; null when it has nothing to describe.
    virtual std::optional<a11y::AccessNode> accessibility() const;
    virtual ActionResult semantic_action(std::string_view id, SemanticAction const& action);

    virtual CursorShape cursor(Point pointer) const;

    // Embedded widgets that the toolkit addresses for layout leaves, focus and accessibility.
    virtual std::vector<Widget*> children();

    // True while an animation or outstanding work needs another frame.
    virtual bool needs_frame() const;
    // True when build_layout must run again before the next apply_layout.
    virtual bool needs_layout();
    // True while the pointer is captured by a drag (events keep coming outside the window).
    virtual bool pointer_drag() const;

    // Text widgets: edits not yet written to their document, the caret rectangle for input
    // methods, saved view state (caret, scroll) and the text for review.
    virtual bool needs_commit() const;
    virtual std::optional<Rect> ime_cursor_rect() const;
    virtual std::optional<std::string> get_state() const;
    virtual void set_state(std::string_view state);
    virtual std::optional<TextReview> text_review() const;

    // What closing the window now would lose, as the text of the question the window asks
    // before it closes; nothing when it may close at once.
    virtual std::optional<std::string> close_warning() const;
    // Before the window asks its own question: true when the widget asks the user itself and
    // will call `proceed` (once) when the window may close; false to leave it to the window.
    virtual bool ask_before_close(std::function<void()> proceed);
};

// The tree the toolkit exports for a root widget: its own node (or, when it describes nothing,
// an application node labelled `title` over `window`) with the subtrees of its children
// appended to the root's children. One node at most is focused (a11y::keep_last_focus).
a11y::AccessNode collect_accessibility(Widget& root, Rect const& window, std::string_view title);

// Offers a semantic action to the root, then to each child widget (depth first) until one
// handles it.
ActionResult dispatch_semantic_action(Widget& root, std::string_view id,
                                      SemanticAction const& action);

// True when the widget or any descendant needs another frame.
bool tree_needs_frame(Widget& root);

} // namespace dbc::ui
