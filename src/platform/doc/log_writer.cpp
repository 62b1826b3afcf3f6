/*
 * Runs each LogWriter's disk work on a thread of its own, handing changes over through a queue
 * guarded by one mutex. m_wake rouses that thread for new changes, a flush request or shutdown,
 * and m_done tells flush() that an attempt ended. Progress is counted in change sequence numbers
 * (m_appended, m_durable) and attempt numbers, so flush() can tell when its own changes are
 * durable or when an attempt that began after it failed. A failed batch goes back to the front of
 * the queue, and the next attempt waits out a doubling delay unless flush() or the destructor asks
 * sooner.
 */
#include "platform/doc/log_writer.hpp"

#include "platform/doc/file_io.hpp"
#include "platform/doc/log_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace persist {

namespace {

// Retry delay: 100 ms after the first failure, doubled after each further one (200, 400, … 3200)
// and capped at 5000 ms; a success resets it to zero.
constexpr std::chrono::milliseconds k_first_retry{100};
constexpr std::chrono::milliseconds k_last_retry{5000};

// The writers alive in this process, flushed when it exits through exit() with documents
// still open. Never destroyed, so it outlives every exit handler.
struct LiveWriters {
    std::mutex mutex;
    std::vector<LogWriter*> writers;
};

LiveWriters& live_writers() {
    // Built once, on first use. Because the exit handler is registered inside this initializer, it
    // is registered exactly once and before any writer is listed.
    static auto* const live = [] {
        auto* created = new LiveWriters;
        std::atexit([] {
            auto& all = live_writers();
            // The handler flushes while holding the registry mutex, so a writer destroyed on
            // another thread waits in its destructor until the loop ends.
            std::lock_guard lock(all.mutex);
            for (auto* writer : all.writers)
                (void)writer->flush();
        });
        return created;
    }();
    return *live;
}

} // namespace

LogWriter::LogWriter(std::filesystem::path log_path, doc::ActorId actor)
    : m_log_path(std::move(log_path)), m_actor(actor) {
    // The thread runs before the writer is listed, so a flush from the exit handler finds a thread
    // to do the work.
    m_thread = std::thread([this] { run(); });
    ::pthread_setname_np(m_thread.native_handle(), "doc-log-writer");
    auto& live = live_writers();
    std::lock_guard lock(live.mutex);
    live.writers.push_back(this);
}

LogWriter::~LogWriter() {
    {
        // Unlisted first, so the exit handler can no longer reach a writer whose thread is being
        // stopped.
        auto& live = live_writers();
        std::lock_guard lock(live.mutex);
        std::erase(live.writers, this);
    }
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so run() cannot miss it between its check and its wait; run() then
        // tries whatever is queued at once, ignoring any backoff.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void LogWriter::append(std::span<std::uint8_t const> change) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(change.begin(), change.end());
        ++m_appended;
    }
    m_wake.notify_one();
}

std::expected<void, std::string> LogWriter::flush() {
    std::unique_lock lock(m_mutex);
    // Only an attempt numbered above attempts_before began after this call and so took every
    // change up to target; a failure of the attempt already in flight does not end the wait. With
    // attempts_started 3 and attempt 3 failing, the wait goes on until attempt 4, started at once
    // because of m_flush_wanted, ends.
    std::uint64_t const target = m_appended;
    std::uint64_t const attempts_before = m_attempts_started;
    if (m_durable >= target)
        return {};
    m_flush_wanted = true;
    m_wake.notify_one();
    m_done.wait(lock,
                [&] { return m_durable >= target || m_last_failed_attempt > attempts_before; });
    // Batches are written in append order and m_durable counts them, so reaching target means
    // every change up to it is on disk.
    if (m_durable >= target)
        return {};
    return std::unexpected(m_last_error);
}

std::size_t LogWriter::pending() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size() + m_in_flight;
}

std::vector<std::string> LogWriter::take_errors() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_errors, {});
}

std::uint64_t LogWriter::written() const {
    std::lock_guard lock(m_mutex);
    return m_durable;
}

