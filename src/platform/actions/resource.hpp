#pragma once

// A resource an application publishes to the platform: a typed, addressable thing with the
// actions it offers (the provider that lists and searches them is search::ResourceProvider).

#include "platform/actions/spec.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace actions {

struct Resource {
    std::string id;
    std::string kind;
    std::string label;
    std::vector<ActionSpec> actions;

    // The action with this verb, or null.
    ActionSpec const* action(std::string_view verb) const;
};

} // namespace actions
