/*
 * Holds the zoom factor, steps it along a fixed ladder, and reads or writes it as a one-line text
 * file in a per-user state folder. The folder is $XDG_STATE_HOME, or else the home folder's
 * .local/state, followed by the application id. The file is written through replace_private_file.
 */
#include "platform/ui/zoom.hpp"

#include "platform/doc/file_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dbc::ui {

namespace {

// The first and last steps equal k_min and k_max, so in() and out() stay within the clamped range.
constexpr std::array k_steps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Factors closer than this to a step count as that step (a file written by hand, rounding).
constexpr double k_same = 0.005;

std::filesystem::path home_folder() {
    // HOME is used only when it is absolute; otherwise the password database entry for the real
    // user id is read.
    if (char const* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return home;
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit, so the buffer then falls back to 16384
    // bytes.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string failure(std::filesystem::path const& folder, std::string_view reason) {
    return fmt::format("could not keep the zoom in {}: {}", folder.string(), reason);
}

} // namespace

Zoom::Zoom(double factor) {
    m_factor = std::isfinite(factor) ? std::clamp(factor, k_min, k_max) : 1.0;
}

Zoom Zoom::in() const {
    // Returns the first step more than k_same above the factor. For example, 1.003 counts as 1.0
    // and moves to 1.1, and 1.2 moves to 1.25. At 3.0 no step is higher, so the zoom stays.
    for (double step : k_steps)
        if (step > m_factor + k_same)
            return Zoom(step);
    return *this;
}

Zoom Zoom::out() const {
    // Scans from the top. For example, 1.2 moves to 1.1, and at 0.5 the zoom stays.
    for (auto it = k_steps.rbegin(); it != k_steps.rend(); ++it)
        if (*it < m_factor - k_same)
            return Zoom(*it);
    return *this;
}

std::string Zoom::percent_text() const {
    // The factor is rounded to a whole percent, so 0.67 reads "67 %".
    return fmt::format("{} %", static_cast<int>(std::lround(m_factor * 100.0)));
}

std::filesystem::path local_state_folder(std::string_view application_id) {
    std::filesystem::path base;
    // A relative XDG_STATE_HOME is ignored, and the home folder is used instead.
    if (char const* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (auto const home = home_folder(); !home.empty()) {
        base = home / ".local" / "state";
    } else {
        return {};
    }
    return base / std::string(application_id);
}

Zoom load_zoom(std::filesystem::path const& folder) {
    std::ifstream in(folder / "zoom");
    double factor = 1.0;
    // A missing file or a first token that is not a number gives 1. A number out of range is
    // clamped by the constructor.
    if (!in || !(in >> factor))
        return Zoom();
    return Zoom(factor);
}

std::expected<void, std::string> save_zoom(std::filesystem::path const& folder, Zoom zoom) {
    // local_state_folder returns an empty path when no home folder is found, so an empty path is
    // reported here as the failure.
    if (folder.empty())
        return std::unexpected(failure(folder, "there is no home folder"));
    auto replaced =
        persist::replace_private_file(folder, "zoom", fmt::format("{}\n", zoom.factor()));
    if (!replaced)
        return std::unexpected(failure(folder, replaced.error()));
    return {};
}

} // namespace dbc::ui
