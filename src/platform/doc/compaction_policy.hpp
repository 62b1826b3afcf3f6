#pragma once

// When a workspace compacts itself: the folder has gathered many logs (beyond those the last
// compaction had to keep) or many changes that only logs hold, the user has paused, and no
// compaction ran lately.

#include <chrono>
#include <cstddef>

namespace persist {

struct CompactionPolicy {
    std::size_t log_files = 64;        // logs in the folder, this one's own included
    std::size_t log_changes = 100'000; // changes that no snapshot in the folder holds
    std::chrono::steady_clock::duration idle = std::chrono::seconds(10);     // since a commit
    std::chrono::steady_clock::duration interval = std::chrono::minutes(10); // between runs
};

struct CompactionState {
    std::size_t log_files = 0;
    std::size_t log_changes = 0;
    std::chrono::steady_clock::time_point last_commit{};
    std::chrono::steady_clock::time_point last_compaction{}; // the epoch: never
    bool running = false;
    // Logs the last compaction had to keep (their writers still held them, or wrote lately):
    // only logs gathered beyond these count, so a team with many open sessions does not
    // compact every interval to no effect.
    std::size_t logs_kept = 0;
};

inline bool compaction_due(CompactionPolicy const& policy, CompactionState const& state,
                           std::chrono::steady_clock::time_point now) {
    if (state.running)
        return false;
    bool const many_logs = state.log_files >= state.logs_kept + policy.log_files;
    if (!many_logs && state.log_changes < policy.log_changes)
        return false;
    if (now - state.last_commit < policy.idle)
        return false;
    return state.last_compaction == std::chrono::steady_clock::time_point{} ||
           now - state.last_compaction >= policy.interval;
}

} // namespace persist
