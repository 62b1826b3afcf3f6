/*
 * Finds the test servers' settings. It picks the env file path, parses its KEY=VALUE lines into a
 * map, and looks a key up in that map before falling back to the process environment.
 */
#include "support/server_env.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace dbc::bench {

std::string env_file_path() {
    char const* file = std::getenv("DBC_SERVER_ENV");
    return file ? file : DBC_BENCH_BINARY_DIR "/test-servers/env";
}

ServerSettings read_env_file(std::string const& path) {
    ServerSettings values;
    std::ifstream in(path);
    std::string line;
    // Splits at the first '=', so a value may hold '='. Lines without '=' are skipped, a repeated
    // key keeps its last value, and a file that cannot be opened ends the loop at once.
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string server_setting(ServerSettings const& settings, char const* key) {
    // The file's value takes precedence over an environment variable of the same name.
    if (auto found = settings.find(key); found != settings.end())
        return found->second;
    if (char const* value = std::getenv(key))
        return std::string(value);
    throw std::runtime_error(
        fmt::format("{} unknown: start the servers with scripts/test-servers start DIR and set "
                    "DBC_SERVER_ENV=DIR/env",
                    key));
}

} // namespace dbc::bench
