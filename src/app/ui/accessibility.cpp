#include "app/ui/accessibility.hpp"

#include "app/db_client_app.hpp"

namespace dbc::view {

std::optional<ui::a11y::AccessNode> workspace_accessibility(DbClientApp const&) {
    return std::nullopt; // FIXME: the window's tree
}

ui::ActionResult workspace_semantic_action(DbClientApp&, std::string_view,
                                           ui::SemanticAction const&) {
    return ui::ActionResult::NotHandled;
}

} // namespace dbc::view
