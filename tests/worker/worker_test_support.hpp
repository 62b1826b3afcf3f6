#pragma once

// Shared by the worker tests: profiles and a statement that runs until it is interrupted.

#include "engines/engine.hpp"
#include "worker/worker_handle.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace dbc::test {

// The answers among what settle() returned, without the later steps of catalog listings.
inline std::vector<WorkerResponse> answers(std::vector<WorkerResponse> all) {
    std::vector<WorkerResponse> kept;
    for (auto& response : all)
        if (answers_request(response))
            kept.push_back(std::move(response));
    return kept;
}

// Never ends on its own.
inline constexpr char const* endless_sql =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

inline ConnectionProfile sample_profile() {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.name = "Sample";
    profile.file_path = ":memory:";
    profile.is_sample = true;
    return profile;
}

inline ConnectionProfile file_profile(std::filesystem::path const& path) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.name = path.filename().string();
    profile.file_path = path.string();
    return profile;
}

// Blocks until the worker executes the query with this key, i.e. its entry is in the slot.
inline void wait_until_executing(WorkerHandle const& worker, QueryKey const& key) {
    while (worker.cancel_slot().current() != key)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Interrupts the query with this key until it no longer executes. SQLite forgets an interrupt
// that arrives before the statement's first step, so one call alone may come too early.
inline void interrupt_until_returned(WorkerHandle const& worker, QueryKey const& key) {
    while (auto handle = worker.cancel_slot().copy_handle_for(key)) {
        issue(*handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace dbc::test
