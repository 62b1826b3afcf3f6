#pragma once

// Accessibility nodes. A widget describes itself as a tree of AccessNode values every frame;
// the backend exports that tree to assistive technology, and activations come back to the
// widget as semantic actions addressed by the nodes' ids.

#include "platform/ui/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::ui::a11y {

enum class Role : std::uint8_t {
    Application,
    Window,
    Dialog,
    Group,
    Navigation,
    List,
    ListItem,
    Button,
    ToggleButton,
    MenuButton,
    Menu,
    MenuItem,
    Tree,
    TreeItem,
    TabList,
    Tab,
    TabPanel,
    Toolbar,
    TextInput,
    Table,
    Status,
    Splitter,
    RadioButton,
    Label,
    Image,
    AlertDialog,  // a modal that asks for a decision (a destructive statement waits)
    TableRow,     // a row of a Table: its children are cells or column headers
    TableCell,    // label: the display text
    ColumnHeader, // label: the column name; hint: the sort state
    Notification, // an announcement: shown briefly, spoken without taking focus
    CheckBox,     // checked when its flags say selected
};

struct Flags {
    bool selected = false;
    std::optional<bool> expanded; // set only on expandable nodes
    bool focused = false;
    bool disabled = false;
    bool busy = false;
    bool multi_line = false;
    bool is_protected = false; // a password: the value is never exposed

    friend bool operator==(Flags const&, Flags const&) = default;
};

// 64-bit FNV-1a of the id text, the key the toolkit looks nodes up by.
std::uint64_t hash_id(std::string_view id);

// Caret and selection anchor of a text node, in Unicode scalar values (caret == anchor: no
// selection).
struct TextCaret {
    std::size_t caret = 0;
    std::size_t anchor = 0;

    friend bool operator==(TextCaret const&, TextCaret const&) = default;
};

struct AccessNode {
    Role role = Role::Group;
    std::string label;
    std::optional<std::string> hint;
    std::optional<std::string> value;
    std::string id; // may be empty for structural nodes (list items)
    Rect bounds;    // logical pixels in window coordinates
    Flags flags;
    std::optional<int> position_in_set; // 1-based
    std::optional<int> set_size;
    // Text inputs: where the caret and selection are.
    std::optional<TextCaret> text_caret;
    std::vector<AccessNode> children;

    AccessNode() = default;
    AccessNode(Role role, std::string label) : role(role), label(std::move(label)) {}

    // Builder calls, for nesting trees in one expression.
    AccessNode&& with_id(std::string v) && {
        id = std::move(v);
        return std::move(*this);
    }
    AccessNode&& with_hint(std::string v) && {
        hint = std::move(v);
        return std::move(*this);
    }
    AccessNode&& with_value(std::string v) && {
        value = std::move(v);
        return std::move(*this);
    }
    AccessNode&& with_bounds(Rect r) && {
        bounds = r;
        return std::move(*this);
    }
    AccessNode&& with_flags(Flags f) && {
        flags = f;
        return std::move(*this);
    }
    AccessNode&& with_position(int position, int size) && {
        position_in_set = position;
        set_size = size;
        return std::move(*this);
    }
    AccessNode&& with_caret(TextCaret c) && {
        text_caret = c;
        return std::move(*this);
    }
    AccessNode&& with_children(std::vector<AccessNode> c) && {
        children = std::move(c);
        return std::move(*this);
    }
    // This node alone: every field but the children, without copying the subtree.
    AccessNode without_children() const {
        AccessNode copy(role, label);
        copy.hint = hint;
        copy.value = value;
        copy.id = id;
        copy.bounds = bounds;
        copy.flags = flags;
        copy.position_in_set = position_in_set;
        copy.set_size = set_size;
        copy.text_caret = text_caret;
        return copy;
    }

    std::uint64_t id_hash() const { return hash_id(id); }

    // Depth-first search by id; null when absent.
    AccessNode const* find(std::string_view node_id) const;
    // Whether this node or one below it carries flags.focused.
    bool holds_focus() const;
    // Clears flags.focused on this node and every node below it: a layer shown above (a
    // dialog, the palette) takes the focus the window's tree had.
    void clear_focus();

    friend bool operator==(AccessNode const&, AccessNode const&) = default;
};

// Marks the node whose id is `id` as the one with keyboard focus and clears the flag everywhere
// else in the tree, so exactly one node (or none, without an id) says it is focused. Returns
// whether the node was found.
bool mark_focus(AccessNode& root, std::optional<std::string_view> id);
// Where several nodes say they are focused (a control whose menu is open, and the menu), the
// last in tree order keeps the flag: later nodes are the layers drawn over earlier ones.
void keep_last_focus(AccessNode& root);

} // namespace dbc::ui::a11y
