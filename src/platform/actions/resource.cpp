/*
 * Looks up a resource's action by verb; the first spec with that verb wins.
 */
#include "platform/actions/resource.hpp"

namespace actions {

ActionSpec const* Resource::action(std::string_view verb) const {
    for (auto const& spec : actions) {
        if (spec.verb() == verb)
            return &spec;
    }
    return nullptr;
}

} // namespace actions
