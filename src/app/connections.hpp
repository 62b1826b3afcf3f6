#pragma once

// Connecting the active profile and applying the worker's two connect answers. UI thread only.
// Passwords, profile synchronisation and saving or removing connections build on these.

#include "app/session.hpp"
#include "worker/messages.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace dbc {

// No profile is connected, nor waits to be connected again: the dots and the session agree.
void mark_all_disconnected(DbSession& session);

// Sends Connect for a copy of the active profile carrying its remembered password, after
// dropping the statement held for confirmation and clearing the running query, the results and
// the catalog. Without an active profile it only
// clears `connected` and the catalog.
void connect_active(DbSession& session);

// catalog := the list; the selected relation becomes the first table (not view) of the first
// schema, or none. No rows are requested.
void set_catalog(DbSession& session, Catalog catalog);

// The prompt's reason when PostgreSQL refused the password that libpq read itself.
inline constexpr char const* k_libpq_password_refused =
    "The password from ~/.pgpass, PGPASSFILE or PGPASSWORD was refused";

// Both apply only while the answer is for the active profile. A failure that a password could
// mend (a server engine, missing or refused password) also sets password_wanted; a missing
// one leaves the status Ready, since the window asks instead of failing. A refused password
// that libpq found itself (none was in memory) says so in the request's error.
void apply_connected(DbSession& session, Connected response);
void apply_connect_failed(DbSession& session, ConnectFailed response);

// passwords[id] := text; an empty text removes the entry.
void remember_password(DbSession& session, Uuid const& id, std::string text);

// The document's connections (removed ones left out, in document order) replace `profiles`:
// remembered passwords are carried over and dropped for ids that vanished; the active profile
// is kept by id, or, when it is gone, the first profile becomes active, disconnected, with no
// results and an empty catalog.
void sync_profiles(DbSession& session, std::vector<ConnectionProfile> profiles);
// Between two readings of the document's connections: each profile takes the password kept in
// `passwords` (none when none is kept), as sync_profiles would give it. Costs one lookup per
// profile and copies nothing else.
void sync_passwords(DbSession& session);

// Sample mode: the password moves out of the record into `passwords`; the profile is
// appended, made active and connected. The caller settles the worker.
void save_connection_in_memory(DbSession& session, ConnectionProfile profile);
// Sample mode: removes the profile at `index` at once and keeps the active one as
// sync_profiles does. An index past the end does nothing.
void remove_connection_in_memory(DbSession& session, std::size_t index);

} // namespace dbc
