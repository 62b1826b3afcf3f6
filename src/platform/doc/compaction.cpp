// Compaction: one snapshot file replaces the logs and older snapshots whose changes it
// holds.
//
// Rules, so that no change is ever lost, whatever crashes, runs at once or is still being
// copied into the folder:
// - One compaction at a time per folder: an exclusive flock on changes/.compact.lock. A file
//   system without locks gets snapshots but never loses a file.
// - The snapshot is written to a hidden temporary name, synced, renamed to its final name
//   and the folder synced, before anything is removed.
// - A log is removed only when nobody holds it (its writer's exclusive lock can be taken,
//   and is held while it is removed), nobody wrote to it for `keep_recent`, and it is a
//   whole valid log (header, at least one record, no damage, no incomplete tail) every
//   record of which holds a change the snapshot holds.
// - An older snapshot is removed only when, read whole and intact, every change in it is
//   one this snapshot holds.
// Changes are not rewritten: the snapshot rebuilds them byte for byte, so hashes, heads
// and dependencies stay as they were and a replica that was offline merges as before.

#include "platform/doc/checksum.hpp"
#include "platform/doc/file_io.hpp"
#include "platform/doc/log_format.hpp"
#include "platform/doc/log_reader.hpp"
#include "platform/doc/persist_impl.hpp"
#include "platform/doc/snapshot.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace persist {

namespace {

void sync_folder(fs::path const& folder) {
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::expected<void, std::string> write_snapshot(fs::path const& changes_dir,
                                                snapshot::Built const& built,
                                                doc::ActorId const& actor) {
    fs::path const target = changes_dir / built.name;
    fs::path const temporary = changes_dir / fmt::format(".snap-{}.tmp", actor.to_hex());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(
            fmt::format("Cannot write the snapshot {}: {}", temporary.string(), error_text(errno)));
    (void)::fchmod(fd.get(), 0600);
    if (!write_all(fd.get(), built.bytes) || ::fsync(fd.get()) != 0) {
        int const err = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(
            fmt::format("Cannot write the snapshot {}: {}", temporary.string(), error_text(err)));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int const err = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(
            fmt::format("Cannot write the snapshot {}: {}", target.string(), error_text(err)));
    }
    sync_folder(changes_dir);
    return {};
}

std::expected<void, std::string> verify(fs::path const& path, doc::Document const& document,
                                        std::size_t changes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return std::unexpected(
            fmt::format("Cannot read back the snapshot {}: {}", path.string(), error_text(errno)));
    auto const read_at = [&fd](std::uint8_t* to, std::size_t length, std::uint64_t offset) {
        return static_cast<long>(::pread(fd.get(), to, length, static_cast<off_t>(offset)));
    };
    std::size_t known = 0;
    auto const read = snapshot::read(read_at, static_cast<std::uint64_t>(st.st_size),
                                     [&](std::span<std::uint8_t const>, doc::ChangeHash const& h) {
                                         known += document.has_change(h) ? 1 : 0;
                                     });
    if (!read || *read != changes || known != changes)
        return std::unexpected(fmt::format("The snapshot {} did not read back as written ({}); it "
                                           "was removed and nothing else",
                                           path.string(), read ? "changes differ" : read.error()));
    return {};
}

// Whether the snapshot at `path` is intact and holds only changes `document` has.
bool contained(fs::path const& path, doc::Document const& document) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    auto const read_at = [&fd](std::uint8_t* to, std::size_t length, std::uint64_t offset) {
        return static_cast<long>(::pread(fd.get(), to, length, static_cast<off_t>(offset)));
    };
    bool all_known = true;
    auto const read = snapshot::read(read_at, static_cast<std::uint64_t>(st.st_size),
                                     [&](std::span<std::uint8_t const>, doc::ChangeHash const& h) {
                                         all_known = all_known && document.has_change(h);
                                     });
    return read && all_known;
}

// Whether the log at `path` may go: see the rules above. Holds the log's lock while it
// removes it.
bool remove_if_held(fs::path const& path, doc::Document const& document,
                    std::chrono::seconds keep_recent) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    auto const now = std::chrono::system_clock::now();
    auto const written = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    if (now - written < keep_recent)
        return false;
    auto const size = static_cast<std::uint64_t>(st.st_size);
    std::array<std::uint8_t, log::k_header_size> head{};
    doc::ActorId actor;
    if (::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        log::read_header(head, actor) != log::HeaderState::Valid ||
        path.filename().string() != actor.to_hex() + ".log")
        return false;
    auto const read_at = [&fd](std::uint8_t* to, std::size_t length, std::uint64_t offset) {
        return static_cast<long>(::pread(fd.get(), to, length, static_cast<off_t>(offset)));
    };
    std::size_t records = 0;
    bool all_held = true;
    auto const result =
        log::read_records(read_at, log::k_header_size, size,
                          [&](std::uint64_t, std::span<std::uint8_t const> payload) {
                              ++records;
                              all_held = all_held && document.has_change(doc::sha256(payload));
                          });
    if (!all_held || records == 0 || !result.damage.empty() || !result.error.empty() ||
        result.resume != size)
        return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace

std::expected<StoredDocument::CompactResult, std::string>
StoredDocument::compact(CompactOptions const& options) {
    Impl& d = *m_impl;
    fs::path const lock_path = d.changes_dir / ".compact.lock";
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock)
        return std::unexpected(fmt::format("Cannot compact the workspace folder {}: {}",
                                           d.changes_dir.string(), error_text(errno)));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(
            errno == EWOULDBLOCK
                ? std::string("Another compaction of this workspace is running")
                : fmt::format("Cannot compact the workspace folder {}: its file system has no "
                              "locks ({})",
                              d.changes_dir.string(), error_text(errno)));
    try {
        // Everything the folder holds now, under the lock: no other compaction removes
        // anything meanwhile.
        (void)d.document.commit();
        if (auto merged = d.merge_others(); !merged)
            return std::unexpected(merged.error());
        CompactResult result;
        if (d.document.change_count() == 0)
            return result;
        auto const built = snapshot::build(d.document);
        result.snapshot = built.name;
        result.changes = built.changes;
        fs::path const snapshot_path = d.changes_dir / built.name;
        std::error_code exists_error;
        if (fs::exists(snapshot_path, exists_error)) {
            // The same changes in the same order: the file should be this very snapshot.
            if (auto checked = verify(snapshot_path, d.document, built.changes); !checked)
                return std::unexpected(fmt::format("The snapshot {} is damaged; the compaction "
                                                   "stopped and removed nothing",
                                                   snapshot_path.string()));
        } else {
            if (auto written = write_snapshot(d.changes_dir, built, d.document.actor_id());
                !written)
                return std::unexpected(written.error());
            // Read back through the reader every replica uses: a snapshot that does not give
            // back every change is removed again, and nothing else is.
            if (auto checked = verify(snapshot_path, d.document, built.changes); !checked) {
                ::unlink(snapshot_path.c_str());
                return std::unexpected(checked.error());
            }
        }
        // Only now, with the snapshot durable and readable, may anything go.
        struct stat st {};
        if (::stat((d.changes_dir / built.name).c_str(), &st) == 0)
            d.snapshots[built.name] = Impl::Snapshot{
                false, true, static_cast<std::uint64_t>(st.st_size), 0, built.changes};
        std::string const own = d.log_path.filename().string();
        std::error_code ec;
        for (fs::directory_iterator it(d.changes_dir, ec), end; !ec && it != end;
             it.increment(ec)) {
            auto const& path = it->path();
            std::string const name = path.filename().string();
            if (path.extension() == ".log") {
                if (name != own && remove_if_held(path, d.document, options.keep_recent))
                    ++result.logs_removed;
                else
                    ++result.logs_kept;
            } else if (path.extension() == snapshot::k_extension && name != built.name &&
                       name.front() != '.') {
                // Read whole: only a snapshot every change of which this one holds goes.
                if (contained(path, d.document) && ::unlink(path.c_str()) == 0)
                    ++result.snapshots_removed;
            }
        }
        sync_folder(d.changes_dir);
        for (auto it = d.snapshots.begin(); it != d.snapshots.end();) {
            std::error_code gone;
            if (it->first != built.name && !fs::exists(d.changes_dir / it->first, gone))
                it = d.snapshots.erase(it);
            else
                ++it;
        }
        d.last_compaction = std::chrono::steady_clock::now();
        return result;
    } catch (std::exception const& error) {
        return std::unexpected(fmt::format("Cannot compact the workspace folder {}: {}",
                                           d.changes_dir.string(), error.what()));
    }
}

