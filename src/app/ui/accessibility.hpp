#pragma once

// The window's accessibility tree and the semantic actions addressed to its ids.

#include "platform/ui/a11y.hpp"
#include "platform/ui/semantic.hpp"

#include <optional>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

std::optional<ui::a11y::AccessNode> workspace_accessibility(DbClientApp const& app);
ui::ActionResult workspace_semantic_action(DbClientApp& app, std::string_view id,
                                           ui::SemanticAction const& action);

} // namespace dbc::view
