#pragma once

// Connection URIs as users copy them from hosting panels and documentation:
//   postgres://user:password@host:port/database?sslmode=require
//   postgresql://…, mysql://…, mariadb://… (ssl-mode=REQUIRED and its like, or sslmode)
// Percent-escapes are decoded; an IPv6 host is bracketed ("[::1]").

#include "engines/engine.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {

struct ConnectionUri {
    EngineKind engine = EngineKind::Postgres;
    std::string user;
    // For this session only: never stored.
    std::string password;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string database;
    std::optional<TlsMode> tls_mode;
    std::string ca_file;
    std::string cert_file;
    std::string key_file;

    friend bool operator==(ConnectionUri const&, ConnectionUri const&) = default;
};

// The text (surrounding spaces aside) begins with one of the four schemes, in any case.
bool looks_like_connection_uri(std::string_view text);

// The URI's parts, or why it cannot be read (a text the user reads).
std::expected<ConnectionUri, std::string> parse_connection_uri(std::string_view text);

} // namespace dbc
