#pragma once

// Coordinates of the throwaway test servers, read from the env file that scripts/test-servers
// writes into the build folder. Server tests call require_server_env() first: a missing server
// fails the test with a clear message, unless DBC_SKIP_SERVER_TESTS=1 asks to skip it.

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace dbc::test {

using ServerEnv = std::map<std::string, std::string>;

inline std::optional<ServerEnv> load_server_env() {
    std::ifstream in(std::string(DBC_BINARY_DIR) + "/test-servers/env");
    if (!in)
        return std::nullopt;
    ServerEnv env;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

inline bool skip_server_tests() {
    char const* skip = std::getenv("DBC_SKIP_SERVER_TESTS");
    return skip && std::string(skip) == "1";
}

} // namespace dbc::test

// Fetches `key` from the server env into `var`, or skips/fails the current test.
#define DBC_REQUIRE_SERVER_ENV(var, key)                                                           \
    std::string var;                                                                               \
    do {                                                                                           \
        if (::dbc::test::skip_server_tests())                                                      \
            GTEST_SKIP() << "DBC_SKIP_SERVER_TESTS=1";                                             \
        auto env_ = ::dbc::test::load_server_env();                                                \
        if (!env_ || !env_->contains(key))                                                         \
            FAIL() << "test server coordinate " << key                                             \
                   << " missing: run the server tests through ctest (scripts/test), which starts " \
                      "them with scripts/test-servers";                                            \
        var = env_->at(key);                                                                       \
    } while (false)
