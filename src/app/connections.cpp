#include "app/connections.hpp"

#include <fmt/format.h>

namespace dbc {

void connect_active(DbSession& session) {
    auto const* active = session.active_profile();
    if (!active) {
        session.connected = false;
        set_catalog(session, {});
        return;
    }
    ConnectionProfile copy = *active;
    if (auto it = session.passwords.find(copy.id); it != session.passwords.end())
        copy.password = it->second;
    session.connected = false;
    session.running_query.reset();
    session.cancel_requested.reset();
    session.query_result.reset();
    session.table_rows.reset();
    set_catalog(session, {});
    session.status = AppStatus::working(fmt::format("Connecting to {}…", copy.name));
    session.worker.send(ConnectRequest{std::move(copy)});
}

void set_catalog(DbSession& session, Catalog catalog) {
    session.catalog = std::move(catalog);
    session.selected_table.reset();
    if (session.catalog.empty())
        return;
    auto const& first = session.catalog.front();
    for (auto const& table : first.tables) {
        if (table.kind == TableKind::Table) {
            session.selected_table = TableRef{first.name, table.name};
            return;
        }
    }
}

void apply_connected(DbSession& session, Connected response) {
    auto* profile = session.active_profile();
    if (!profile || profile->id != response.connection_id)
        return;
    session.connected = true;
    set_catalog(session, std::move(response.catalog));
    profile->connected = true;
    // The built-in sample connects silently.
    if (profile->is_sample)
        session.status = AppStatus::ready();
    else
        session.status = AppStatus::done(fmt::format("Connected to {}", response.profile_name));
}

void apply_connect_failed(DbSession& session, ConnectFailed response) {
    auto* profile = session.active_profile();
    if (!profile || profile->id != response.connection_id)
        return;
    session.connected = false;
    set_catalog(session, {});
    profile->connected = false;
    session.status = AppStatus::failed(std::move(response.error));
}

} // namespace dbc
