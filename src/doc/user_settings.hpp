#pragma once

// The user's own settings on this device, in `settings.json` under $XDG_CONFIG_HOME (or
// ~/.config) / application id: one JSON object whose members belong to the features that read
// them. Written whole and replaced atomically (0700 folder, 0600 file); members this build
// does not know are kept as they are.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace dbc {

inline constexpr char const* k_settings_file_name = "settings.json";

// $XDG_CONFIG_HOME (or ~/.config) / application id; empty without a home folder.
std::filesystem::path user_config_folder(std::string_view application_id);

// The "query_history" member: recording runs in the local history. On unless the file says
// false (no file, an unreadable file or another value all mean on).
bool load_history_enabled(std::filesystem::path const& folder);
// The text is the user's: "could not keep the settings in DIR: reason".
std::expected<void, std::string> save_history_enabled(std::filesystem::path const& folder, bool on);

} // namespace dbc
