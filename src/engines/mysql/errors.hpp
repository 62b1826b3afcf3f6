#pragma once

// The texts users read for Connector/C failures: "MySqlError { ERROR {code} ({state}): {message} }"
// for what the server reports, "IoError { … }" for a broken connection, "DriverError { … }" for
// what the client finds itself, "CodecError { … }" for packets it cannot read.

#include "engines/mysql/client.hpp"

#include <mysql.h>

#include <chrono>
#include <string>

namespace dbc::mysql {

// The last error of a connected handle.
std::string error_text(MYSQL* handle);
// The last error of a prepared statement.
std::string statement_error_text(MYSQL_STMT* statement);
// The error of a failed mysql_real_connect that started at `started`: refused and unreachable
// servers name the address and the system's reason; a connect or handshake that outlasted the
// timeout says so.
std::string connect_error_text(MYSQL* handle, ConnectOptions const& options,
                               std::chrono::steady_clock::time_point started);

} // namespace dbc::mysql
