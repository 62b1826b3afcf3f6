#pragma once

// An SSH tunnel through the system's `ssh`: a local forward from a free loopback port to the
// database server, as seen from the SSH host. Lives as long as the value; dropping it ends ssh.
// Worker thread only.

#include "engines/engine.hpp"
#include "worker/child_process.hpp"
#include "worker/known_hosts.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace dbc {

// Why a tunnel did not open: a host key the user has not accepted yet (with what the server
// offers, for the user to check), or a text the user reads.
struct TunnelRefused {
    std::string error;
    std::optional<UnknownHostKey> unknown_key;
};

// The arguments of ssh for a tunnel from 127.0.0.1:`local_port` to `target_host`:`target_port`
// through `ssh`, checking host keys against `known_hosts` only, never asking anything.
std::vector<std::string> ssh_tunnel_arguments(SshTunnelSettings const& ssh,
                                              std::string const& target_host,
                                              std::uint16_t target_port, std::uint16_t local_port,
                                              std::filesystem::path const& known_hosts);

class SshTunnel {
public:
    // Starts ssh and waits until the forwarded port accepts connections (or ssh ends, or the
    // connect timeout passes). The error is what ssh said, made readable.
    static std::expected<SshTunnel, TunnelRefused> open(SshTunnelSettings const& ssh,
                                                        std::string const& target_host,
                                                        std::uint16_t target_port,
                                                        std::filesystem::path const& known_hosts);

    std::uint16_t local_port() const { return m_local_port; }
    // False once ssh ended.
    bool running() { return m_process.running(); }

private:
    SshTunnel(ChildProcess process, std::uint16_t port)
        : m_process(std::move(process)), m_local_port(port) {}

    ChildProcess m_process;
    std::uint16_t m_local_port = 0;
};

} // namespace dbc
