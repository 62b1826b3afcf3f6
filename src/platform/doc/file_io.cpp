#include "platform/doc/file_io.hpp"

#include <cerrno>
#include <unistd.h>

namespace persist {

bool write_all(int fd, std::span<std::uint8_t const> bytes) {
    while (!bytes.empty()) {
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

} // namespace persist
