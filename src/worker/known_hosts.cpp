/*
 * Keeps this application's own list of trusted SSH host keys. scan_host_key runs ssh-keyscan and
 * turns each key line it prints into a fingerprint in the form ssh shows, by base64-decoding the
 * line's third field and hashing it with SHA-256 through OpenSSL. Once the user accepts,
 * accept_host_key appends those lines to the file that known_hosts_file places under the state
 * folder. The lines and fingerprints of an UnknownHostKey stay paired by index, because each is
 * added only together with the other.
 */
#include "worker/known_hosts.hpp"

#include "worker/child_process.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbc {

namespace {

constexpr std::string_view k_application_id = "so.vask.db-client";

// Prefers HOME, but only when it is an absolute path; otherwise asks the password database for the
// user's home, again only if absolute, and gives an empty path when neither works.
std::filesystem::path home_folder() {
    if (char const* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return home;
    std::array<char, 4096> buffer;
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir != nullptr && *found->pw_dir == '/')
        return found->pw_dir;
    return {};
}

// Splits on runs of spaces and tabs and keeps no empty fields, so "  a\tb  " gives "a" and "b".
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t const start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::string key_type_label(std::string_view type) {
    if (type == "ssh-ed25519")
        return "ED25519";
    if (type == "ssh-rsa")
        return "RSA";
    // All ecdsa- curve variants share one label; any other unknown type is shown upper-cased as
    // given.
    if (type.starts_with("ecdsa-"))
        return "ECDSA";
    std::string upper(type);
    std::ranges::transform(upper, upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

} // namespace

// An empty result here makes accept_host_key refuse to write rather than guess a folder.
std::filesystem::path known_hosts_file() {
    std::filesystem::path base;
    if (char const* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (auto const home = home_folder(); !home.empty())
        base = home / ".local" / "state";
    else
        return {};
    return base / std::string(k_application_id) / "known_hosts";
}

std::optional<std::string> host_key_fingerprint(std::string_view line) {
    auto const fields = split_fields(line);
    if (fields.size() < 3 || fields[0].starts_with('#'))
        return std::nullopt;
    std::string_view const blob64 = fields[2];
    // Base64 comes in groups of four characters, each decoding to three bytes, so a field whose
    // length is not a multiple of four cannot be a key blob.
    if (blob64.empty() || blob64.size() % 4 != 0)
        return std::nullopt;
    std::string blob(blob64.size() / 4 * 3, '\0');
    int const decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(blob.data()),
                                        reinterpret_cast<unsigned char const*>(blob64.data()),
                                        static_cast<int>(blob64.size()));
    if (decoded < 0)
        return std::nullopt;
    // EVP_DecodeBlock keeps the bytes that the padding stands for; drop them.
    std::size_t length = static_cast<std::size_t>(decoded);
    // For example, a 68-character field ending in one '=' decodes to 51 bytes, of which 50 are the
    // blob.
    for (std::size_t i = blob64.size(); i > 0 && blob64[i - 1] == '='; --i)
        --length;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    if (EVP_Digest(blob.data(), length, digest.data(), &digest_length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    // A 32-byte SHA-256 digest needs 44 base64 characters; the extra byte leaves room for the
    // terminating NUL that EVP_EncodeBlock writes.
    std::string encoded(4 * ((digest_length + 2) / 3) + 1, '\0');
    int const written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        digest.data(), static_cast<int>(digest_length));
    encoded.resize(static_cast<std::size_t>(written));
    // Fingerprints are shown without padding, so those 44 characters become 43.
    while (!encoded.empty() && encoded.back() == '=')
        encoded.pop_back();
    return fmt::format("{} SHA256:{}", key_type_label(fields[1]), encoded);
}

std::expected<UnknownHostKey, std::string> scan_host_key(std::string const& host,
                                                         std::uint16_t port) {
    // -T 10 limits the wait for the server to ten seconds, and -- keeps a host starting with a
    // dash from being read as an option.
    auto scanned = run_to_end({"ssh-keyscan", "-T", "10", "-p", std::to_string(port), "--", host});
    if (!scanned)
        return std::unexpected(scanned.error());
    UnknownHostKey key{host, port, {}, {}};
    std::string_view rest = scanned->out;
    while (!rest.empty()) {
        auto const end = rest.find('\n');
        std::string_view const line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Lines that are not key lines, such as comments, yield no fingerprint and are dropped.
        if (auto fingerprint = host_key_fingerprint(line)) {
            key.lines.emplace_back(line);
            key.fingerprints.push_back(std::move(*fingerprint));
        }
    }
    if (key.lines.empty())
        return std::unexpected(
            fmt::format("Could not read the SSH host key of {} (port {})", host, port));
    return key;
}

std::expected<void, std::string> accept_host_key(std::filesystem::path const& file,
                                                 UnknownHostKey const& key) {
    if (file.empty())
        return std::unexpected(std::string("No folder for local state: HOME is not set"));
    std::filesystem::path const folder = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(
            fmt::format("Cannot create {}: {}", folder.string(), error.message()));
    // create_directories leaves an existing folder's rights unchanged, so the folder is narrowed
    // to owner-only every time.
    if (chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(
            fmt::format("Cannot make {} private: {}", folder.string(), std::strerror(errno)));
    // O_APPEND adds to keys accepted earlier instead of replacing them.
    int const fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(
            fmt::format("Cannot write {}: {}", file.string(), std::strerror(errno)));
    // A file another umask created keeps no wider rights than ours.
    fchmod(fd, 0600);
    std::string text;
    for (auto const& line : key.lines) {
        text += line;
        text += '\n';
    }
    std::size_t done = 0;
    // write may store fewer bytes than asked or be interrupted by a signal; the loop resumes where
    // it stopped until every line is written.
    while (done < text.size()) {
        ssize_t const n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int const saved = errno;
            close(fd);
            return std::unexpected(
                fmt::format("Cannot write {}: {}", file.string(), std::strerror(saved)));
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync puts the accepted keys on disk before success is reported.
    if (fsync(fd) != 0 || close(fd) != 0)
        return std::unexpected(
            fmt::format("Cannot write {}: {}", file.string(), std::strerror(errno)));
    return {};
}

} // namespace dbc
