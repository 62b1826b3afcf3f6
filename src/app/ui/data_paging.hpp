#pragma once

// Paging through a relation on the Data tab: "‹ Previous" and "Next ›" at the right end of the
// Data strip and Control+PageUp / Control+PageDown move `page_offset` by `page_size`, never
// below 0 and never past the last page when the catalog knows the row count; without a count
// Next is offered while the page on screen is full. The rows are requested with the new offset
// (their answer is applied only while it echoes that offset). UI thread only.

#include "app/session.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr std::string_view k_previous_page_label = "‹ Previous";
inline constexpr std::string_view k_next_page_label = "Next ›";
inline constexpr std::string_view k_previous_page_id = "db.data.previous-page";
inline constexpr std::string_view k_next_page_id = "db.data.next-page";

struct DataPaging {
    bool previous = false;
    bool next = false;
};

// Which moves are offered; nothing while no page of the selected relation is on screen.
std::optional<DataPaging> data_paging(DbSession const& session);
// Move one page and request its rows; false (and nothing changes) when the move is not offered.
bool page_previous(DbSession& session);
bool page_next(DbSession& session);

// The two controls at the right end of `strip`, Next rightmost.
struct PagingRects {
    ui::Rect previous;
    ui::Rect next;
};
PagingRects data_paging_rects(ui::Rect const& strip, ui::TextRenderer& text);

// Draws the controls while a page is on screen (a move not offered is drawn dimmed) and
// records them in the hit rectangles (`previous_page`, `next_page`).
void draw_data_paging(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& strip);

// Control+PageUp / Control+PageDown on the Data tab; a press on a recorded control.
bool data_paging_key(DbClientApp& app, ui::KeyEvent const& key);
bool data_paging_click(DbClientApp& app, ui::Point p);

// "db.data.previous-page" and "db.data.next-page" while a page is on screen (a move not offered
// is disabled).
std::vector<ui::a11y::AccessNode> data_paging_access_nodes(DbClientApp const& app);
ui::ActionResult data_paging_semantic_action(DbClientApp& app, std::string_view id,
                                             ui::SemanticAction const& action);

} // namespace dbc::view
