#pragma once

// The keyring seen from the UI thread: requests return at once and run in order on the thread
// "db-keyring"; their answers wait in a queue that the UI thread takes each frame, and `wake`
// (any thread) asks for that frame. A frame never waits on D-Bus or on an unlock prompt.

#include "platform/secrets/secret_store.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dbc::secrets {

enum class KeyringJob : std::uint8_t { Probe, Store, Lookup, Clear };

struct KeyringAnswer {
    KeyringJob job = KeyringJob::Probe;
    std::string connection_id; // empty for Probe
    // Lookup: the password kept, or nothing. Empty for the other jobs.
    std::optional<std::string> password;
    // Why the job failed, as the user reads it; nothing on success.
    std::optional<std::string> error;
};

class Keyring {
public:
    Keyring(std::unique_ptr<SecretStore> store, std::function<void()> wake);
    // Queued lookups are dropped; queued stores and removals are given a few seconds to start.
    // A job in progress (an unlock prompt the user has not answered, a D-Bus call waiting for
    // its timeout) finishes on the detached thread, which owns the store and ends after it.
    ~Keyring();
    Keyring(Keyring const&) = delete;
    Keyring& operator=(Keyring const&) = delete;

    // UI thread (any thread, in fact): queue a job.
    void probe();
    void store(std::string connection_id, std::string label, std::string password);
    void lookup(std::string connection_id);
    void clear(std::string connection_id);

    // The answers that arrived, oldest first.
    std::vector<KeyringAnswer> take_answers();
    // Jobs queued or running.
    std::size_t outstanding() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace dbc::secrets
