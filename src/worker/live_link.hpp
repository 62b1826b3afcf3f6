#pragma once

// The worker's live connection with the SSH tunnel it runs through, if any. Worker thread only.

#include "engines/connection.hpp"
#include "worker/known_hosts.hpp"
#include "worker/ssh_tunnel.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace dbc {

struct LiveLink {
    // Declared first, so destroyed last: the connection closes before its tunnel ends.
    std::optional<SshTunnel> tunnel;
    DbConnection connection;
    LinkSecurity security;
};

struct LinkRefused {
    std::string error;
    PasswordNeed need = PasswordNeed::None;
    std::optional<UnknownHostKey> unknown_key;
};

// Opens the profile's tunnel when it has one (checking host keys against `known_hosts`), then
// connects the engine through it.
std::expected<std::unique_ptr<LiveLink>, LinkRefused>
open_live_link(ConnectionProfile const& profile, std::filesystem::path const& known_hosts);

} // namespace dbc
