/*
 * Opens the worker's connection for a profile: when the profile uses SSH, it first opens a tunnel
 * and points the engine at its local end, then connects and records the link's security along with
 * whether it was tunnelled.
 */
#include "worker/live_link.hpp"

#include <exception>

namespace dbc {

std::expected<std::unique_ptr<LiveLink>, LinkRefused>
open_live_link(ConnectionProfile const& profile, std::filesystem::path const& known_hosts) {
    std::optional<SshTunnel> tunnel;
    ConnectionProfile through = profile;
    // SQLite files and sample profiles never use a tunnel, even with SSH settings.
    bool const tunnelled =
        profile.engine != EngineKind::Sqlite && !profile.is_sample && profile.ssh.enabled();
    if (tunnelled) {
        // An empty host or a zero port falls back to localhost and the engine's default port, as
        // the SSH server sees them.
        std::string const target = profile.host.empty() ? std::string("localhost") : profile.host;
        std::uint16_t const port = profile.port == 0 ? default_port(profile.engine) : profile.port;
        auto opened = SshTunnel::open(profile.ssh, target, port, known_hosts);
        if (!opened)
            return std::unexpected(LinkRefused{std::move(opened.error().error), PasswordNeed::None,
                                               std::move(opened.error().unknown_key)});
        through.via_address = "127.0.0.1";
        through.via_port = opened->local_port();
        tunnel.emplace(std::move(*opened));
    }
    PasswordNeed need = PasswordNeed::None;
    std::expected<DbConnection, std::string> connection = std::unexpected(std::string());
    try {
        connection = connect(through, &need);
    } catch (std::exception const& e) {
        // An unexpected exception (an allocation failure) becomes the answer's text.
        connection = std::unexpected(std::string(e.what()));
    }
    // The copy's password is cleared once connect returns; on a refusal the tunnel closes as the
    // function returns.
    through.password.clear();
    if (!connection)
        return std::unexpected(LinkRefused{std::move(connection.error()), need, std::nullopt});
    LinkSecurity security = link_security(*connection);
    security.tunnelled = tunnelled;
    return std::make_unique<LiveLink>(
        LiveLink{std::move(tunnel), std::move(*connection), std::move(security)});
}

} // namespace dbc
