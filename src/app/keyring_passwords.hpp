#pragma once

// Passwords the user chose to keep in the desktop keyring, seen from the window: the keyring
// is probed once, asked before the password prompt opens for a connection without a password
// in memory, written when a form's "Remember password in the keyring" box is checked, and
// cleaned up when a connection is removed, unchecked, or edited to another user or host. The
// calls run on the keyring's own thread (platform/secrets/keyring.hpp); their answers are
// applied each frame. A password found there lives in the session's memory like a typed one,
// never in the workspace folder or the state folder. UI thread only.

#include "app/session.hpp"
#include "engines/engine.hpp"
#include "engines/uuid.hpp"
#include "platform/secrets/keyring.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace dbc {

class DbClientApp;

// Shown beside the disabled box.
inline constexpr char const* k_keyring_probing = "Looking for the desktop keyring…";
inline constexpr char const* k_keyring_absent =
    "Unavailable: this desktop has no keyring service (Secret Service)";

class KeyringPasswords {
public:
    enum class Availability : std::uint8_t { Unknown, Available, Unavailable };

    // The desktop's keyring on the session bus.
    KeyringPasswords();
    // A given store (null: no keyring at all).
    explicit KeyringPasswords(std::unique_ptr<secrets::SecretStore> store);

    // Probes the keyring, once.
    void start();
    Availability availability() const { return m_availability; }
    // Why the box is disabled; nothing when it can be used.
    std::optional<std::string> disabled_reason() const;
    // Whether the keyring keeps a password for the connection, as far as this run learned.
    std::optional<bool> kept(Uuid const& id) const;
    // Jobs the keyring has not answered yet.
    std::size_t outstanding() const;

    // A connect that failed for a missing password asks the keyring before the prompt: the
    // session's request is held until the keyring answers. A refused password that came from
    // the keyring says so in the prompt.
    void intercept_password_request(DbSession& session);
    // The keyring's answers: a password found for a held request is remembered and the
    // connection connects again; nothing found opens the prompt.
    void apply_answers(DbClientApp& app);

    void store(ConnectionProfile const& profile, std::string password);
    void clear(Uuid const& id);
    // Asks whether a password is kept (for the edit form's box).
    void learn(Uuid const& id);

private:
    std::unique_ptr<secrets::Keyring> m_keyring;
    bool m_started = false;
    Availability m_availability = Availability::Unknown;
    std::map<Uuid, bool> m_kept;
    // Prompts held while the keyring is asked, by connection.
    std::map<Uuid, PasswordRequest> m_waiting;
    // Connections whose password in memory came from the keyring.
    std::set<Uuid> m_from_keyring;
    // Requests handed back to the prompt after the keyring had nothing: not asked again.
    std::set<Uuid> m_released;
};

// What the connection form's Save does to the keyring: `before` is the edited profile (nothing
// for a new one), `after` the saved one with the typed password (empty when none was typed),
// `checked` the box. Unchecking clears; another engine, host, port or user clears the old
// password unless a new one is typed; a checked box stores the typed password, or the one in
// memory.
void apply_keyring_choice(DbClientApp& app, ConnectionProfile const* before,
                          ConnectionProfile const& after, bool checked, bool touched);

} // namespace dbc
