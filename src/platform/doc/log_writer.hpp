#pragma once

// The writer of one document's own change log, on a thread of its own, so that a commit
// on the UI thread costs no disk access.
//
// append() queues an encoded change and returns at once. The writer thread wakes, takes
// every change queued so far, appends them with one write() and makes them durable with
// one fdatasync (group commit): the changes of a burst of keystrokes share one sync.
// Changes are written in the order appended. A change is durable one write and sync after
// its commit, so on a local disk a power loss costs at most the last few milliseconds of
// typing (goal: at most 50 ms). A write that fails is cut back to the last whole record,
// reported (take_errors) and retried, sooner when someone calls flush(); the changes are
// never dropped while the writer lives. flush() waits until everything appended before it
// is durable or an attempt to write it failed. The destructor makes one last attempt, and
// exit() flushes the writers still alive.
//
// The log is created at the first append: mode 0600, an exclusive flock (where the file
// system has them), the header, and the folder synced so that the name is durable too.

#include "platform/doc/types.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace persist {

class LogWriter {
public:
    LogWriter(std::filesystem::path log_path, doc::ActorId actor);
    ~LogWriter();
    LogWriter(LogWriter const&) = delete;
    LogWriter& operator=(LogWriter const&) = delete;

    void append(std::span<std::uint8_t const> change);
    std::expected<void, std::string> flush();
    // Changes appended and not yet durable.
    std::size_t pending() const;
    // Texts of write failures since the last call.
    std::vector<std::string> take_errors();
    // Number of changes written since the writer started.
    std::uint64_t written() const;

private:
    void run();
    std::expected<void, std::string> open_log();
    std::expected<void, std::string>
    write_batch(std::vector<std::vector<std::uint8_t>> const& batch);

    std::filesystem::path const m_log_path;
    doc::ActorId const m_actor;
    int m_fd = -1; // writer thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::size_t m_in_flight = 0;
    std::uint64_t m_appended = 0; // sequence number of the last change appended
    std::uint64_t m_durable = 0;  // … of the last change made durable
    std::uint64_t m_attempts_started = 0;
    std::uint64_t m_last_failed_attempt = 0;
    std::string m_last_error;
    std::vector<std::string> m_errors;
    bool m_flush_wanted = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_retry_at;
    std::chrono::milliseconds m_backoff{0};
    std::thread m_thread;
};

} // namespace persist
