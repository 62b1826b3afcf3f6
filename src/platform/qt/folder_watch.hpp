#pragma once

// Keeps an open workspace document merged with what collaborators write into its folder.
//
// Collaborators append to their own logs in the workspace's changes folder; each append is
// merged and wakes the window. The folder and the other logs are watched (inotify), and
// the folder is also polled, since inotify sees nothing that other machines write to a
// network share. The document's own log is not watched: its appends never wake anything.
// A refresh is also where automatic compaction starts (see persist::CompactionPolicy).
//
// UI thread only.

#include "platform/doc/persist.hpp"

#include <QFileSystemWatcher>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace dbc::ui::qt {

enum class FolderNotices {
    WatchAndPoll,
    PollOnly, // what a network share gives: no notices, only the poll
};

class FolderWatch {
public:
    static constexpr std::chrono::milliseconds k_poll_interval{2000};

    // `document` gives the open document (null when none is open); `on_merged` runs after a
    // refresh that merged changes.
    FolderWatch(std::function<persist::StoredDocument*()> document,
                std::filesystem::path changes_folder, std::function<void()> on_merged,
                std::chrono::milliseconds poll_interval = k_poll_interval,
                FolderNotices notices = FolderNotices::WatchAndPoll);
    FolderWatch(FolderWatch const&) = delete;
    FolderWatch& operator=(FolderWatch const&) = delete;

    // Runs after every look at the folder while a document is open (to pass on problems
    // the refresh found, say).
    void set_after_look(std::function<void()> after_look) { m_after_look = std::move(after_look); }
    // Starts watching and polling.
    void start();
    // One look at the folder: merges what is new, wakes when something merged, and watches
    // logs that appeared. What every notice and every poll tick runs.
    void poll();

    // Looks taken and wakes given so far (for tests and diagnostics).
    std::size_t poll_count() const { return m_polls; }
    std::size_t wake_count() const { return m_wakes; }
    // Failed looks told on standard error so far.
    std::size_t failures_told() const { return m_failures_told; }

private:
    void watch_logs();

    std::function<persist::StoredDocument*()> m_document;
    std::filesystem::path m_changes;
    std::function<void()> m_on_merged;
    std::function<void()> m_after_look;
    FolderNotices m_notices;
    QFileSystemWatcher m_watcher;
    QTimer m_timer;
    std::size_t m_polls = 0;
    std::size_t m_wakes = 0;
    std::size_t m_failures_told = 0;
    std::string m_failure; // of the last look; empty when it succeeded
};

} // namespace dbc::ui::qt
