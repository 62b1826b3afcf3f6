#include "app/new_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace dbc {

namespace {

std::string system_text(int error) {
    return std::system_category().message(error);
}

std::optional<int> write_all(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t const n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// A failed close can be the first report of a failed write (network file systems).
std::optional<int> close_fd(int& fd) {
    int const taken = std::exchange(fd, -1);
    if (taken >= 0 && ::close(taken) != 0)
        return errno;
    return std::nullopt;
}

std::filesystem::path folder_of(std::filesystem::path const& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string random_suffix() {
    std::random_device source;
    return fmt::format("{:08x}{:08x}", source(), source());
}

// Gives the complete temporary file the final name unless that name exists.
std::optional<int> move_into_place(std::filesystem::path const& temporary,
                                   std::filesystem::path const& path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Without RENAME_NOREPLACE (some network file systems): a second name, then the first goes.
    if (::link(temporary.c_str(), path.c_str()) != 0)
        return errno;
    ::unlink(temporary.c_str()); // Its content lives on under `path`; a stray name is harmless.
    return std::nullopt;
}

// An existing name is refused before anything is written; the final naming refuses it again
// should it appear meanwhile.
std::optional<std::string> existing(std::filesystem::path const& path) {
    if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return system_text(EEXIST);
    return std::nullopt;
}

// The descriptor of an unnamed file in the path's folder; nothing when the folder's file system
// holds no unnamed files or /proc (through which it is named) is missing.
std::optional<std::expected<int, std::string>> open_unnamed(std::filesystem::path const& path) {
    if (::access("/proc/self/fd", F_OK) != 0)
        return std::nullopt;
    int const fd = ::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::nullopt;
        return std::unexpected(system_text(errno));
    }
    return fd;
}

} // namespace

std::expected<NewFile, std::string> NewFile::create(std::filesystem::path const& path) {
    if (auto refused = existing(path))
        return std::unexpected(*refused);
    if (auto unnamed = open_unnamed(path)) {
        if (!*unnamed)
            return std::unexpected(unnamed->error());
        return NewFile(path, {}, **unnamed, Staging::Unnamed);
    }
    return create(path, Staging::Named);
}

std::expected<NewFile, std::string> NewFile::create(std::filesystem::path const& path,
                                                    Staging staging) {
    if (auto refused = existing(path))
        return std::unexpected(*refused);
    if (staging == Staging::Unnamed) {
        auto unnamed = open_unnamed(path);
        if (!unnamed)
            return std::unexpected(system_text(EOPNOTSUPP));
        if (!*unnamed)
            return std::unexpected(unnamed->error());
        return NewFile(path, {}, **unnamed, Staging::Unnamed);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temporary =
            folder_of(path) / fmt::format(".{}.{}.part", path.filename().string(), random_suffix());
        int const fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            return NewFile(path, std::move(temporary), fd, Staging::Named);
        if (errno != EEXIST)
            return std::unexpected(system_text(errno));
    }
    return std::unexpected(system_text(EEXIST));
}

NewFile::NewFile(NewFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_temporary(std::exchange(other.m_temporary, {})),
      m_fd(std::exchange(other.m_fd, -1)), m_staging(other.m_staging) {}

NewFile::~NewFile() {
    discard();
}

std::expected<void, std::string> NewFile::append(std::string_view bytes) {
    if (m_fd < 0)
        return std::unexpected(system_text(EBADF));
    if (auto error = write_all(m_fd, bytes)) {
        discard();
        return std::unexpected(system_text(*error));
    }
    return {};
}

std::expected<void, std::string> NewFile::commit() {
    if (m_fd < 0)
        return std::unexpected(system_text(EBADF));
    // A full disk may show only at the flush.
    std::optional<int> error;
    if (::fsync(m_fd) != 0)
        error = errno;
    if (!error && m_staging == Staging::Unnamed) {
        // Naming the descriptor's file fails with EEXIST on an existing name, as link() does.
        std::string const self = fmt::format("/proc/self/fd/{}", m_fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_path.c_str(), AT_SYMLINK_FOLLOW) != 0)
            error = errno;
    }
    if (auto closed = close_fd(m_fd); !error)
        error = closed;
    if (!error && m_staging == Staging::Named)
        error = move_into_place(m_temporary, m_path);
    if (m_staging == Staging::Named) {
        if (error)
            ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    if (error)
        return std::unexpected(system_text(*error));
    return {};
}

void NewFile::discard() {
    // An unnamed file vanishes with its descriptor.
    (void)close_fd(m_fd); // Nothing of it is kept, so a failed close loses nothing.
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

std::expected<void, std::string> write_new_file(std::filesystem::path const& path,
                                                std::string_view bytes) {
    auto file = NewFile::create(path);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->append(bytes); !written)
        return written;
    return file->commit();
}

std::expected<void, std::string> write_new_file(std::filesystem::path const& path,
                                                std::string_view bytes, Staging staging) {
    auto file = NewFile::create(path, staging);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->append(bytes); !written)
        return written;
    return file->commit();
}

} // namespace dbc
