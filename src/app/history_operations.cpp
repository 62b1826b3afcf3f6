/*
 * Carries out the palette's history operations on the app's session. Each needs the local history
 * to exist. The entry operations look their entry up by id and its connection by the profile id
 * the entry recorded. Failures come back as the message texts the header declares, or as one
 * naming the connection to use.
 */
#include "app/history_operations.hpp"

#include "app/connection_loss.hpp"
#include "app/connections.hpp"
#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "app/ui/input.hpp"
#include "app/ui/query_editor.hpp"
#include "doc/user_settings.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace dbc {

namespace {

// Returns a copy of the entry. It fails with the unavailable text when there is no local history,
// and with the gone text when the id is not found.
std::expected<HistoryEntry, std::string> entry_of(DbClientApp const& app, std::string_view id) {
    if (!app.session.local_history)
        return std::unexpected(k_history_unavailable);
    auto entry = app.session.local_history->find(id);
    if (!entry)
        return std::unexpected(k_history_entry_gone);
    return *entry;
}

// Where the entry's connection is listed; none when it was removed since.
std::optional<std::size_t> profile_index(DbSession const& session, std::string_view id) {
    // Compares the id's text form with each profile's; the first match wins.
    auto const& profiles = session.profiles;
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](ConnectionProfile const& p) { return p.id.to_string() == id; });
    if (it == profiles.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - profiles.begin());
}

} // namespace

std::expected<void, std::string> open_history_entry(DbClientApp& app,
                                                    db_operation::OpenHistoryEntry const& op) {
    auto entry = entry_of(app, op.entry_id);
    if (!entry)
        return std::unexpected(entry.error());
    auto& session = app.session;
    // The connection switches only outside a transaction, since reconnecting would end it. The
    // editor text is replaced whether or not it switched.
    if (auto index = profile_index(session, entry->connection_id);
        index && *index != session.active_index && session.transaction == TransactionState::None) {
        session.active_index = *index;
        connect_active(session);
    }
    view::switch_tab(app, ResultTab::Query);
    view::replace_editor_sql(app, entry->sql);
    app.editor.editor().set_focused(true);
    app.input.editor_focused = true;
    return {};
}

std::expected<void, std::string> run_history_entry(DbClientApp& app,
                                                   db_operation::RunHistoryEntry const& op) {
    auto entry = entry_of(app, op.entry_id);
    if (!entry)
        return std::unexpected(entry.error());
    auto& session = app.session;
    // A missing connection is its own error, distinct from one that exists but cannot be used now.
    auto index = profile_index(session, entry->connection_id);
    if (!index)
        return std::unexpected(k_history_connection_gone);
    // A run meant for another connection is refused, not redirected: the entry's connection must
    // be the active one and may_use_server must allow it.
    if (*index != session.active_index || !may_use_server(session))
        return std::unexpected(
            fmt::format("Connect to {} to run this again", session.profiles[*index].name));
    submit_sql(session, entry->sql, RunSource::History);
    return {};
}

std::expected<void, std::string> clear_history(DbClientApp& app) {
    if (!app.session.local_history)
        return std::unexpected(k_history_unavailable);
    app.session.local_history->clear();
    return {};
}

std::expected<void, std::string>
set_query_history(DbClientApp& app, std::filesystem::path const& config_folder, bool on) {
    if (!app.session.local_history)
        return std::unexpected(k_history_unavailable);
    app.session.local_history->set_enabled(on);
    // The choice holds for this run even when it cannot be kept for the next.
    return save_history_enabled(config_folder, on);
}

} // namespace dbc
