#pragma once

// Opening MariaDB Connector/C handles from connection options, shared by the engine's
// connection and the second connection that cancellation opens.

#include "engines/engine.hpp"

#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace dbc::mysql {

inline constexpr std::chrono::seconds connect_timeout{10};

struct ConnectOptions {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> database;
    TlsSettings tls;
};

// Empty host → "localhost", port 0 → 3306; user, password and database only when not empty;
// the profile's TLS settings.
ConnectOptions options_from_profile(ConnectionProfile const& profile);

// Whether the handle's link is encrypted and with which TLS version.
LinkSecurity link_security(MYSQL* handle);

struct HandleCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};
using Handle = std::unique_ptr<MYSQL, HandleCloser>;

// A connected handle in blocking mode, or the error text of the failed attempt.
// Any thread; each handle is then used by one thread at a time.
// On failure `error_number` (when given) receives the client's error number.
std::expected<Handle, std::string> open_handle(ConnectOptions const& options,
                                               unsigned int* error_number = nullptr);

} // namespace dbc::mysql
