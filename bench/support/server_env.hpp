#pragma once

// Coordinates of the test servers that scripts/test-servers started: read from its env file
// ($DBC_SERVER_ENV, else <build>/test-servers/env), else from the environment.

#include <map>
#include <string>

namespace dbc::bench {

using ServerSettings = std::map<std::string, std::string>;

std::string env_file_path();

// KEY=VALUE lines; an unreadable file gives no settings.
ServerSettings read_env_file(std::string const& path);

// `key` from `settings`, else from the environment. Throws, saying how to start the servers,
// when neither has it.
std::string server_setting(ServerSettings const& settings, char const* key);

} // namespace dbc::bench
