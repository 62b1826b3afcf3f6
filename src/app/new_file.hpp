#pragma once

// Creating a file whole or not at all. UI thread or any: it touches no shared state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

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

// A new file written piece by piece that gets its name only when it is complete (commit), so a
// reader never sees part of it and a failed or abandoned write leaves nothing: dropping it
// uncommitted removes what was written. The same refusal of an existing name and the same
// modes and staging as write_new_file. One thread at a time.
class NewFile {
public:
    static std::expected<NewFile, std::string> create(std::filesystem::path const& path);
    static std::expected<NewFile, std::string> create(std::filesystem::path const& path,
                                                      Staging staging);

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(NewFile const&) = delete;
    ~NewFile();

    std::expected<void, std::string> append(std::string_view bytes);
    // Flushes to the disk and names the file; after a failure nothing is left.
    std::expected<void, std::string> commit();
    // Removes what was written; nothing happens after a commit.
    void discard();

    Staging staging() const { return m_staging; }

private:
    NewFile(std::filesystem::path path, std::filesystem::path temporary, int fd, Staging staging)
        : m_path(std::move(path)), m_temporary(std::move(temporary)), m_fd(fd), m_staging(staging) {
    }

    std::filesystem::path m_path;
    // The hidden name of a Named staging; empty for Unnamed.
    std::filesystem::path m_temporary;
    int m_fd = -1;
    Staging m_staging = Staging::Unnamed;
};

} // namespace dbc
