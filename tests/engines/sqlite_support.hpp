/*
 * Helpers for the SQLite engine tests. TempDir owns a fresh temporary folder, open_sqlite turns a
 * path or URI into an open connection or throws, and run executes one statement and records a test
 * failure on error.
 */
#pragma once

// Shared by the SQLite engine tests: temporary folders and connections.

#include "engines/sqlite/sqlite_connection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dbc::test {

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place and creates the folder, which is why the pattern must
        // be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "dbc-engines-XXXXXX");
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = made;
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    // Errors are ignored, so the destructor never throws.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline sqlite::Connection open_sqlite(std::string const& path) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.file_path = path;
    auto connection = sqlite::Connection::open(profile);
    if (!connection)
        throw std::runtime_error(connection.error());
    return std::move(*connection);
}

// Runs one statement and fails the test when it fails.
inline QueryResult run(sqlite::Connection& connection, std::string const& sql) {
    auto result = connection.execute(sql);
    EXPECT_TRUE(result.has_value()) << sql << ": " << (result ? "" : result.error());
    // A failed statement gives an empty QueryResult, so the test can go on and report its later
    // checks too.
    return result ? std::move(*result) : QueryResult{};
}

} // namespace dbc::test
