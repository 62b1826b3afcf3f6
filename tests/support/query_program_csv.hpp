#pragma once

// What the command-line query program prints as CSV for a statement on a connection: the
// reference the paged and exported results are compared with, byte for byte. Test programs that
// include this define DBC_QUERY_PROGRAM as the program's path.

#include "engines/engine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dbc::test {

inline std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// What `db-client-query --format csv --max-rows 0` prints for the statement.
inline std::string cli_csv(ConnectionProfile const& profile, std::string const& sql) {
    std::string command = shell_quoted(DBC_QUERY_PROGRAM);
    if (profile.engine == EngineKind::Sqlite) {
        command += " --sqlite " + shell_quoted(profile.file_path);
    } else {
        command += profile.engine == EngineKind::Postgres ? " --postgres" : " --mysql";
        command += " --host " + shell_quoted(profile.host);
        command += " --port " + std::to_string(profile.port);
        command += " --user " + shell_quoted(profile.user);
        command += " --database " + shell_quoted(profile.database);
        ::setenv("DB_CLIENT_PASSWORD", profile.password.c_str(), 1);
    }
    command += " --format csv --max-rows 0 -c " + shell_quoted(sql);
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 65536> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

} // namespace dbc::test
