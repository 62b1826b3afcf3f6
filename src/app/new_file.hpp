#pragma once

// Creating a file whole or not at all. UI thread or any: it touches no shared state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace dbc {

// Where the bytes wait until they are complete.
enum class Staging : std::uint8_t {
    // A file without a name in the target folder (O_TMPFILE), named at the end.
    Unnamed,
    // A hidden file with a random name in the target folder, renamed at the end.
    Named,
};

// Creates `path` holding exactly `bytes`, or leaves nothing behind: the bytes are written and
// flushed to disk first, and only the complete file gets `path` as its name. An existing `path`
// is never replaced (refused with the system's "File exists"). The mode is 0666 before the
// umask. Errors are the system's text ("No space left on device"). Tries Unnamed, and Named
// where the folder's file system cannot hold unnamed files.
std::expected<void, std::string> write_new_file(std::filesystem::path const& path,
                                                std::string_view bytes);
// The same with one staging only, for file systems tests cannot otherwise reach.
std::expected<void, std::string> write_new_file(std::filesystem::path const& path,
                                                std::string_view bytes, Staging staging);

} // namespace dbc
