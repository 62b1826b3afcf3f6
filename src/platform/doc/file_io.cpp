/*
 * Writes files through raw POSIX calls. write_all loops until a span is written in full.
 * replace_private_file uses it to write a temporary sibling, sync it and rename it over the
 * target.
 */
#include "platform/doc/file_io.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace persist {

bool write_all(int fd, std::span<std::uint8_t const> bytes) {
    while (!bytes.empty()) {
        // A short write returns a positive n smaller than the size; the subspan drops what went
        // out and the loop writes the rest.
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

std::expected<void, std::string> replace_private_file(std::filesystem::path const& folder,
                                                      std::string_view name,
                                                      std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(ec.message());
    // Ours alone, whatever the umask made of it.
    if (::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(std::strerror(errno));
    std::filesystem::path const file = folder / name;
    std::filesystem::path temporary = file;
    temporary += ".new";
    // O_TRUNC empties a leftover .new from an earlier failed attempt. The 0600 mode only applies
    // when the file is created, hence the fchmod below.
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(std::strerror(errno));
    auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
    bool const written = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    // Saved before close(), which may change errno, so the message names the step that failed.
    int const saved_errno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::strerror(saved_errno));
    }
    // rename replaces the target in one step; if it fails, the temporary is removed so nothing
    // stays beside the target.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int const e = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(std::strerror(e));
    }
    return {};
}

} // namespace persist
