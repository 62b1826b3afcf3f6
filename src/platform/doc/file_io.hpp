#pragma once

// Small POSIX file helpers shared by the change log writer and its callers.

#include <cstdint>
#include <span>

namespace persist {

// Writes all of `bytes` to `fd`, retrying short writes and interrupted calls. False on
// any other error, with errno left as the failing write set it.
bool write_all(int fd, std::span<std::uint8_t const> bytes);

} // namespace persist
