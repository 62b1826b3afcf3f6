#include "platform/ui/a11y.hpp"

namespace dbc::ui::a11y {

std::uint64_t hash_id(std::string_view id) {
    std::uint64_t h = 0xcbf29ce484222325ull;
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
