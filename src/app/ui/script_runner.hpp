#pragma once

// Control+Shift+Enter: the editor's whole text as a script, driven one statement per answer,
// and the result tabs its results appear in (drawing, pointer, keys, accessibility). UI thread
// only.

#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <optional>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_result_tabs_stop = "db.result-tabs";
inline constexpr char const* k_result_tab_prefix = "db.result-tab:";
inline constexpr char const* k_no_statement_message = "The editor holds no statement to run";

// Splits the editor's text into its statements and sends the first; the results kept so far
// give way to the script's.
void run_editor_script(DbClientApp& app);
// Each frame after the worker's answers: a statement that ended moves the script on (its
// result becomes a tab, the next statement is tinted and sent) or ends it (a failure reported
// with its statement, a declined confirmation or a cancellation). Result tabs that no longer
// hold what is shown are dropped (a single statement's result stands alone).
void advance_script(DbClientApp& app);
// A script is running.
bool script_running(DbClientApp const& app);

// Shows result tab `i`.
void show_result_tab(DbClientApp& app, std::size_t i);
// Control+Page Up / Page Down and Alt+1…9 while the results or their tabs have focus; the
// arrows, Home and End on the focused strip. True when taken.
bool result_tabs_key(DbClientApp& app, ui::KeyEvent const& key);
// A click on a result tab. True when taken.
bool result_tabs_click(DbClientApp& app, ui::Point p);
// The strip above the grid (only for two results or more); returns the room it took.
double draw_result_strip(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                         ui::Theme const& theme, ui::Rect const& area);
// The page tab list, or nothing when no strip is shown.
std::optional<ui::a11y::AccessNode> result_tabs_access(DbClientApp const& app);
// "db.result-tab:{i}" activations.
bool result_tab_action(DbClientApp& app, std::string_view id);

} // namespace dbc::view
