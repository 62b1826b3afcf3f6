#pragma once

// Input for the grid of the current tab (the query grid on the Query tab, the data grid on the
// Data tab): hover, wheel scrolling and header clicks. Nothing happens on the Structure tab or
// while the tab has no result.

#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// Updates the hovered row of the current tab's grid.
void grid_pointer_moved(DbClientApp& app, ui::Point pointer);
// The pointer left the window: no row is hovered.
void grid_pointer_left(DbClientApp& app);
// Whether the pointer is over the current tab's grid (and the tab has a result to scroll).
bool grid_contains(DbClientApp& app, ui::Point pointer);
// Scrolls the current tab's grid by rows, kept within the rows.
void grid_scroll_rows(DbClientApp& app, long long delta);
// Scrolls the current tab's grid horizontally by pixels, kept within its width.
void grid_scroll_horizontally(DbClientApp& app, double delta);
// A click on the current tab's header row sorts by that column; with Control it selects the
// column instead (with Control+Shift, the columns from the selection's anchor to it). True
// when it took the click.
bool grid_header_click(DbClientApp& app, ui::Point pointer, ui::Modifiers modifiers = {});
// A press on a cell of the current tab's grid focuses the grid with that cell current and
// selected (with Shift, the selection grows to it), and holds it so a drag grows the
// selection; true when it did.
bool grid_focus_click(DbClientApp& app, ui::Point pointer, ui::Modifiers modifiers = {});
// While a press on a cell is held, the selection grows to the cell under the pointer (rows
// above or below the grid scroll into view). True when a press was held.
bool grid_pointer_dragged(DbClientApp& app, ui::Point pointer);
// The held press ends; true when one was held.
bool grid_button_released(DbClientApp& app);
// Whether a press on the grid is held (the window keeps sending pointer moves).
bool grid_selecting(DbClientApp const& app);
// A primary press on a header's right edge holds it for resizing; a double click there fits
// the column to its visible texts. True when it took the press.
bool grid_edge_press(DbClientApp& app, ui::ButtonEvent const& button);
// While an edge is held, the column follows the pointer; true when one was held.
bool grid_edge_dragged(DbClientApp& app, ui::Point pointer);
// Whether `pointer` is over a header edge of the current tab's grid (or one is held).
bool grid_over_edge(DbClientApp const& app, ui::Point pointer);

} // namespace dbc::view
