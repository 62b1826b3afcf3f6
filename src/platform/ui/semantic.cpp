/*
 * Maps an accessibility node's role and flags to the semantic actions it accepts. It then walks a
 * tree depth first, turning each node-and-action pair into a SemanticBinding. Within a node,
 * bindings follow actions_for's order, and parents come before their children.
 */
#include "platform/ui/semantic.hpp"

namespace dbc::ui::widget {

using a11y::Role;

std::vector<ActionKind> actions_for(a11y::AccessNode const& node) {
    // Checked before the role, so a disabled node of any role offers nothing.
    if (node.flags.disabled) {
        return {};
    }
    switch (node.role) {
    case Role::Button:
    case Role::ToggleButton:
    case Role::Tab:
    case Role::MenuItem:
    case Role::RadioButton:
    case Role::CheckBox:
    case Role::ListItem:
    case Role::ColumnHeader: // sorts by its column
        return {ActionKind::Activate};
    case Role::MenuButton:
        return {ActionKind::Activate, ActionKind::ShowMenu};
    case Role::TreeItem:
        // Only an expanded tree item lists Expand and Collapse; a collapsed one offers Activate
        // alone.
        if (node.flags.expanded) {
            return {ActionKind::Activate, ActionKind::Expand, ActionKind::Collapse};
        }
        return {ActionKind::Activate};
    case Role::TextInput:
        return {ActionKind::Activate, ActionKind::Focus, ActionKind::SetValue};
    case Role::Splitter:
        return {ActionKind::Increment, ActionKind::Decrement, ActionKind::Activate,
                ActionKind::ShowMenu};
    case Role::Table:
    case Role::List:
    case Role::Tree:
        return {ActionKind::Focus};
    default:
        return {};
    }
}

namespace {
void collect(a11y::AccessNode const& node, std::vector<SemanticBinding>& out) {
    // Children of a node without an id are still visited, so controls under an anonymous container
    // get bindings.
    if (!node.id.empty()) {
        for (ActionKind kind : actions_for(node)) {
            out.push_back({node.id, node.id_hash(), kind, node.label});
        }
    }
    for (auto const& child : node.children) {
        collect(child, out);
    }
}
} // namespace

std::vector<SemanticBinding> semantic_action_bindings(a11y::AccessNode const& root) {
    std::vector<SemanticBinding> out;
    collect(root, out);
    return out;
}

} // namespace dbc::ui::widget
