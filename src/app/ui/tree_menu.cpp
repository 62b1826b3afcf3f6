/*
 * Builds the catalog tree's context menu and acts on the chosen item. open rebuilds the menu from
 * k_items each time, filtered by the kind of row, and stores the schema and table that the action
 * later uses. take_choice maps the chosen item's id back to a Choice through the same table.
 * open_tree_menu_at_cursor works out the keyboard row's rectangle for keyboard use, and
 * apply_tree_menu turns the choice into a database operation for the active profile.
 */
#include "app/ui/tree_menu.hpp"

#include "app/db_client_app.hpp"
#include "app/resources.hpp"

#include <string_view>

namespace dbc::view {

namespace {

// Links a Choice to its label and id. take_choice matches on the id, so each id must be distinct.
struct Item {
    TreeMenu::Choice choice;
    std::string_view label;
    char const* id;
};

constexpr Item k_items[] = {
    {TreeMenu::Choice::Browse, "Browse rows", "db.tree-menu.browse"},
    {TreeMenu::Choice::ImportCsv, k_import_csv_label, "db.tree-menu.import-csv"},
    {TreeMenu::Choice::CreateFromCsv, k_create_table_from_csv_label,
     "db.tree-menu.create-from-csv"},
};

} // namespace

TreeMenu::TreeMenu() : m_menu(k_id) {}

void TreeMenu::open(std::string schema, std::string table, bool is_table, ui::Rect const& row,
                    ui::Rect const& bounds) {
    m_schema = std::move(schema);
    m_table = std::move(table);
    // A fresh menu, so items left over from the last opening are dropped.
    m_menu = ui::ContextMenu(k_id);
    for (auto const& item : k_items) {
        // A schema row, which has an empty table, offers no Browse; a relation that is not a table
        // offers no Import. Create from CSV is always offered.
        if (item.choice == Choice::Browse && m_table.empty())
            continue;
        if (item.choice == Choice::ImportCsv && !is_table)
            continue;
        m_menu.push(std::string(item.label), item.id);
    }
    m_menu.open_anchored(row, bounds);
    m_menu.focus_first_action();
}

std::optional<TreeMenu::Choice> TreeMenu::take_choice() {
    auto const chosen = m_menu.take_chosen();
    // No choice, or an index past the item count, gives nothing.
    if (!chosen || *chosen >= m_menu.item_count())
        return std::nullopt;
    std::string_view const id = m_menu.item_id(*chosen);
    for (auto const& item : k_items)
        if (id == item.id)
            return item.choice;
    return std::nullopt;
}

bool open_tree_menu_at_cursor(DbClientApp& app) {
    auto& tree = app.tree;
    auto const& catalog = app.session.catalog;
    if (tree.cursor >= tree.rows.size())
        return false;
    TreeRow const row = tree.rows[tree.cursor];
    if (row.schema >= catalog.size())
        return false;
    auto const& schema = catalog[row.schema];
    std::string table;
    bool is_table = false;
    // Schema rows, and rows whose relation index is out of range, leave the table empty; the menu
    // then shows only Create from CSV.
    if (row.kind != TreeRowKind::Schema && row.relation < schema.tables.size()) {
        table = schema.tables[row.relation].name;
        is_table = schema.tables[row.relation].kind == TableKind::Table;
    }
    // The keyboard row's rectangle, from the tree's geometry.
    double const top =
        tree.rect.y0 + tree.header_height +
        static_cast<double>(tree.cursor >= tree.first_row ? tree.cursor - tree.first_row : 0) *
            tree.row_height;
    // Rows above first_row are placed at offset 0. For example, cursor 12, first_row 10 and
    // row_height 24 put the top 48 below the header.
    ui::Rect const rect{tree.rect.x0, top, tree.rect.x1, top + tree.row_height};
    app.tree_menu.open(schema.name, std::move(table), is_table, rect, app.layout.layout.window);
    return true;
}

void apply_tree_menu(DbClientApp& app) {
    auto const choice = app.tree_menu.take_choice();
    if (!choice)
        return;
    // Without an active profile, the choice is dropped; take_choice has already consumed it.
    auto const* profile = app.session.active_profile();
    if (!profile)
        return;
    std::string const id = profile->id.to_string();
    auto const& menu = app.tree_menu;
    // A default-constructed expected holds success; every case below assigns to it.
    std::expected<void, std::string> done;
    switch (*choice) {
    case TreeMenu::Choice::Browse:
        done = app.carry_out(db_operation::BrowseTable{id, menu.schema(), menu.table()});
        break;
    case TreeMenu::Choice::ImportCsv:
        done = app.carry_out(db_operation::ImportCsv{id, menu.schema(), menu.table()});
        break;
    case TreeMenu::Choice::CreateFromCsv:
        done = app.carry_out(db_operation::CreateTableFromCsv{id, menu.schema()});
        break;
    }
    // Only failures touch the status; a success leaves it for the operation to set.
    if (!done)
        app.session.status = AppStatus::failed(done.error());
}

} // namespace dbc::view
