#pragma once

// A connection the server ended: the worker's answer marks the profile disconnected and says so,
// and the next action that needs the server asks the worker to connect again first. UI thread
// only.

#include "app/session.hpp"
#include "worker/messages.hpp"

#include <optional>
#include <string>

namespace dbc {

// "Connection to {name} lost: {reason}"
std::string connection_lost_text(std::string_view name, std::string_view reason);

// The active profile is connected, or its connection was lost and the next request connects it
// again: actions that need the server may be sent.
bool may_use_server(DbSession const& session);

// For a request about to be sent: a copy of the active profile with its remembered password
// while its connection is lost, else nothing.
std::optional<ConnectionProfile> reconnect_profile(DbSession const& session);

// Applies what became of the active profile's connection, as an answer for it reports. Lost:
// the profile and the session are disconnected, `connection_lost` is set and the status says
// "Connection to {name} lost: {reason}"; answers true, and the answer's outcome needs no
// further report. Reconnected: connected again.
bool apply_link_change(DbSession& session, LinkChange change, Outcome const& outcome);

} // namespace dbc
