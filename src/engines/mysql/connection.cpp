#include "engines/mysql/connection_impl.hpp"

#include <fmt/format.h>

#include <string>

namespace dbc::mysql {

std::expected<std::unique_ptr<Session>, std::string>
open_session(ConnectionProfile const& profile) {
    auto options = std::make_shared<ConnectOptions const>(options_from_profile(profile));
    auto handle = open_handle(*options);
    if (!handle)
        return std::unexpected(handle.error());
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
    if (state.killing.exchange(true))
        return;
    auto handle = open_handle(*state.options);
    if (handle) {
        auto const sql = fmt::format("KILL QUERY {}", state.connection_id);
        // KILL answers with an OK packet; nothing to read before closing. A failure is ignored
        // like a kill that finds nothing to stop.
        mysql_real_query(handle->get(), sql.data(), sql.size());
    }
    state.killing = false;
}

} // namespace dbc::mysql
