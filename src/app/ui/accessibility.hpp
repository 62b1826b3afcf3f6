#pragma once

// The window's accessibility tree and the semantic actions addressed to its ids. The tree is
// rebuilt from the application state every frame; its ids are the window's semantic addresses.

#include "app/session.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/semantic.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr char const* k_confirm_cancel_id = "db.confirm.cancel";
inline constexpr char const* k_confirm_run_id = "db.confirm.run";
inline constexpr char const* k_snippets_menu_id = "db.query.snippets-menu";
inline constexpr std::string_view k_snippet_prefix = "db.snippet:";

std::optional<ui::a11y::AccessNode> workspace_accessibility(DbClientApp const& app);
ui::ActionResult workspace_semantic_action(DbClientApp& app, std::string_view id,
                                           ui::SemanticAction const& action);

// "db.table:" + schema + NUL + relation.
std::string table_node_id(std::string_view schema, std::string_view table);
// "db.column:" + schema + NUL + relation + NUL + column: a column row of the schema tree.
std::string column_node_id(std::string_view schema, std::string_view table,
                           std::string_view column);

// The connection dialog's subtree alone.
ui::a11y::AccessNode dialog_accessibility(DbClientApp const& app);

// The sidebar as the user meets it: effectively open (mode open, or automatic with the wide
// preference open in a wide window); the toggle button shown (narrow, or not fully revealed).
bool sidebar_effectively_open(DbClientApp const& app);
bool sidebar_toggle_shown(DbClientApp const& app);
} // namespace dbc::view
