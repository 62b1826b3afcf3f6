#pragma once

// The catalog tree's menu on a schema or a relation (secondary click on its row, or the Menu
// key / Shift+F10 on the keyboard's row): Browse rows, Import CSV into table… (tables only) and
// Create table from CSV… (into the row's schema). UI thread only.

#include "platform/ui/geometry.hpp"
#include "platform/ui/widgets/context_menu.hpp"

#include <optional>
#include <string>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

class TreeMenu {
public:
    static constexpr char const* k_id = "db.tree-menu";
    enum class Choice : std::uint8_t { Browse, ImportCsv, CreateFromCsv };

    TreeMenu();

    // Opens beside the row with the items the row offers; the first item takes keyboard focus.
    // `table` is empty for a schema row.
    void open(std::string schema, std::string table, bool is_table, ui::Rect const& row,
              ui::Rect const& bounds);
    std::string const& schema() const { return m_schema; }
    std::string const& table() const { return m_table; }
    // The chosen item, once.
    std::optional<Choice> take_choice();

    ui::ContextMenu& menu() { return m_menu; }
    ui::ContextMenu const& menu() const { return m_menu; }

private:
    ui::ContextMenu m_menu;
    std::string m_schema;
    std::string m_table;
};

// Opens the menu for the tree's keyboard row; false when there is none.
bool open_tree_menu_at_cursor(DbClientApp& app);
// Carries out the chosen item, if any; a failure becomes the status.
void apply_tree_menu(DbClientApp& app);

} // namespace dbc::view
