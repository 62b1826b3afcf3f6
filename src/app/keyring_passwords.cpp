/*
 * Ties the session's password requests and the connection form to a keyring that answers
 * asynchronously. intercept_password_request moves a pending prompt into m_waiting and asks the
 * keyring; apply_answers, run each frame, drains the answers, updating availability and the m_kept
 * cache, and either remembers a found password and reconnects or hands the prompt back. m_released
 * marks a prompt handed back so the next intercept lets it through, and m_from_keyring marks
 * passwords that came from the keyring so a refusal can say so. apply_keyring_choice decides on
 * Save whether to store or clear.
 */
#include "app/keyring_passwords.hpp"

#include "app/connections.hpp"
#include "app/db_client_app.hpp"
#include "platform/ui/frame_waker.hpp"

#include <fmt/format.h>

namespace dbc {

namespace {

constexpr char const* k_keyring_refused = "The password kept in the keyring was refused";

// Null when the connection is no longer in the session's list.
ConnectionProfile const* listed(DbSession const& session, Uuid const& id) {
    for (auto const& p : session.profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

// The user part is left out of the label when the profile has none.
std::string label_of(ConnectionProfile const& profile) {
    if (profile.user.empty())
        return fmt::format("Database Client: {} ({}:{})", profile.name, profile.host, profile.port);
    return fmt::format("Database Client: {} ({}@{}:{})", profile.name, profile.user, profile.host,
                       profile.port);
}

} // namespace

KeyringPasswords::KeyringPasswords() : KeyringPasswords(secrets::make_desktop_secret_store()) {}

KeyringPasswords::KeyringPasswords(std::unique_ptr<secrets::SecretStore> store) {
    // Without a store there is no m_keyring, so every later call returns early and availability
    // stays Unavailable.
    if (!store) {
        m_availability = Availability::Unavailable;
        return;
    }
    // The window's waker: an answer asks for the frame that applies it.
    m_keyring = std::make_unique<secrets::Keyring>(
        std::move(store), [waker = ui::global_frame_waker()] { waker.wake(); });
}

void KeyringPasswords::start() {
    // m_started keeps the probe to one per run.
    if (m_started || !m_keyring)
        return;
    m_started = true;
    m_keyring->probe();
}

std::optional<std::string> KeyringPasswords::disabled_reason() const {
    switch (m_availability) {
    case Availability::Available:
        return std::nullopt;
    // Availability stays Unknown until the probe's answer is applied.
    case Availability::Unknown:
        return std::string(k_keyring_probing);
    case Availability::Unavailable:
        break;
    }
    return std::string(k_keyring_absent);
}

std::optional<bool> KeyringPasswords::kept(Uuid const& id) const {
    if (auto it = m_kept.find(id); it != m_kept.end())
        return it->second;
    return std::nullopt;
}

std::size_t KeyringPasswords::outstanding() const {
    return m_keyring ? m_keyring->outstanding() : 0;
}

void KeyringPasswords::intercept_password_request(DbSession& session) {
    auto& wanted = session.password_wanted;
    if (!wanted)
        return;
    Uuid const id = wanted->connection_id;
    // A refusal goes on to the prompt; if the refused password came from the keyring, its mark is
    // dropped and the error says so once.
    if (wanted->need == PasswordNeed::Refused) {
        if (m_from_keyring.erase(id) > 0)
            wanted->error = fmt::format("{}: {}", k_keyring_refused, wanted->error);
        return;
    }
    // A request handed back after a miss passes through to the prompt once; the mark is consumed,
    // so a later request asks the keyring again.
    if (m_released.erase(id) > 0)
        return;
    // The keyring is still asked while availability is Unknown; a second request for a connection
    // already waiting stays in the session.
    if (!m_keyring || m_availability == Availability::Unavailable || m_waiting.contains(id))
        return;
    // Taking the request out of the session keeps the prompt closed until the answer comes.
    m_waiting.emplace(id, std::move(*wanted));
    wanted.reset();
    m_keyring->lookup(id.to_string());
}

void KeyringPasswords::apply_answers(DbClientApp& app) {
    if (!m_keyring)
        return;
    auto& session = app.session;
    for (auto& answer : m_keyring->take_answers()) {
        // An empty connection id, or one Uuid::parse rejects, gives none.
        auto const id = answer.connection_id.empty() ? std::optional<Uuid>()
                                                     : Uuid::parse(answer.connection_id);
        switch (answer.job) {
        case secrets::KeyringJob::Probe:
            // Any probe error makes the keyring Unavailable for the rest of the run.
            m_availability = answer.error ? Availability::Unavailable : Availability::Available;
            if (answer.error)
                std::fprintf(stderr, "keyring: %s\n", answer.error->c_str());
            break;
        case secrets::KeyringJob::Store:
            if (answer.error)
                session.status = AppStatus::failed(*answer.error);
            else if (id)
                m_kept[*id] = true;
            break;
        case secrets::KeyringJob::Clear:
            if (answer.error)
                session.status = AppStatus::failed(*answer.error);
            else if (id)
                m_kept[*id] = false;
            break;
        case secrets::KeyringJob::Lookup: {
            if (!id)
                break;
            // An empty password counts as not found; the cache is updated only when the lookup
            // succeeded.
            bool const found = answer.password && !answer.password->empty();
            if (!answer.error)
                m_kept[*id] = found;
            // The edit form's box follows what the keyring holds until the user touches it.
            if (app.dialog.is_open() && app.dialog.editing() == *id &&
                !app.dialog.keyring_box.touched && app.dialog.keyring_box.enabled())
                app.dialog.keyring_box.checked = found;
            auto held = m_waiting.extract(*id);
            if (held.empty())
                break;
            // A held request is dropped when its connection was removed meanwhile.
            if (listed(session, *id) == nullptr)
                break;
            if (!found) {
                // Nothing kept, or the keyring stayed locked: the user types it.
                session.password_wanted = std::move(held.mapped());
                m_released.insert(*id);
                break;
            }
            remember_password(session, *id, std::move(*answer.password));
            m_from_keyring.insert(*id);
            // The reconnect happens only if that connection is still the active one.
            if (auto const* active = session.active_profile(); active && active->id == *id)
                connect_active(session);
            break;
        }
        }
    }
}

void KeyringPasswords::store(ConnectionProfile const& profile, std::string password) {
    // An empty password is never stored.
    if (!m_keyring || password.empty())
        return;
    m_keyring->store(profile.id.to_string(), label_of(profile), std::move(password));
}

void KeyringPasswords::clear(Uuid const& id) {
    // The keyring mark is dropped even when the keyring is unavailable.
    m_from_keyring.erase(id);
    if (!m_keyring || m_availability == Availability::Unavailable)
        return;
    m_keyring->clear(id.to_string());
}

void KeyringPasswords::learn(Uuid const& id) {
    if (!m_keyring || m_availability == Availability::Unavailable)
        return;
    m_keyring->lookup(id.to_string());
}

void apply_keyring_choice(DbClientApp& app, ConnectionProfile const* before,
                          ConnectionProfile const& after, bool checked, bool touched) {
    auto& keyring = app.keyring;
    // Nothing changes unless the probe found a keyring.
    if (keyring.availability() != KeyringPasswords::Availability::Available)
        return;
    // Only an edit of an existing profile can move; a changed name alone does not count.
    bool const moved =
        before != nullptr && (before->engine != after.engine || before->host != after.host ||
                              before->port != after.port || before->user != after.user);
    if (!checked) {
        // An edit form whose box was never set (the keyring's answer had not come) leaves the
        // keyring as it was unless the account moved.
        if (before != nullptr && (touched || moved || keyring.kept(after.id).value_or(false)))
            keyring.clear(after.id);
        return;
    }
    // A typed password is stored even when the account moved, replacing the old one.
    if (!after.password.empty()) {
        keyring.store(after, after.password);
        return;
    }
    if (moved) {
        // The kept password belonged to the old account.
        keyring.clear(after.id);
        return;
    }
    // A kept password for an unmoved account is left alone; otherwise the one in memory, such as
    // one typed at the prompt, is stored.
    if (keyring.kept(after.id).value_or(false))
        return;
    if (auto it = app.session.passwords.find(after.id); it != app.session.passwords.end())
        keyring.store(after, it->second);
}

} // namespace dbc
