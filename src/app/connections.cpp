#include "app/connections.hpp"

#include "app/display_name.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace dbc {

void mark_all_disconnected(DbSession& session) {
    session.connected = false;
    session.connection_lost = false;
    session.link_security = {};
    for (auto& profile : session.profiles)
        profile.connected = false;
}

void connect_active(DbSession& session) {
    // A held statement was meant for the connection that was active when it was held.
    session.pending_confirmation.reset();
    auto const* active = session.active_profile();
    if (!active) {
        mark_all_disconnected(session);
        set_catalog(session, {});
        return;
    }
    ConnectionProfile copy = *active;
    if (auto it = session.passwords.find(copy.id); it != session.passwords.end())
        copy.password = it->second;
    // The worker holds one connection: whichever was open closes once this one opens (or fails
    // to), so no profile counts as connected from here on until the answer says so.
    mark_all_disconnected(session);
    session.transaction = TransactionState::None;
    session.running_query.reset();
    session.cancel_requested.reset();
    session.query_result.reset();
    session.table_rows.reset();
    session.table_error.reset();
    set_catalog(session, {});
    session.status = AppStatus::working(fmt::format("Connecting to {}…", isolated_name(copy.name)));
    session.worker.send(ConnectRequest{std::move(copy)});
}

void set_catalog(DbSession& session, Catalog catalog) {
    session.catalog = std::move(catalog);
    ++session.catalog_version;
    // Steps of an earlier listing are dropped from here on.
    begin_listing(session, 0, false);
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
    session.connection_lost = false;
    session.link_security = std::move(response.security);
    set_catalog(session, std::move(response.catalog));
    begin_listing(session, response.listing, response.catalog_follows);
    profile->connected = true;
    // The built-in sample connects silently.
    if (profile->is_sample)
        session.status = AppStatus::ready();
    else
        session.status =
            AppStatus::done(fmt::format("Connected to {}", isolated_name(response.profile_name)));
}

void apply_connect_failed(DbSession& session, ConnectFailed response) {
    auto* profile = session.active_profile();
    if (!profile || profile->id != response.connection_id)
        return;
    session.connected = false;
    session.transaction = TransactionState::None;
    session.connection_lost = false;
    set_catalog(session, {});
    profile->connected = false;
    // A server engine that wants a password asks for it instead of ending in its error.
    if (response.password != PasswordNeed::None && profile->engine != EngineKind::Sqlite) {
        // Without a password of ours, libpq took one from its own sources.
        if (response.password == PasswordNeed::Refused && profile->engine == EngineKind::Postgres &&
            !session.passwords.contains(profile->id))
            response.error = fmt::format("{}: {}", k_libpq_password_refused, response.error);
        session.password_wanted = PasswordRequest{profile->id, response.password, response.error};
        if (response.password == PasswordNeed::Missing) {
            session.status = AppStatus::ready();
            return;
        }
    }
    // The fingerprints the SSH host offered, so the user can compare them with the server's.
    if (response.unknown_host_key && !response.unknown_host_key->fingerprints.empty()) {
        std::string offered;
        for (auto const& fingerprint : response.unknown_host_key->fingerprints)
            offered += (offered.empty() ? "" : ", ") + fingerprint;
        response.error = fmt::format("{} ({})", response.error, offered);
        // The window asks whether to trust it.
        session.host_key_wanted =
            HostKeyRequest{profile->id, std::move(*response.unknown_host_key)};
    }
    session.status = AppStatus::failed(std::move(response.error));
}

void remember_password(DbSession& session, Uuid const& id, std::string text) {
    if (text.empty())
        session.passwords.erase(id);
    else
        session.passwords.insert_or_assign(id, std::move(text));
}

namespace {

// Keeps the active profile by its id, or resets to the first profile, disconnected.
void keep_active(DbSession& session, std::optional<Uuid> const& active_id) {
    if (active_id) {
        for (std::size_t i = 0; i < session.profiles.size(); ++i) {
            if (session.profiles[i].id == *active_id) {
                session.active_index = i;
                return;
            }
        }
    }
    session.active_index = 0;
    mark_all_disconnected(session);
    session.transaction = TransactionState::None;
    session.query_result.reset();
    session.table_rows.reset();
    session.table_error.reset();
    set_catalog(session, {});
}

std::optional<Uuid> active_id(DbSession const& session) {
    if (auto const* active = session.active_profile())
        return active->id;
    return std::nullopt;
}

} // namespace

void sync_profiles(DbSession& session, std::vector<ConnectionProfile> profiles) {
    // By id: a teammate may add a thousand connections at once.
    std::map<Uuid, bool> connected;
    for (auto const& old : session.profiles)
        connected.emplace(old.id, old.connected);
    std::set<Uuid> listed;
    for (auto& profile : profiles) {
        listed.insert(profile.id);
        if (auto it = session.passwords.find(profile.id); it != session.passwords.end())
            profile.password = it->second;
        // Records read anew know nothing of connecting; the status dot would go grey at
        // every frame without this.
        if (auto it = connected.find(profile.id); it != connected.end())
            profile.connected = it->second;
    }
    std::erase_if(session.passwords,
                  [&](auto const& entry) { return !listed.contains(entry.first); });
    auto const remembered = active_id(session);
    session.profiles = std::move(profiles);
    keep_active(session, remembered);
}

void sync_passwords(DbSession& session) {
    for (auto& profile : session.profiles) {
        auto const kept = session.passwords.find(profile.id);
        if (kept == session.passwords.end())
            profile.password.clear();
        else if (profile.password != kept->second)
            profile.password = kept->second;
    }
}

void save_connection_in_memory(DbSession& session, ConnectionProfile profile) {
    std::string password = std::exchange(profile.password, std::string());
    remember_password(session, profile.id, std::move(password));
    session.profiles.push_back(std::move(profile));
    session.active_index = session.profiles.size() - 1;
    connect_active(session);
}

void remove_connection_in_memory(DbSession& session, std::size_t index) {
    if (index >= session.profiles.size())
        return;
    auto const remembered = active_id(session);
    session.profiles.erase(session.profiles.begin() + static_cast<std::ptrdiff_t>(index));
    keep_active(session, remembered);
}

} // namespace dbc
