/*
 * Turns the command line into a CommandLine, converting file: URIs into local paths, and chooses
 * the default workspace folder from the environment or the account database. It also holds App's
 * task polling and LaunchArgs' switch lookup. Every failure comes back as user-facing text in
 * std::expected rather than as an exception. parse_command_line reads the arguments left to right,
 * each option taking its value either after "=" or from the next argument.
 */
#include "platform/ui/launch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace dbc::ui {

bool LaunchArgs::has(std::string_view name) const {
    return std::find(m_switches.begin(), m_switches.end(), name) != m_switches.end();
}

void App::set_task_handler(actions::TaskHandler* handler) {
    if (handler == nullptr) {
        m_tasks.reset();
    } else {
        // A fresh TaskRunner is built over the handler; reset makes task_runner() return null.
        m_tasks.emplace(*handler);
    }
}

void App::poll_live_tasks() {
    if (!m_tasks) {
        return;
    }
    // Answers that are not final are dropped; when several tasks end in one poll, the last in
    // live_ids() order is kept.
    for (auto const& id : m_tasks->live_ids()) {
        auto answer = m_tasks->poll(id);
        if (answer.is_final()) {
            m_last_answer = std::move(answer);
        }
    }
}

namespace launch {

namespace {
std::optional<WindowSize> parse_size(std::string_view text) {
    // Splits at the first lower-case 'x': "1280x800" gives 1280 and 800; "1280X800" and "1x2x3"
    // fail.
    auto const x = text.find('x');
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    auto number = [](std::string_view s) -> std::optional<std::uint32_t> {
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // Only whole decimal numbers from 1 to 16384 pass; from_chars takes no sign or spaces, so
        // "+80" and "80 " fail.
        if (ec != std::errc{} || end != s.data() + s.size() || v == 0 || v > 16384) {
            return std::nullopt;
        }
        return v;
    };
    auto w = number(text.substr(0, x));
    auto h = number(text.substr(x + 1));
    if (!w || !h) {
        return std::nullopt;
    }
    return WindowSize{*w, *h};
}
} // namespace

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A path as given, or a file: URI turned into one.
std::expected<std::filesystem::path, std::string> file_argument(std::string const& argument) {
    // Only the lower-case "file:" prefix counts; anything else is a plain path.
    if (argument.starts_with("file:"))
        return path_from_file_uri(argument);
    return std::filesystem::path(argument);
}

} // namespace

std::expected<std::filesystem::path, std::string> path_from_file_uri(std::string_view uri) {
    std::string_view rest = uri;
    if (!rest.starts_with("file:"))
        return std::unexpected(fmt::format("\"{}\" is not a file: URI", uri));
    rest.remove_prefix(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto const slash = rest.find('/');
        std::string_view const host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return std::unexpected(
                fmt::format("Only local files can be opened, not \"{}\" on {}", uri, host));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // A query or fragment is no part of a file's name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // "file:a/b" has no leading slash and is refused.
    if (!rest.starts_with('/'))
        return std::unexpected(fmt::format("\"{}\" names no absolute file path", uri));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Two characters must follow '%': "/a%20" decodes, while a trailing "/a%2" is broken.
        int const high = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : -1;
        int const low = i + 2 < rest.size() ? hex_digit(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::unexpected(fmt::format("\"{}\" has a broken %-escape", uri));
        // Bytes are appended raw, so the escapes %C3%A9 rebuild a two-byte UTF-8 character.
        char const decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0')
            return std::unexpected(fmt::format("\"{}\" has a NUL character in it", uri));
        path.push_back(decoded);
        i += 2;
    }
    return std::filesystem::path(path);
}

std::expected<CommandLine, std::string> parse_command_line(std::vector<std::string> const& args,
                                                           std::vector<std::string> const& known) {
    CommandLine out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        // "--opt=value" takes what follows "=", even when empty; otherwise the next argument is
        // consumed by advancing i.
        auto value = [&](std::string_view option) -> std::expected<std::string, std::string> {
            std::string const prefix = std::string(option) + "=";
            if (a.starts_with(prefix)) {
                return a.substr(prefix.size());
            }
            if (i + 1 >= args.size()) {
                return std::unexpected(fmt::format("{} needs a value", option));
            }
            return args[++i];
        };
        auto is = [&](std::string_view option) {
            // Exact name or name with "=", so "--sizes" matches no option.
            return a == option || a.starts_with(std::string(option) + "=");
        };
        if (is("--workspace")) {
            auto v = value("--workspace");
            if (!v) {
                return std::unexpected(v.error());
            }
            // An empty value comes from "--workspace=" or from an empty following argument.
            if (v->empty()) {
                return std::unexpected("--workspace needs a folder");
            }
            out.workspace = *v;
        } else if (is("--size")) {
            auto v = value("--size");
            if (!v) {
                return std::unexpected(v.error());
            }
            auto size = parse_size(*v);
            if (!size) {
                return std::unexpected(
                    fmt::format("--size expects WIDTHxHEIGHT such as 1280x800, not \"{}\"", *v));
            }
            // A repeated option replaces the earlier value; the same holds for --workspace and
            // --screenshot.
            out.size = size;
        } else if (is("--screenshot")) {
            auto v = value("--screenshot");
            if (!v) {
                return std::unexpected(v.error());
            }
            if (v->empty()) {
                return std::unexpected("--screenshot needs a file name");
            }
            out.screenshot = *v;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version") {
            out.version = true;
        } else if (a == "--") {
            // After "--" every argument is a file, even one starting with '-'.
            for (++i; i < args.size(); ++i) {
                auto file = file_argument(args[i]);
                if (!file)
                    return std::unexpected(file.error());
                out.files.push_back(std::move(*file));
            }
        } else if (!a.empty() && a.front() != '-') {
            auto file = file_argument(a);
            if (!file)
                return std::unexpected(file.error());
            out.files.push_back(std::move(*file));
        } else if (std::find(known.begin(), known.end(), a) != known.end()) {
            // A repeated switch is recorded once, in first-seen order.
            if (std::find(out.switches.begin(), out.switches.end(), a) == out.switches.end()) {
                out.switches.push_back(a);
            }
        } else {
            return std::unexpected(fmt::format("unknown argument \"{}\"", a));
        }
    }
    return out;
}

namespace {

// The home folder of the account running the program, from the password database.
std::filesystem::path home_of_account() {
    // sysconf gives -1 when no size is indicated; 16384 bytes is the fallback.
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, a missing entry or a relative home folder all give an empty path, which
    // default_workspace treats as no home.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

} // namespace

std::filesystem::path default_workspace(std::string_view application_id) {
    std::filesystem::path base;
    // Only an absolute XDG_DATA_HOME is used: "/data" with id "app" gives /data/app/workspace; a
    // relative value falls through to HOME.
    if (char const* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (char const* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else if (auto const account = home_of_account(); !account.empty()) {
        base = account / ".local" / "share";
    } else {
        // Never a shared place such as /tmp: the workspace keeps everything typed into it.
        // No folder means the document is not opened, and the window says why.
        return {};
    }
    return base / std::string(application_id) / "workspace";
}

} // namespace launch

} // namespace dbc::ui
