/*
 * Checks a file handed to the program before it becomes an SQLite connection, then finds or builds
 * the profile for it. sqlite_file_to_open normalises the path and refuses anything missing, not a
 * regular file, unreadable, or whose first bytes differ from the SQLite header; on success it
 * returns the normalised path. profile_for_file normalises both that path and each saved SQLite
 * profile's path before comparing, so one file named two ways still matches one saved profile.
 */
#include "app/open_files.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace dbc {

namespace {

namespace fs = std::filesystem;

// The explicit length of 16 keeps the trailing NUL, which a string_view built from the bare
// literal would stop before.
constexpr std::string_view k_sqlite_header{"SQLite format 3\0", 16};

// Absolute and lexically normal, without resolving links: the path the user named.
fs::path normalised(fs::path const& path) {
    std::error_code ec;
    // When the absolute path cannot be formed, the path is kept as given and is still made
    // lexically normal.
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = path;
    return absolute.lexically_normal();
}

} // namespace

std::expected<fs::path, std::string> sqlite_file_to_open(fs::path const& path) {
    fs::path const file = normalised(path);
    std::error_code ec;
    auto const status = fs::status(file, ec);
    // Tested before ec so that a missing file gets its own text, whatever ec holds for it.
    if (status.type() == fs::file_type::not_found)
        return std::unexpected(
            fmt::format("Cannot open {}: no such file (nothing was created)", file.string()));
    if (ec)
        return std::unexpected(fmt::format("Cannot open {}: {}", file.string(), ec.message()));
    if (status.type() != fs::file_type::regular)
        return std::unexpected(fmt::format("Cannot open {}: not a file", file.string()));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(
            fmt::format("Cannot open {}: {}", file.string(), std::strerror(errno)));
    std::array<char, k_sqlite_header.size()> head{};
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the header reads fewer bytes: a 5-byte file gives got = 5, which can
    // never equal the 16-byte header and is refused.
    auto const got = static_cast<std::size_t>(in.gcount());
    // SQLite treats an empty file as an empty database.
    if (got != 0 && std::string_view(head.data(), got) != k_sqlite_header)
        return std::unexpected(
            fmt::format("Cannot open {}: not an SQLite database", file.string()));
    return file;
}

ConnectionProfile profile_for_file(std::span<ConnectionProfile const> profiles,
                                   fs::path const& file, bool& already_saved) {
    fs::path const wanted = normalised(file);
    for (auto const& profile : profiles) {
        // Sample profiles and profiles without a file path are never matched.
        if (profile.engine == EngineKind::Sqlite && !profile.is_sample &&
            !profile.file_path.empty() && normalised(profile.file_path) == wanted) {
            already_saved = true;
            return profile;
        }
    }
    already_saved = false;
    // A fresh SQLite profile named after the file, with the server fields cleared.
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.name = wanted.filename().string();
    profile.file_path = wanted.string();
    profile.host.clear();
    profile.port = 0;
    return profile;
}

} // namespace dbc