void LogWriter::run() {
    std::unique_lock lock(m_mutex);
    // Set when an attempt begun during shutdown fails; the loop then returns instead of retrying.
    bool failed_while_stopping = false;
    for (;;) {
        if (m_queue.empty() || failed_while_stopping) {
            if (m_stopping)
                return;
            m_wake.wait(lock);
            continue;
        }
        // True while the latest attempt failed and neither flush nor shutdown asks for an early
        // retry; a wake from append() alone loops back into the wait, so it does not shorten the
        // delay.
        bool const waiting_to_retry = m_last_failed_attempt == m_attempts_started &&
                                      m_last_failed_attempt != 0 && !m_flush_wanted && !m_stopping;
        if (waiting_to_retry && std::chrono::steady_clock::now() < m_retry_at) {
            m_wake.wait_until(lock, m_retry_at);
            continue;
        }
        // This attempt serves any flush already waiting, so the request is cleared.
        m_flush_wanted = false;
        std::vector<std::vector<std::uint8_t>> batch;
        batch.reserve(m_queue.size());
        for (auto& change : m_queue)
            batch.push_back(std::move(change));
        m_queue.clear();
        m_in_flight = batch.size();
        std::uint64_t const attempt = ++m_attempts_started;
        // Read before unlocking: an attempt begun before shutdown that fails is retried once,
        // immediately, and only a failure of that retry ends the thread.
        bool const stopping = m_stopping;
        // The write and sync run unlocked so that append() and pending() do not wait on the disk.
        lock.unlock();
        auto const written = write_batch(batch);
        lock.lock();
        m_in_flight = 0;
        if (written) {
            m_durable += batch.size();
            m_backoff = std::chrono::milliseconds{0};
        } else {
            // Back at the front, in order, for the next attempt.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                m_queue.push_front(std::move(*it));
            m_last_failed_attempt = attempt;
            m_last_error = written.error();
            m_errors.push_back(written.error() + "; the change is kept and written again later");
            m_backoff = std::min(k_last_retry, std::max(k_first_retry, m_backoff * 2));
            m_retry_at = std::chrono::steady_clock::now() + m_backoff;
            if (stopping) {
                failed_while_stopping = true;
                fmt::print(stderr, "workspace document: {}; {} changes were not stored\n",
                           written.error(), m_queue.size());
            }
        }
        // Woken after success and failure alike; each flush() re-checks its own target and attempt
        // number.
        m_done.notify_all();
    }
}

std::expected<void, std::string> LogWriter::open_log() {
    int const fd =
        ::open(m_log_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(fmt::format("Cannot create the change log {}: {}",
                                           m_log_path.string(), std::strerror(errno)));
    // Whatever the umask: only the owner reads the log.
    (void)::fchmod(fd, 0600);
    // A file system without advisory locks (some network shares) refuses with another
    // error; the log is written all the same, the fresh random actor keeps writers apart.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::unlink(m_log_path.c_str()); // our own file, still empty
        ::close(fd);
        return std::unexpected(
            fmt::format("Cannot lock the change log {}: it is in use", m_log_path.string()));
    }
    auto const head = log::header(m_actor);
    // m_fd is set only after the header is synced; any failure here leaves it at -1, so the next
    // attempt starts again from open_log().
    if (!write_all(fd, head) || ::fdatasync(fd) != 0) {
        int const err = errno;
        // Nothing but our own empty log is lost; the next attempt recreates it.
        ::unlink(m_log_path.c_str());
        ::close(fd);
        return std::unexpected(fmt::format("Cannot write the change log {}: {}",
                                           m_log_path.string(), std::strerror(err)));
    }
    // Make the new file's name durable too.
    auto const folder = m_log_path.parent_path();
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    m_fd = fd;
    return {};
}

std::expected<void, std::string>
LogWriter::write_batch(std::vector<std::vector<std::uint8_t>> const& batch) {
    if (m_fd < 0) {
        if (auto opened = open_log(); !opened)
            return opened;
    }
    // The records of the whole batch go into one buffer, so a single write and one fdatasync cover
    // them.
    std::vector<std::uint8_t> bytes;
    for (auto const& change : batch) {
        auto const rec = log::record(change);
        bytes.insert(bytes.end(), rec.begin(), rec.end());
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return std::unexpected(fmt::format("Cannot write the change log {}: {}",
                                           m_log_path.string(), std::strerror(errno)));
    if (!write_all(m_fd, bytes) || ::fdatasync(m_fd) != 0) {
        int const err = errno;
        // Cut back what did get written, so the log stays a sequence of whole records; the
        // changes are written again by the next attempt.
        if (::ftruncate(m_fd, st.st_size) != 0) {
            // The reader skips the torn records once a later record is complete.
        }
        return std::unexpected(fmt::format("Cannot write the change log {}: {}",
                                           m_log_path.string(), std::strerror(err)));
    }
    return {};
}

} // namespace persist
