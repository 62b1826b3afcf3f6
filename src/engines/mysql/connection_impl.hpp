#pragma once

// What a MySQL connection holds, shared by the files that implement its operations.

#include "engines/mysql/client.hpp"
#include "engines/mysql/mysql_connection.hpp"

#include <atomic>
#include <memory>

namespace dbc::mysql {

enum class ServerFlavor : std::uint8_t { MariaDb, MySql };

struct Connection::Impl {
    Handle handle;
    std::shared_ptr<ConnectOptions const> options;
    ServerFlavor flavor = ServerFlavor::MariaDb;
};

struct KillTarget::State {
    std::shared_ptr<ConnectOptions const> options;
    std::uint32_t connection_id = 0;
    // Set while a kill_query() of this target waits for the server.
    mutable std::atomic<bool> killing{false};
};

} // namespace dbc::mysql
