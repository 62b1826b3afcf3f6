#pragma once

// The SSH host keys this application trusts, kept apart from the user's own ~/.ssh/known_hosts:
// $XDG_STATE_HOME/so.vask.db-client/known_hosts (folder 0700, file 0600). A key gets there only
// when the user accepted its fingerprint. Any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

// The file above, from $XDG_STATE_HOME (or ~/.local/state); empty without a home folder.
std::filesystem::path known_hosts_file();

// A server's host keys as ssh-keyscan read them, not yet trusted.
struct UnknownHostKey {
    std::string host;
    std::uint16_t port = 22;
    // known_hosts lines: "[host]:port type base64" (just "host …" on port 22).
    std::vector<std::string> lines;
    // One per line: "ED25519 SHA256:…", the form ssh prints.
    std::vector<std::string> fingerprints;

    friend bool operator==(UnknownHostKey const&, UnknownHostKey const&) = default;
};

// "SHA256:" and the unpadded base64 of the SHA-256 of the key blob of a known_hosts line
// ("host type base64"), prefixed with the key type as ssh names it ("ED25519", "RSA", "ECDSA");
// nothing for a line that is not one.
std::optional<std::string> host_key_fingerprint(std::string_view line);

// Reads the server's host keys with ssh-keyscan. The error when it finds none.
std::expected<UnknownHostKey, std::string> scan_host_key(std::string const& host,
                                                         std::uint16_t port);

// Appends the keys to `file`, creating it (0600) and its folder (0700) when missing.
std::expected<void, std::string> accept_host_key(std::filesystem::path const& file,
                                                 UnknownHostKey const& key);

} // namespace dbc
