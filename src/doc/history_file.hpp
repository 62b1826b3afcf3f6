#pragma once

// The local history's file, `history.jsonl` in the user's private state folder, written by a
// thread of its own so that a run costs the UI thread one queued line. Appends, compactions and
// clearing are serialised between instances by an exclusive flock on `history.lock` in the same
// folder; each append opens the file afresh, so an instance never writes into a file another
// instance has replaced. The folder is created 0700 and the files 0600 on the first write, never
// before (a user who turned the history off gets no file at all).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dbc {

struct HistoryBound {
    // The file keeps at most this many runs…
    std::size_t max_entries = 10'000;
    // …and at most this many bytes.
    std::uint64_t max_bytes = 50ull * 1024 * 1024;
};

inline constexpr char const* k_history_file_name = "history.jsonl";
inline constexpr char const* k_history_lock_name = "history.lock";

// The newest complete lines of `text` that fit the bound: at most max_entries lines and, when the
// bytes pass max_bytes, cut to nine tenths of it, so that the next compaction is many runs away.
// Lines that do not decode as history entries are dropped. Pure, for tests and the writer.
std::string compacted_history(std::string_view text, HistoryBound bound);

class HistoryFile {
public:
    // `lines` is what the file held when it was read (so the writer knows when to compact).
    HistoryFile(std::filesystem::path folder, HistoryBound bound, std::size_t lines);
    // Writes everything queued, then stops the thread.
    ~HistoryFile();
    HistoryFile(HistoryFile const&) = delete;
    HistoryFile& operator=(HistoryFile const&) = delete;

    // Queue one encoded line (ending in "\n"). Any thread; returns at once.
    void append(std::string line);
    // Queue the removal of every run in the file.
    void clear();
    // Waits until everything queued so far is in the file (tests, closing).
    void flush();

    std::filesystem::path file() const { return m_folder / k_history_file_name; }
    // The last write's failure, as the user would read it; none after a success.
    std::optional<std::string> last_error() const;
    // How many times the file was rewritten to its bound.
    std::uint64_t compactions() const;

private:
    struct Op {
        enum class Kind : std::uint8_t { Append, Clear } kind = Kind::Append;
        std::string line;
    };

    void run();
    void write_batch(std::vector<Op> const& batch);
    std::optional<std::string> ensure_folder();
    std::optional<std::string> append_lines(std::string const& text, std::size_t lines);
    std::optional<std::string> compact();
    std::optional<std::string> remove_all();

    std::filesystem::path m_folder;
    HistoryBound m_bound;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Op> m_queue;
    std::uint64_t m_queued = 0;  // ops ever queued
    std::uint64_t m_written = 0; // ops ever handled
    bool m_stop = false;
    std::optional<std::string> m_error;
    std::uint64_t m_compactions = 0;

    // Writer thread only: the lines the file is thought to hold (this instance's view).
    std::size_t m_lines = 0;
    std::thread m_thread;
};

} // namespace dbc
