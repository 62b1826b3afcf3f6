#pragma once

// The connection row's menu (secondary click on a row, or the row's accessible "show menu"):
// Connect, Edit connection…, Duplicate connection and Remove connection. The built-in sample
// offers Connect only. UI thread only.

#include "engines/engine.hpp"
#include "engines/uuid.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/widgets/context_menu.hpp"

#include <optional>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

class ConnectionMenu {
public:
    static constexpr char const* k_id = "db.connection-menu";
    enum class Choice : std::uint8_t { Connect, Edit, Duplicate, Remove };

    ConnectionMenu();

    // Opens below the row (inside `bounds`) with the items the profile offers; the first item
    // takes keyboard focus.
    void open(ConnectionProfile const& profile, ui::Rect const& row, ui::Rect const& bounds);
    // The profile the menu was opened for.
    Uuid const& target() const { return m_target; }
    // The chosen item, once.
    std::optional<Choice> take_choice();

    ui::ContextMenu& menu() { return m_menu; }
    ui::ContextMenu const& menu() const { return m_menu; }

private:
    ui::ContextMenu m_menu;
    Uuid m_target;
};

// Opens the menu for the profile at `index`, anchored to its sidebar row.
void open_connection_menu(DbClientApp& app, std::size_t index);
// Carries out the chosen item, if any; a failure becomes the status.
void apply_connection_menu(DbClientApp& app);

} // namespace dbc::view
