#include "engines/mysql/connection_impl.hpp"

#include <fmt/format.h>

#include <string>

namespace dbc::mysql {

std::expected<Connection, std::string> Connection::open(ConnectionProfile const& profile) {
    auto options = std::make_shared<ConnectOptions const>(options_from_profile(profile));
    auto handle = open_handle(*options);
    if (!handle)
        return std::unexpected(handle.error());
    auto impl = std::make_unique<Impl>();
    impl->flavor = mariadb_connection(handle->get()) ? ServerFlavor::MariaDb : ServerFlavor::MySql;
    impl->handle = std::move(*handle);
    impl->options = std::move(options);
    return Connection(std::move(impl));
}

Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

KillTarget Connection::kill_target() const {
    auto state = std::make_shared<KillTarget::State>();
    state->options = m_impl->options;
    state->connection_id = static_cast<std::uint32_t>(mysql_thread_id(m_impl->handle.get()));
    return KillTarget(std::move(state));
}

std::uint32_t KillTarget::connection_id() const {
    return m_state ? m_state->connection_id : 0;
}

void KillTarget::kill_query() const {
    if (!m_state || m_state->killing.exchange(true))
        return;
    auto handle = open_handle(*m_state->options);
    if (handle) {
        auto const sql = fmt::format("KILL QUERY {}", m_state->connection_id);
        // KILL answers with an OK packet; nothing to read before closing. A failure is ignored
        // like a kill that finds nothing to stop.
        mysql_real_query(handle->get(), sql.data(), sql.size());
    }
    m_state->killing = false;
}

bool KillTarget::in_flight() const {
    return m_state && m_state->killing.load();
}

} // namespace dbc::mysql
