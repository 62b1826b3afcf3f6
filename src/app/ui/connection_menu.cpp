/*
 * Builds the context menu of a sidebar connection row and carries out its choice. open fills a
 * ui::ContextMenu from the item table, anchored to the row, and records the profile's id.
 * take_choice maps the chosen item's id back to a Choice. apply_connection_menu acts on that id
 * and turns a failure into the status.
 */
#include "app/ui/connection_menu.hpp"

#include "app/db_client_app.hpp"

#include <string_view>

namespace dbc::view {

namespace {

struct Item {
    ConnectionMenu::Choice choice;
    char const* label;
    char const* id;
};

// take_choice finds the choice by comparing ids, so each id must stay unique here.
constexpr Item k_items[] = {
    {ConnectionMenu::Choice::Connect, "Connect", "db.connection-menu.connect"},
    {ConnectionMenu::Choice::Edit, "Edit connection…", "db.connection-menu.edit"},
    {ConnectionMenu::Choice::Duplicate, "Duplicate connection", "db.connection-menu.duplicate"},
    {ConnectionMenu::Choice::Remove, "Remove connection", "db.connection-menu.remove"},
};

} // namespace

ConnectionMenu::ConnectionMenu() : m_menu(k_id) {}

void ConnectionMenu::open(ConnectionProfile const& profile, ui::Rect const& row,
                          ui::Rect const& bounds) {
    m_target = profile.id;
    // Rebuilt on every open so that items from an earlier profile are gone; a sample profile gets
    // only Connect.
    m_menu = ui::ContextMenu(k_id);
    for (auto const& item : k_items) {
        if (profile.is_sample && item.choice != Choice::Connect)
            continue;
        m_menu.push(item.label, item.id);
    }
    m_menu.open_anchored(row, bounds);
    m_menu.focus_first_action();
}

std::optional<ConnectionMenu::Choice> ConnectionMenu::take_choice() {
    auto const chosen = m_menu.take_chosen();
    if (!chosen || *chosen >= m_menu.item_count())
        return std::nullopt;
    std::string_view const id = m_menu.item_id(*chosen);
    for (auto const& item : k_items)
        if (id == item.id)
            return item.choice;
    return std::nullopt;
}

void open_connection_menu(DbClientApp& app, std::size_t index) {
    if (index >= app.session.profiles.size())
        return;
    // The whole sidebar is the anchor when no recorded row hit carries this index.
    ui::Rect row = app.layout.layout.sidebar;
    for (auto const& hit : app.layout.hits.connection_rows)
        if (hit.index == index)
            row = hit.rect;
    app.connection_menu.open(app.session.profiles[index], row, app.layout.layout.window);
}

void apply_connection_menu(DbClientApp& app) {
    auto const choice = app.connection_menu.take_choice();
    if (!choice)
        return;
    Uuid const id = app.connection_menu.target();
    // A default-constructed expected<void, …> holds success, so Remove, which returns nothing,
    // never sets a failure status.
    std::expected<void, std::string> done;
    switch (*choice) {
    case ConnectionMenu::Choice::Connect:
        done = app.carry_out(db_operation::Connect{id.to_string()});
        break;
    case ConnectionMenu::Choice::Edit:
        done = app.edit_connection(id);
        break;
    case ConnectionMenu::Choice::Duplicate:
        done = app.duplicate_connection(id);
        break;
    case ConnectionMenu::Choice::Remove:
        // The index is looked up again by id; if the profile is gone, nothing is removed.
        for (std::size_t i = 0; i < app.session.profiles.size(); ++i) {
            if (app.session.profiles[i].id == id) {
                app.remove_connection(i);
                break;
            }
        }
        break;
    }
    if (!done)
        app.session.status = AppStatus::failed(done.error());
}

} // namespace dbc::view
