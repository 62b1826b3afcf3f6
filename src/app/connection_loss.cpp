/*
 * Tracks a connection the server ended for the active profile. apply_link_change moves the session
 * and profile flags between connected and lost and sets the failure status. may_use_server lets
 * requests through in either state. reconnect_profile supplies the copy, with its remembered
 * password, that the next request carries to connect again.
 */
#include "app/connection_loss.hpp"

#include "app/display_name.hpp"

#include <fmt/format.h>

namespace dbc {

std::string connection_lost_text(std::string_view name, std::string_view reason) {
    return fmt::format("Connection to {} lost: {}", isolated_name(name), reason);
}

bool may_use_server(DbSession const& session) {
    // Lost still counts as usable, since the request that follows carries reconnect_profile's
    // copy.
    return session.active_profile() != nullptr && (session.connected || session.connection_lost);
}

std::optional<ConnectionProfile> reconnect_profile(DbSession const& session) {
    auto const* profile = session.active_profile();
    if (!profile || !session.connection_lost)
        return std::nullopt;
    // The password goes only into the copy; the session's own profile record is left without it.
    ConnectionProfile copy = *profile;
    if (auto it = session.passwords.find(copy.id); it != session.passwords.end())
        copy.password = it->second;
    return copy;
}

bool apply_link_change(DbSession& session, LinkChange change, Outcome const& outcome) {
    auto* profile = session.active_profile();
    if (!profile)
        return false;
    switch (change) {
    case LinkChange::None:
        return false;
    case LinkChange::Reconnected:
        session.connected = true;
        session.connection_lost = false;
        profile->connected = true;
        return false;
    case LinkChange::Lost:
        session.connected = false;
        session.connection_lost = true;
        profile->connected = false;
        session.status = AppStatus::failed(
            connection_lost_text(profile->name, outcome ? std::string_view() : outcome.error()));
        return true;
    }
    return false;
}

} // namespace dbc
