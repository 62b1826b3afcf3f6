/*
 * Searches and rewrites the focus flags of an accessibility tree, and hashes node ids. mark_focus
 * sets one focused node; keep_last_focus settles trees where several nodes claim focus;
 * holds_focus and clear_focus test or wipe a whole subtree.
 */
#include "platform/ui/a11y.hpp"

namespace dbc::ui::a11y {

std::uint64_t hash_id(std::string_view id) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are read as unsigned char, so high UTF-8 bytes are XORed in as 128..255 and not
    // sign-extended; the XOR comes before the multiply.
    for (unsigned char c : id) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

AccessNode const* AccessNode::find(std::string_view node_id) const {
    if (id == node_id) {
        return this;
    }
    for (auto const& child : children) {
        if (auto const* hit = child.find(node_id)) {
            return hit;
        }
    }
    return nullptr;
}

bool mark_focus(AccessNode& root, std::optional<std::string_view> id) {
    bool const here = id && !id->empty() && root.id == *id;
    root.flags.focused = here;
    bool found = here;
    for (auto& child : root.children)
        found = mark_focus(child, found ? std::nullopt : id) || found;
    return found;
}

namespace {
// Depth first from the end: the first focused node met is the last in tree order.
bool keep_last_focus_from_end(AccessNode& node, bool kept) {
    // Children run last to first, and each node is checked after its children.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        kept = keep_last_focus_from_end(*it, kept);
    if (node.flags.focused) {
        if (kept)
            node.flags.focused = false;
        kept = true;
    }
    return kept;
}
} // namespace

void keep_last_focus(AccessNode& root) {
    keep_last_focus_from_end(root, false);
}

bool AccessNode::holds_focus() const {
    if (flags.focused) {
        return true;
    }
    for (auto const& child : children) {
        if (child.holds_focus()) {
            return true;
        }
    }
    return false;
}

void AccessNode::clear_focus() {
    flags.focused = false;
    for (auto& child : children) {
        child.clear_focus();
    }
}

} // namespace dbc::ui::a11y
