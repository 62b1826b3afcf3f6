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

// Closes on destruction; release() hands the descriptor back.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // A failed close can be the first report of a failed write (network file systems).
    std::optional<int> close() {
        int const fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0)
            return errno;
        return std::nullopt;
    }

private:
    int m_fd;
};

// Every byte, then a flush to the disk: a full disk may show only at the flush.
std::optional<int> write_and_flush(int fd, std::string_view bytes) {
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
    if (::fsync(fd) != 0)
        return errno;
    return std::nullopt;
}

std::filesystem::path folder_of(std::filesystem::path const& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Nothing when the folder's file system holds no unnamed files; the caller then names one.
std::optional<std::expected<void, std::string>> write_unnamed(std::filesystem::path const& path,
                                                              std::string_view bytes) {
    Fd fd(::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::nullopt;
        return std::unexpected(system_text(errno));
    }
    if (auto error = write_and_flush(fd.get(), bytes))
        return std::unexpected(system_text(*error));
    // Naming the descriptor's file fails with EEXIST on an existing name, as link() does.
    std::string const self = fmt::format("/proc/self/fd/{}", fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int const error = errno;
        if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            return std::nullopt; // No /proc: name a file instead.
        return std::unexpected(system_text(error));
    }
    if (auto error = fd.close())
        return std::unexpected(system_text(*error));
    return std::expected<void, std::string>{};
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

std::expected<void, std::string> write_named(std::filesystem::path const& path,
                                             std::string_view bytes) {
    std::filesystem::path temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temporary =
            folder_of(path) / fmt::format(".{}.{}.part", path.filename().string(), random_suffix());
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (raw < 0 && errno != EEXIST)
            return std::unexpected(system_text(errno));
    }
    if (raw < 0)
        return std::unexpected(system_text(EEXIST));
    Fd fd(raw);
    std::optional<int> error = write_and_flush(fd.get(), bytes);
    if (auto closed = fd.close(); !error)
        error = closed;
    if (!error)
        error = move_into_place(temporary, path);
    if (error) {
        ::unlink(temporary.c_str());
        return std::unexpected(system_text(*error));
    }
    return {};
}

// An existing name is refused before anything is written; the final naming refuses it again
// should it appear meanwhile.
std::optional<std::string> existing(std::filesystem::path const& path) {
    if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return system_text(EEXIST);
    return std::nullopt;
}

} // namespace

std::expected<void, std::string> write_new_file(std::filesystem::path const& path,
                                                std::string_view bytes) {
    if (auto refused = existing(path))
        return std::unexpected(*refused);
    if (auto done = write_unnamed(path, bytes))
        return *done;
    return write_named(path, bytes);
}

std::expected<void, std::string> write_new_file(std::filesystem::path const& path,
                                                std::string_view bytes, Staging staging) {
    if (auto refused = existing(path))
        return std::unexpected(*refused);
    if (staging == Staging::Named)
        return write_named(path, bytes);
    if (auto done = write_unnamed(path, bytes))
        return *done;
    return std::unexpected(system_text(EOPNOTSUPP));
}

} // namespace dbc
