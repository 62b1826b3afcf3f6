#pragma once

// Collecting the worker's answers and applying them to the session in arrival order.
// UI thread only.

#include "app/session.hpp"
#include "worker/messages.hpp"

namespace dbc {

void apply_response(DbSession& session, WorkerResponse response);

// The per-frame collection: applies the answers waiting now, without blocking. Returns how
// many were applied.
std::size_t drain_and_apply(DbSession& session);
// Blocks until the worker has answered everything sent and completed the catalog listings it
// started (or is gone), then applies the answers.
std::size_t settle_and_apply(DbSession& session);

} // namespace dbc
