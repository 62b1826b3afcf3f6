#pragma once

// Passwords kept in the desktop's keyring (the Secret Service, through libsecret), one per
// connection, found by the attributes application=so.vask.db-client and connection=<id>. Every
// call may wait on D-Bus (and on the user unlocking the keyring): never call it on the UI
// thread; the Keyring of keyring.hpp runs them on a thread of its own.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dbc::secrets {

inline constexpr std::string_view k_application_attribute = "so.vask.db-client";

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Whether a keyring service answers; the error is the reason the user reads.
    virtual std::expected<void, std::string> available() = 0;
    // Replaces any password kept for the connection. `label` names it in the keyring's own
    // viewer (Seahorse).
    virtual std::expected<void, std::string> store(std::string_view connection_id,
                                                   std::string_view label,
                                                   std::string_view password) = 0;
    // Nothing when no password is kept for the connection.
    virtual std::expected<std::optional<std::string>, std::string>
    lookup(std::string_view connection_id) = 0;
    // Removing what is not there succeeds.
    virtual std::expected<void, std::string> clear(std::string_view connection_id) = 0;
};

// The desktop's Secret Service on the session bus (DBUS_SESSION_BUS_ADDRESS).
std::unique_ptr<SecretStore> make_desktop_secret_store();

} // namespace dbc::secrets
