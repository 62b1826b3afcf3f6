#pragma once

// The local query history: every run of this user on this device (its SQL, connection, time,
// duration and how it ended), kept in memory for searching and in a private file under the
// user's state folder (history_file.hpp) so that it survives restarts. Never in the shared
// workspace folder. Bounded like its file: the newest runs within HistoryBound.
//
// Recording and clearing happen on the UI thread; searching and finding may run on any thread
// (the palette's provider reads it), so the entries are behind a reader-writer lock.

#include "doc/history_entry.hpp"
#include "doc/history_file.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

// A run whose line would pass this many bytes is not kept: its SQL (a whole script, a dump)
// would crowd out thousands of others, and a cut statement must never run again.
inline constexpr std::size_t k_history_max_line = 1024 * 1024;

struct HistoryMatches {
    // Newest first.
    std::vector<HistoryEntry> entries;
    // Matches of the whole query.
    std::size_t total = 0;
};

class LocalHistory {
public:
    // Reads `folder`/history.jsonl when it exists (lines that do not decode are skipped and
    // counted; the newest runs within the bound are kept); creates nothing.
    explicit LocalHistory(std::filesystem::path folder, HistoryBound bound = {});

    // Recording on or off (the user's setting); off records nothing and writes nothing.
    bool enabled() const { return m_enabled.load(); }
    void set_enabled(bool on) { m_enabled.store(on); }

    // UI thread. Keeps the run (a fresh id when it has none) and queues its line; the oldest
    // runs in memory go past the bound. Nothing happens while recording is off.
    void record(HistoryEntry entry);
    // UI thread. Forgets every run, here and in the file.
    void clear();

    // Any thread. The runs whose SQL contains every word of `words` (ASCII case folded),
    // newest first, from `offset`, at most `limit` of them.
    HistoryMatches search(std::string_view words, std::size_t offset, std::size_t limit) const;
    std::optional<HistoryEntry> find(std::string_view id) const;
    std::size_t size() const;
    // Changes whenever the runs change (a search's page is valid for one generation).
    std::uint64_t generation() const { return m_generation.load(); }

    // Lines of the file that could not be read at start (a damaged or half-written line).
    std::size_t skipped_lines() const { return m_skipped; }
    std::filesystem::path const& folder() const { return m_folder; }
    // Waits until every queued write is in the file.
    void flush() { m_file->flush(); }
    std::optional<std::string> last_error() const { return m_file->last_error(); }
    std::uint64_t compactions() const { return m_file->compactions(); }

private:
    void trim_locked(std::unique_lock<std::shared_mutex> const&);

    std::filesystem::path m_folder;
    HistoryBound m_bound;
    std::atomic<bool> m_enabled{true};
    std::atomic<std::uint64_t> m_generation{0};
    std::size_t m_skipped = 0;

    mutable std::shared_mutex m_lock;
    struct Kept {
        HistoryEntry entry;
        std::size_t bytes = 0; // of its line
    };
    std::deque<Kept> m_entries; // oldest first
    std::uint64_t m_bytes = 0;  // of all their lines

    std::unique_ptr<HistoryFile> m_file;
};

} // namespace dbc
