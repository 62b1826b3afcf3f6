#pragma once

// Connecting the active profile and applying the worker's two connect answers. UI thread only.
// Passwords, profile synchronisation and saving or removing connections build on these.

#include "app/session.hpp"
#include "worker/messages.hpp"

namespace dbc {

// Sends Connect for a copy of the active profile carrying its remembered password, after
// clearing the running query, the results and the catalog. Without an active profile it only
// clears `connected` and the catalog.
void connect_active(DbSession& session);

// catalog := the list; the selected relation becomes the first table (not view) of the first
// schema, or none. No rows are requested.
void set_catalog(DbSession& session, Catalog catalog);

// Both apply only while the answer is for the active profile.
void apply_connected(DbSession& session, Connected response);
void apply_connect_failed(DbSession& session, ConnectFailed response);

} // namespace dbc
