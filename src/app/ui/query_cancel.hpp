#pragma once

// Cancelling the running query from the window: the "■  Cancel" button after the Query
// toolbar's Snippets button and Control+Period, both shown or taken only while a query runs
// (`running_query`). They issue the same cancel as a tracked task's poll with cancel
// ("Cancelling query…"). UI thread only.

#include "app/session.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <optional>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_cancel_query_label = "■  Cancel";
inline constexpr std::string_view k_cancel_query_id = "db.query.cancel";
inline constexpr std::string_view k_cancel_query_name = "Cancel query";

// The button's rectangle: after the Snippets button, as high as it, 8 apart.
ui::Rect query_cancel_rect(ui::Rect const& snippets_button, ui::TextRenderer& text);

// Draws the button while a query runs and records its rectangle in the hit rectangles
// (`cancel_button`); records nothing otherwise.
void draw_query_cancel(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                       ui::Theme const& theme, ui::Rect const& snippets_button);

// Cancels the running query when the worker executes it now (its entry is in the cancel slot);
// true when a cancellation was issued.
bool cancel_query_from_window(DbClientApp& app);

// Control+Period (Command+Period) while a query runs; true when taken.
bool query_cancel_key(DbClientApp& app, ui::KeyEvent const& key);
// A press on the recorded button; true when taken.
bool query_cancel_click(DbClientApp& app, ui::Point p);

// "db.query.cancel" ("Cancel query"), only while a query runs.
std::optional<ui::a11y::AccessNode> query_cancel_access_node(DbClientApp const& app);
ui::ActionResult query_cancel_semantic_action(DbClientApp& app, std::string_view id,
                                              ui::SemanticAction const& action);

} // namespace dbc::view
