/*
 * Finds the per-user configuration folder from the environment or the password database and keeps
 * a JSON object in a settings file there, of which only the "query_history" member is read or
 * written here. Loading never fails and falls back to an empty object; saving reads the current
 * object, changes that one member and passes the whole text to persist::replace_private_file.
 */
#include "doc/user_settings.hpp"

#include <nlohmann/json.hpp>

#include "platform/doc/file_io.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dbc {

namespace {

using nlohmann::json;

constexpr char const* k_history_member = "query_history";

std::filesystem::path home_folder() {
    // Only an absolute HOME is used; an unset or relative one falls through to the password
    // database.
    if (char const* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return home;
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion, so the buffer then falls back to 16384 bytes.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A lookup error, no entry for the user or a relative home directory all give an empty path,
    // which callers treat as no home folder.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string failure(std::filesystem::path const& folder, std::string_view reason) {
    return fmt::format("could not keep the settings in {}: {}", folder.string(), reason);
}

// The file's object; an empty object when there is no file or it holds no object.
json read_settings(std::filesystem::path const& folder) {
    std::ifstream in(folder / k_settings_file_name, std::ios::binary);
    if (!in)
        return json::object();
    std::stringstream text;
    text << in.rdbuf();
    // Parsing with exceptions off turns malformed text into a discarded value; a valid non-object
    // such as an array also reads as empty.
    json object = json::parse(text.str(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return json::object();
    return object;
}

} // namespace

std::filesystem::path user_config_folder(std::string_view application_id) {
    std::filesystem::path base;
    // Example: XDG_CONFIG_HOME unset, HOME=/home/u and id "app" give /home/u/.config/app.
    if (char const* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (auto const home = home_folder(); !home.empty()) {
        base = home / ".config";
    } else {
        return {};
    }
    return base / std::string(application_id);
}

bool load_history_enabled(std::filesystem::path const& folder) {
    if (folder.empty())
        return true;
    json const object = read_settings(folder);
    auto it = object.find(k_history_member);
    // Only an explicit boolean false turns history off; a missing member, a string or a number
    // read as on.
    return it == object.end() || !it->is_boolean() || it->get<bool>();
}

std::expected<void, std::string> save_history_enabled(std::filesystem::path const& folder,
                                                      bool on) {
    if (folder.empty())
        return std::unexpected(failure(folder, "there is no home folder"));
    // Starting from the stored object keeps the other members in the rewritten file.
    json object = read_settings(folder);
    object[k_history_member] = on;
    auto replaced =
        persist::replace_private_file(folder, k_settings_file_name, object.dump(2) + "\n");
    if (!replaced)
        return std::unexpected(failure(folder, replaced.error()));
    return {};
}

} // namespace dbc
