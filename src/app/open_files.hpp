#pragma once

// Files handed to the program (the command line, a file manager's "Open with"): which of them
// can be opened as SQLite connections, and the profile each becomes. Never creates a file.

#include "engines/engine.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace dbc {

// The absolute, normalised path of an existing regular file that is empty or starts with the
// SQLite header. Otherwise the user's text: "Cannot open {path}: no such file (nothing was
// created)", "…: not a file", "…: {reason}" when it cannot be read, "…: not an SQLite
// database".
std::expected<std::filesystem::path, std::string>
sqlite_file_to_open(std::filesystem::path const& path);

// The saved SQLite connection of that file among `profiles` (paths compared after
// normalisation), or a fresh profile named after the file.
ConnectionProfile profile_for_file(std::span<ConnectionProfile const> profiles,
                                   std::filesystem::path const& file, bool& already_saved);

} // namespace dbc
