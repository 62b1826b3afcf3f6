#pragma once

// The window's focus chain: which stops exist in which order (toggle, connections, New
// connection, schema tree, tabs, the toolbar's buttons, editor, divider, results, status), the
// modal layers over them (the connection dialog, the confirmation, the resize menu, the
// snippets menu), where each stop's ring is drawn, and which accessibility node carries the
// focus. Keys are in keyboard.hpp. UI thread only.

#include "platform/ui/focus.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// Stop ids: the accessibility ids of the controls, so a stop and its node are named once.
inline constexpr std::string_view k_toggle_stop = "db.sidebar.toggle";
inline constexpr std::string_view k_connections_stop = "db.connections";
inline constexpr std::string_view k_new_connection_stop = "db.new-connection";
inline constexpr std::string_view k_tree_stop = "db.schema-tree";
// The tree's filter field, which has the keyboard while a filter is typed.
inline constexpr char const* k_tree_filter_id = "db.schema-filter";
inline constexpr std::string_view k_tabs_stop = "db.tabs";
inline constexpr std::string_view k_run_stop = "db.query.run";
inline constexpr std::string_view k_snippets_stop = "db.query.snippets";
inline constexpr std::string_view k_editor_stop = "db.editor.sql";
inline constexpr std::string_view k_query_results_stop = "db.query-results";
inline constexpr std::string_view k_table_rows_stop = "db.table-rows";
inline constexpr std::string_view k_status_stop = "db.status";

// The keyboard's state beside the chain: the row each list's arrows stand on.
struct FocusState {
    ui::FocusChain chain;
    // The connection row the list's arrows stand on.
    std::size_t connection_row = 0;
    // The snippets menu's highlighted row while it is open.
    std::size_t snippet_row = 0;
    // The editor takes focus at the first declaration that offers it.
    bool started = false;
};

// Declares the stops of the window's present state to the chain and hands the editor and the
// divider their focus flags. Called before and after every event and at every frame, so focus
// follows whatever opened or closed.
void sync_focus(DbClientApp& app);
// Focuses a stop (a click on a control that keeps focus, a semantic Focus action); false when
// the stop is not there now.
bool focus_stop(DbClientApp& app, std::string_view id);
bool stop_focused(DbClientApp const& app, std::string_view id);
// Tab, Shift+Tab, F6 and Shift+F6 along the chain.
bool move_focus(DbClientApp& app, ui::FocusMove move);

// Where the focused stop's ring goes, from the rectangles of the last draw.
struct FocusRing {
    ui::Rect rect;
    double radius = 6.0;
    bool inner = false; // drawn inside the rectangle (rows, cells, text areas)
};
std::optional<FocusRing> focus_ring(DbClientApp const& app);
// Draws the focused stop's ring; call after the focused control is drawn.
void draw_focus(DbClientApp const& app, ui::Scene& scene, ui::Theme const& theme);

// The accessibility id of the node that has keyboard focus: a list's focused row, the tree's
// row, the selected tab, a button, the editor, the grid's current cell or header.
std::optional<std::string> focused_node_id(DbClientApp const& app);

} // namespace dbc::view