void StoredDocument::set_auto_compaction(bool on) {
    m_impl->auto_compaction = on;
}

void StoredDocument::set_compaction_policy(CompactionPolicy const& policy) {
    m_impl->compaction_policy = policy;
}

void StoredDocument::Impl::join_compactor() {
    if (compactor.joinable())
        compactor.join();
}

void StoredDocument::Impl::maybe_start_compaction() {
    auto const now = std::chrono::steady_clock::now();
    std::size_t covered = 0;
    for (auto const& [name, snapshot] : snapshots)
        if (!snapshot.skipped)
            covered = std::max(covered, snapshot.changes);
    std::size_t const count = document.change_count();
    CompactionState const state{log_files,
                                count > covered ? count - covered : 0,
                                last_commit,
                                last_compaction,
                                !compactor_done.load(),
                                logs_kept.load()};
    if (!auto_compaction || !compaction_due(compaction_policy, state, now))
        return;
    join_compactor();
    last_compaction = now;
    compactor_done = false;
    compactor = std::thread([this, folder = folder] {
        std::string problem;
        try {
            auto replica = persist::open(folder);
            if (!replica) {
                problem = replica.error();
            } else {
                (*replica)->set_auto_compaction(false);
                if (auto done = (*replica)->compact({}); done)
                    logs_kept = done->logs_kept;
                else if (done.error() != "Another compaction of this workspace is running")
                    problem = done.error();
            }
        } catch (std::exception const& error) {
            problem = fmt::format("Cannot compact the workspace folder {}: {}", folder.string(),
                                  error.what());
        }
        if (!problem.empty()) {
            std::lock_guard lock(compactor_mutex);
            compactor_problems.push_back(std::move(problem));
        }
        compactor_done = true;
    });
}

} // namespace persist
