/*
 * Opens a MySQL or MariaDB session from a connection profile and cancels a session's running query
 * from another thread. open_session builds the connect options once and keeps them behind a shared
 * pointer. kill_state copies that pointer and the server's connection id, so kill_query can open a
 * second connection and send KILL QUERY while the first one stays blocked.
 */
#include "engines/mysql/connection_impl.hpp"

#include <fmt/format.h>

#include <string>

namespace dbc::mysql {

std::expected<std::unique_ptr<Session>, std::string> open_session(ConnectionProfile const& profile,
                                                                  PasswordNeed* need) {
    // Shared rather than copied because every KillState made from this session keeps the same
    // options to reconnect with.
    auto options = std::make_shared<ConnectOptions const>(options_from_profile(profile));
    unsigned int error_number = 0;
    auto handle = open_handle(*options, &error_number);
    if (!handle) {
        // 1045 access denied, 1698 access denied without a password.
        if (need != nullptr && (error_number == 1045 || error_number == 1698))
            *need = profile.password.empty() ? PasswordNeed::Missing : PasswordNeed::Refused;
        return std::unexpected(handle.error());
    }
    auto session = std::make_unique<Session>();
    session->flavor =
        mariadb_connection(handle->get()) ? ServerFlavor::MariaDb : ServerFlavor::MySql;
    session->handle = std::move(*handle);
    session->options = std::move(options);
    return session;
}

std::unique_ptr<KillState> kill_state(Session const& session) {
    auto state = std::make_unique<KillState>();
    state->options = session.options;
    state->connection_id = static_cast<std::uint32_t>(mysql_thread_id(session.handle.get()));
    return state;
}

void kill_query(KillState const& state) {
    // exchange returns the earlier value, so a second call made while a kill is still connecting
    // or waiting returns at once instead of opening another connection.
    if (state.killing.exchange(true))
        return;
    auto handle = open_handle(*state.options);
    if (handle) {
        auto const sql = fmt::format("KILL QUERY {}", state.connection_id);
        // KILL answers with an OK packet; nothing to read before closing. A failure is ignored
        // like a kill that finds nothing to stop.
        mysql_real_query(handle->get(), sql.data(), sql.size());
    }
    // Cleared whether or not the second connection opened, so a later cancel of the same state can
    // try again.
    state.killing = false;
}

} // namespace dbc::mysql
