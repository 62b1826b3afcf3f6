#pragma once

// The results grid's menu (secondary click on a cell or a header, the Menu key or Shift+F10 in
// the grid): Copy, Copy with headers, Copy as CSV, JSON, SQL INSERT and Markdown, Copy column
// name(s), and Fit column width for the current column. UI thread only.

#include "platform/ui/geometry.hpp"
#include "platform/ui/widgets/context_menu.hpp"

#include <cstdint>
#include <optional>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

class GridMenu {
public:
    static constexpr char const* k_id = "db.grid-menu";
    enum class Choice : std::uint8_t {
        Copy,
        CopyWithHeaders,
        CopyCsv,
        CopyJson,
        CopyInsert,
        CopyMarkdown,
        CopyColumnNames,
        FitColumn,
    };

    GridMenu();

    // Opens at `anchor` (inside `bounds`); "Copy column name" or "Copy column names" as the
    // selection holds one column or more. The first item takes keyboard focus.
    void open(ui::Rect const& anchor, ui::Rect const& bounds, std::size_t columns);
    std::optional<Choice> take_choice();

    ui::ContextMenu& menu() { return m_menu; }
    ui::ContextMenu const& menu() const { return m_menu; }

private:
    ui::ContextMenu m_menu;
};

// A secondary press on the current tab's grid: on a cell outside the selection the cell is
// selected first; on a cell or a header the menu opens at the pointer. True when it opened.
bool grid_menu_press(DbClientApp& app, ui::Point pointer);
// The Menu key or Shift+F10 with the grid focused: the menu opens at the current cell.
bool open_grid_menu_at_current(DbClientApp& app);
// Carries out the chosen item, if any.
void apply_grid_menu(DbClientApp& app);

} // namespace dbc::view
