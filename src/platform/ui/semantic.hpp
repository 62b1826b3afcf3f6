#pragma once

// Semantic actions: what assistive technology and automation ask a control to do, addressed
// by the control's accessibility id.

#include "platform/ui/a11y.hpp"

#include <string>
#include <variant>
#include <vector>

namespace dbc::ui {

enum class ActionKind : std::uint8_t {
    Activate,  // press, click, choose
    Focus,     // take keyboard focus
    SetValue,  // replace the control's text
    Increment, // step up (a splitter: grow)
    Decrement, // step down
    ShowMenu,  // open the control's context menu
    Expand,
    Collapse,
};

struct SemanticAction {
    ActionKind kind = ActionKind::Activate;
    std::string value; // the text of SetValue; empty otherwise

    static SemanticAction activate() { return {ActionKind::Activate, {}}; }
    static SemanticAction focus() { return {ActionKind::Focus, {}}; }
    static SemanticAction set_value(std::string v) { return {ActionKind::SetValue, std::move(v)}; }
};

enum class ActionResult : std::uint8_t { Handled, NotHandled };

// One action that a node of the tree accepts.
struct SemanticBinding {
    std::string id;
    std::uint64_t id_hash = 0;
    ActionKind kind = ActionKind::Activate;
    std::string label; // the node's label, for command lists

    friend bool operator==(SemanticBinding const&, SemanticBinding const&) = default;
};

namespace widget {

// The actions a node of this role offers (buttons activate, text inputs focus and take values,
// splitters step and open menus, …); disabled nodes offer none.
std::vector<ActionKind> actions_for(a11y::AccessNode const& node);

// Every (id, action) pair the tree offers, depth first, skipping nodes without an id.
std::vector<SemanticBinding> semantic_action_bindings(a11y::AccessNode const& root);

} // namespace widget

} // namespace dbc::ui
