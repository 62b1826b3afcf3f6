/*
 * Supplies the do-nothing defaults of Widget's virtual calls, so a widget overrides only what it
 * uses, and three recursive walks over children(). The walks collect accessibility nodes, offer a
 * semantic action until one widget takes it, and ask whether any widget wants another frame. Each
 * walk skips null child pointers and visits children in the order children() returns them.
 */
#include "platform/ui/widget.hpp"

namespace dbc::ui {

void Widget::update(UpdateContext&) {}

NodeId Widget::build_layout(LayoutTree& tree) {
    // A widget without its own layout takes up one leaf node of the tree.
    return leaf_node(tree);
}

void Widget::apply_layout(LayoutTree const&, NodeId, Point) {}

void Widget::handle_event(Event const&, EventContext&) {}

std::optional<a11y::AccessNode> Widget::accessibility() const {
    return std::nullopt;
}

ActionResult Widget::semantic_action(std::string_view, SemanticAction const&) {
    return ActionResult::NotHandled;
}

CursorShape Widget::cursor(Point) const {
    return CursorShape::Default;
}

std::vector<Widget*> Widget::children() {
    return {};
}

bool Widget::needs_frame() const {
    return false;
}

bool Widget::needs_layout() {
    return false;
}

bool Widget::pointer_drag() const {
    return false;
}

std::optional<std::string> Widget::close_warning() const {
    return std::nullopt;
}

bool Widget::ask_before_close(std::function<void()>) {
    return false;
}

bool Widget::needs_commit() const {
    return false;
}

std::optional<Rect> Widget::ime_cursor_rect() const {
    return std::nullopt;
}

std::optional<std::string> Widget::get_state() const {
    return std::nullopt;
}

void Widget::set_state(std::string_view) {}

std::optional<TextReview> Widget::text_review() const {
    return std::nullopt;
}

namespace {
// A child that describes itself becomes one node, and its descendants hang under that node after
// the children its own accessibility() already gave. A child that describes nothing is passed
// through, so its descendants join `out` directly, under the nearest described ancestor.
void append_children(Widget& widget, std::vector<a11y::AccessNode>& out) {
    for (Widget* child : widget.children()) {
        if (child == nullptr) {
            continue;
        }
        if (auto node = child->accessibility()) {
            // Descendants are appended before the node is moved into `out`; they would be lost if
            // the order were swapped.
            append_children(*child, node->children);
            out.push_back(std::move(*node));
        } else {
            append_children(*child, out);
        }
    }
}
} // namespace

a11y::AccessNode collect_accessibility(Widget& root, Rect const& window, std::string_view title) {
    a11y::AccessNode tree;
    if (auto own = root.accessibility()) {
        tree = std::move(*own);
    } else {
        // A root that describes nothing still yields a named node spanning the window, so the tree
        // always has a root.
        tree = a11y::AccessNode(a11y::Role::Application, std::string(title)).with_bounds(window);
    }
    append_children(root, tree.children);
    // Runs after every subtree is attached, so the single-focus rule covers the whole tree.
    a11y::keep_last_focus(tree);
    return tree;
}

ActionResult dispatch_semantic_action(Widget& root, std::string_view id,
                                      SemanticAction const& action) {
    // The root is asked first; the first Handled ends the search, so later siblings never see the
    // action.
    if (root.semantic_action(id, action) == ActionResult::Handled) {
        return ActionResult::Handled;
    }
    for (Widget* child : root.children()) {
        if (child != nullptr &&
            dispatch_semantic_action(*child, id, action) == ActionResult::Handled) {
            return ActionResult::Handled;
        }
    }
    return ActionResult::NotHandled;
}

// Stops at the first widget that answers true.
bool tree_needs_frame(Widget& root) {
    if (root.needs_frame()) {
        return true;
    }
    for (Widget* child : root.children()) {
        if (child != nullptr && tree_needs_frame(*child)) {
            return true;
        }
    }
    return false;
}

} // namespace dbc::ui
