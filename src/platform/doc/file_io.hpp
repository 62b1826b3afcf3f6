#pragma once

// Small POSIX file helpers shared by the change log writer and its callers.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace persist {

// Writes all of `bytes` to `fd`, retrying short writes and interrupted calls. False on
// any other error, with errno left as the failing write set it.
bool write_all(int fd, std::span<std::uint8_t const> bytes);

// Replaces `folder/name` with `text` as a file only its owner reads: the folder is made if absent
// and kept at 0700, the file is written beside it at 0600, synced and renamed over it, so a
// reader finds the old file or the new one, never a part. On failure nothing is left beside it
// and the answer is the system's reason.
std::expected<void, std::string> replace_private_file(std::filesystem::path const& folder,
                                                      std::string_view name, std::string_view text);

} // namespace persist
