#pragma once

// "Load more rows" in the window: a button at the right end of the results strip while the
// result on screen can give more rows, Control+Shift+L, the palette's action, and the grid
// asking when its view nears the last row held or on Control+End. Past the memory bound the
// strip says so instead. UI thread only.

#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <optional>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_load_more_id = "db.results.load-more";
inline constexpr std::string_view k_loading_rows_label = "Loading rows…";
inline constexpr char const* k_no_more_rows_message = "the result has no more rows to load";
// Rows from the end of what is held at which the view asks for the next page.
inline constexpr std::size_t k_load_ahead_rows = 200;

// Asks for the next page of the result on screen; true when asked.
bool load_more_from_window(DbClientApp& app);

// Draws the button (or "Loading rows…", or the memory note) at the right end of `strip` and
// records the button's rectangle; answers the x where the status text must end.
double draw_load_more(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& strip);

bool load_more_key(DbClientApp& app, ui::KeyEvent const& key);
bool load_more_click(DbClientApp& app, ui::Point p);

// The grid's view shows rows near the end of what is held: the next page is asked for.
void load_ahead(DbClientApp& app);
// Control+End on the Query grid: the next page is asked for and the current cell goes to its
// last row when it arrives (follow_end_of_rows).
void load_to_end(DbClientApp& app);
// Moves the current cell to the last row once a page asked for by load_to_end arrived.
void follow_end_of_rows(DbClientApp& app);

std::optional<ui::a11y::AccessNode> load_more_access_node(DbClientApp const& app);
ui::ActionResult load_more_semantic_action(DbClientApp& app, std::string_view id,
                                           ui::SemanticAction const& action);

} // namespace dbc::view
