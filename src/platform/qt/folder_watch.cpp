/*
 * Drives refreshes of the open document from a poll timer and, in WatchAndPoll mode, from file
 * system notices on the changes folder and the other logs in it. Every trigger ends in poll().
 * poll() refreshes the document, counts the look, calls on_merged when entries merged, tells a new
 * failure once on standard error and runs the after-look callback. Then, in WatchAndPoll mode, it
 * watches logs that have appeared. m_failure carries the last look's failure between calls to
 * suppress repeats.
 */
#include "platform/qt/folder_watch.hpp"

#include <QDir>
#include <QSet>

#include <cstdio>
#include <exception>
#include <string>

namespace dbc::ui::qt {

FolderWatch::FolderWatch(std::function<persist::StoredDocument*()> document,
                         std::filesystem::path changes_folder, std::function<void()> on_merged,
                         std::chrono::milliseconds poll_interval, FolderNotices notices)
    : m_document(std::move(document)), m_changes(std::move(changes_folder)),
      m_on_merged(std::move(on_merged)), m_notices(notices) {
    m_timer.setInterval(poll_interval);
    // The connection contexts are members, so the connections end when this object is destroyed.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
    // In PollOnly mode no notice is connected, and watch_logs() returns without adding anything.
    if (m_notices == FolderNotices::WatchAndPoll) {
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher,
                         [this] { poll(); });
        QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_watcher,
                         [this] { poll(); });
    }
}

void FolderWatch::start() {
    m_timer.start();
    watch_logs();
}

void FolderWatch::poll() {
    ++m_polls;
    // With no open document a look is still counted but merges nothing, tells nothing and skips
    // the after-look callback.
    if (auto* document = m_document()) {
        std::string failure;
        try {
            auto merged = document->refresh();
            if (!merged) {
                failure = merged.error();
            } else if (*merged > 0) {
                ++m_wakes;
                m_on_merged();
            }
        } catch (std::exception const& error) {
            failure = "workspace " + m_changes.string() + ": " + error.what();
        }
        // A folder that stays unreadable fails every look: say so once, and again only when
        // the failure changes or after the folder was read again.
        if (!failure.empty() && failure != m_failure) {
            ++m_failures_told;
            std::fprintf(stderr, "%s\n", failure.c_str()); // a failed refresh names the folder
        }
        // A successful look stores an empty failure, so errors A, A, success, A tell A twice.
        m_failure = std::move(failure);
        if (m_after_look)
            m_after_look();
    }
    watch_logs();
}

void FolderWatch::watch_logs() {
    if (m_notices != FolderNotices::WatchAndPoll)
        return;
    auto* document = m_document();
    if (document == nullptr)
        return;
    QDir const changes(QString::fromStdString(m_changes.string()));
    if (!changes.exists())
        return;
    // The document's own log is left out so its own appends do not trigger a look.
    QString const own = QString::fromStdString(document->log_path().filename().string());
    // A set: a folder may hold thousands of logs, and this runs on every look.
    QStringList const files = m_watcher.files();
    QSet<QString> const watched(files.begin(), files.end());
    QStringList add;
    // The folder is watched as well, so a new log raises directoryChanged and the look that
    // follows adds a watch for it.
    if (!m_watcher.directories().contains(changes.path()))
        add.push_back(changes.path());
    for (auto const& name : changes.entryList({"*.log"}, QDir::Files)) {
        QString const path = changes.filePath(name);
        if (name != own && !watched.contains(path))
            add.push_back(path);
    }
    // Only paths not yet watched are added, in one call.
    if (!add.isEmpty())
        m_watcher.addPaths(add);
}

} // namespace dbc::ui::qt
