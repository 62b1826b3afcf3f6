#pragma once

// The schema tree in the sidebar: schemas, their relations and, when expanded, columns.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace dbc::view {

struct SchemaTreeState {
    // "main" is expanded at start.
    std::set<std::string> expanded_schemas{"main"};
    std::set<std::pair<std::string, std::string>> expanded_relations;
    std::size_t first_row = 0;
    // The highlighted row's relation, kept apart from the session's selected relation.
    std::optional<std::pair<std::string, std::string>> highlighted;
};

} // namespace dbc::view
