#pragma once

// Paging through a relation on the Data tab: "« First", "‹ Previous", "Next ›" and "Last »" at
// the right end of the Data strip, and Control+PageUp / Control+PageDown move `page_offset`, never
// below 0 and never past the last row when the count is known (the catalog's, or the server's for a
// filtered view); without a count Next is offered while the page on screen is full, and Last only
// with a key. With a key the pages are found by the key of the row next to them (data_view.hpp);
// the answer is applied only while it echoes the request. UI thread only.

#include "app/session.hpp"
#include "app/ui/results_grid.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_first_page_label = "« First";
inline constexpr std::string_view k_previous_page_label = "‹ Previous";
inline constexpr std::string_view k_next_page_label = "Next ›";
inline constexpr std::string_view k_last_page_label = "Last »";
inline constexpr std::string_view k_first_page_id = "db.data.first-page";
inline constexpr std::string_view k_previous_page_id = "db.data.previous-page";
inline constexpr std::string_view k_next_page_id = "db.data.next-page";
inline constexpr std::string_view k_last_page_id = "db.data.last-page";

struct DataPaging {
    bool first = false;
    bool previous = false;
    bool next = false;
    bool last = false;
};

// Which moves are offered; nothing while no page of the selected relation is on screen.
std::optional<DataPaging> data_paging(DbSession const& session);
// Move one page and request its rows; false (and nothing changes) when the move is not offered.
bool page_previous(DbSession& session);
bool page_next(DbSession& session);

// The controls at the right end of `strip`, Last rightmost.
struct PagingRects {
    ui::Rect first;
    ui::Rect previous;
    ui::Rect next;
    ui::Rect last;
};
PagingRects data_paging_rects(ui::Rect const& strip, ui::TextRenderer& text);

// Draws the controls while a page is on screen (a move not offered is drawn dimmed) and
// records them in the hit rectangles (`first_page`, `previous_page`, `next_page`, `last_page`).
void draw_data_paging(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& strip);

// Control+PageUp / Control+PageDown on the Data tab; a press on a recorded control.
bool data_paging_key(DbClientApp& app, ui::KeyEvent const& key);
bool data_paging_click(DbClientApp& app, ui::Point p);

// "db.data.first-page", "db.data.previous-page", "db.data.next-page" and "db.data.last-page"
// while a page is on screen (a move not offered is disabled).
std::vector<ui::a11y::AccessNode> data_paging_access_nodes(DbClientApp const& app);
ui::ActionResult data_paging_semantic_action(DbClientApp& app, std::string_view id,
                                             ui::SemanticAction const& action);

// "5,000": digits grouped by three with commas.
std::string grouped_count(std::uint64_t n);

// What the strip says after the rows about the view: "   ·   sorted by {column} ▲|▼" and
// "   ·   filtered"; empty for an unsorted, unfiltered view.
std::string data_view_suffix(DbSession const& session);

// The data grid shows the server's sort in its header and keeps the server's order.
void sync_data_grid_sort(GridState& grid, DbSession const& session);

} // namespace dbc::view
