/*
 * Keeps a StoredDocument in step with a workspace folder whose changes subfolder holds change logs
 * named by actor, plus snapshot files. open() makes the folders private, checks that the current
 * user owns them, picks a random actor whose log does not exist yet and merges every file already
 * there. From then on, the document's commit sink queues each local commit to a LogWriter created
 * at the first commit. refresh() commits pending edits and merges again. The per-file state kept
 * in others and snapshots (offsets, sizes, mtimes, skip marks) lets later scans read only new
 * bytes and pass over unusable files until they change.
 */
#include "platform/doc/persist.hpp"

#include "platform/doc/file_io.hpp"
#include "platform/doc/log_format.hpp"
#include "platform/doc/log_reader.hpp"
#include "platform/doc/log_writer.hpp"
#include "platform/doc/persist_impl.hpp"
#include "platform/doc/snapshot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace persist {

namespace fs = std::filesystem;

namespace {

// A stem counts as an actor only if it parses as the hex form of an actor id.
bool is_actor_name(std::string const& stem) {
    return doc::ActorId::from_hex(stem).has_value();
}

// Nanoseconds in one integer (2 s and 5 ns give 2000000005), so mtimes compare as plain numbers.
std::int64_t mtime_of(struct stat const& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

} // namespace

void StoredDocument::Impl::read_records(fs::path const& path, int fd, OtherLog& state,
                                        std::uint64_t size) {
    auto const read_at = [fd](std::uint8_t* to, std::size_t length, std::uint64_t offset) {
        return static_cast<long>(::pread(fd, to, length, static_cast<off_t>(offset)));
    };
    auto const result = log::read_records(
        read_at, state.offset, size,
        [&](std::uint64_t offset, std::span<std::uint8_t const> payload) {
            // A record must be at least 17 bytes long and carry this log's actor in the bytes from
            // offset 1; anything else is reported and not applied.
            if (payload.size() < 17 || std::memcmp(payload.data() + 1, state.actor.bytes.data(),
                                                   state.actor.bytes.size()) != 0) {
                report(fmt::format("The change log {} holds, at byte {}, a change that is not "
                                   "its actor's; it was skipped",
                                   path.string(), offset));
                return;
            }
            // An invalid change is reported, and reading goes on with the next record.
            if (auto r = document.apply_change(payload); !r)
                report(fmt::format("The change log {} holds an invalid change at byte {}: {}",
                                   path.string(), offset, r.error()));
        });
    for (auto const& damage : result.damage)
        report(fmt::format("The change log {} is damaged at bytes {} to {}; that part was "
                           "skipped and the file left untouched",
                           path.string(), damage.begin, damage.end));
    if (!result.error.empty())
        report(fmt::format("Cannot read the change log {}: {}", path.string(), result.error));
    // An incomplete tail is read again once the file grows.
    state.offset = result.resume;
    // After a read error, seen_size drops to resume, so the early return in read_other() does not
    // fire and the bytes are tried again at the next refresh even if the file is unchanged. For
    // example: size 1000 and an error at 600 give seen_size 600.
    state.seen_size = result.error.empty() ? size : result.resume;
    if (result.error.empty() && result.resume < size) {
        // A writer that holds its log may be in the middle of a record; a log nobody holds
        // ends in a record cut short for good (a crash or a copy cut off).
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return;
        report(fmt::format("The change log {} ends in an incomplete record ({} bytes from byte "
                           "{}); the changes before it were read, and it is read again if it "
                           "grows",
                           path.string(), size - result.resume, result.resume));
    }
}

void StoredDocument::Impl::read_other(fs::path const& path, std::string const& name,
                                      struct stat const& st) {
    OtherLog& state = others[name];
    auto const size = static_cast<std::uint64_t>(st.st_size);
    std::int64_t const mtime = mtime_of(st);
    // A skipped file stays skipped while its size and mtime are unchanged; any change resets its
    // state, so its header is judged again from the start.
    if (state.skipped) {
        if (size == state.seen_size && mtime == state.skipped_mtime)
            return;
        state = OtherLog{}; // it changed: judged again
    }
    // A log already past its header and unchanged in size holds nothing new.
    if (state.offset != 0 && size == state.seen_size)
        return;
    // Reading restarts at offset 0, so the header is checked again as well.
    if (size < state.offset) {
        report(fmt::format("The change log {} became shorter; it is read again from its start",
                           path.string()));
        state.offset = 0;
    }
    // Recording size and mtime lets the check above keep the file skipped until it changes.
    auto skip = [&](std::string text) {
        report(std::move(text));
        state.skipped = true;
        state.seen_size = size;
        state.skipped_mtime = mtime;
    };
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        report(fmt::format("Cannot read the change log {}: {}", path.string(), error_text(errno)));
        return;
    }
    try {
        if (state.offset == 0) {
            // The header is checked before anything else is read.
            std::array<std::uint8_t, log::k_header_size> head{};
            ssize_t const n = ::pread(fd.get(), head.data(), head.size(), 0);
            if (n < 0) {
                report(fmt::format("Cannot read the change log {}: {}", path.string(),
                                   error_text(errno)));
                return;
            }
            switch (log::read_header({head.data(), static_cast<std::size_t>(n)}, state.actor)) {
            case log::HeaderState::Incomplete:
                return; // read again at the next refresh
            case log::HeaderState::Foreign:
                skip(fmt::format("The file {} is not a change log of this workspace; it was left "
                                 "untouched",
                                 path.string()));
                return;
            case log::HeaderState::Valid:
                break;
            }
            // The file name must be the header's actor in hex plus .log, which ties each log to
            // one actor.
            if (state.actor.to_hex() + ".log" != name) {
                skip(fmt::format("The change log {} belongs to actor {}, not to the actor its "
                                 "name gives; it was left untouched",
                                 path.string(), state.actor.to_hex()));
                return;
            }
            state.offset = log::k_header_size;
        }
        read_records(path, fd.get(), state, size);
    } catch (std::exception const& error) {
        skip(fmt::format("Cannot read the change log {}: {}; it was skipped", path.string(),
                         error.what()));
    }
}

void StoredDocument::Impl::read_snapshot(fs::path const& path, std::string const& name,
                                         struct stat const& st) {
    auto const size = static_cast<std::uint64_t>(st.st_size);
    auto const mtime = mtime_of(st);
    // A snapshot read without a skip is not read again; a skipped one is retried only once its
    // size or mtime differs from those recorded.
    if (auto it = snapshots.find(name); it != snapshots.end()) {
        if (!it->second.skipped || (it->second.size == size && it->second.mtime == mtime))
            return;
    }
    Snapshot& state = snapshots[name];
    state = Snapshot{false, false, size, mtime};
    auto skip = [&](std::string const& why) {
        report(fmt::format("The snapshot {} {}; it was skipped and left untouched", path.string(),
                           why));
        state.skipped = true;
    };
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        skip(fmt::format("cannot be read ({})", error_text(errno)));
        return;
    }
    auto const read_at = [&fd](std::uint8_t* to, std::size_t length, std::uint64_t offset) {
        return static_cast<long>(::pread(fd.get(), to, length, static_cast<off_t>(offset)));
    };
    bool all_applied = true;
    try {
        // A snapshot whose heads are all known holds nothing new: it is not read further.
        auto const heads = snapshot::read_heads(read_at, size);
        if (!heads) {
            skip(heads.error());
            return;
        }
        if (auto const count = snapshot::read_change_count(read_at, size); count)
            state.changes = *count;
        // An empty head list never takes this shortcut, so such a snapshot's body is read.
        if (!heads->empty() && std::all_of(heads->begin(), heads->end(), [&](auto const& head) {
                return document.has_change(head);
            })) {
            // Its body is not read, so its count is not checked either; whatever it says, it
            // holds no more changes than those of this replica.
            state.changes = std::min(state.changes, document.change_count());
            return;
        }
        auto const read = snapshot::read(
            read_at, size, [&](std::span<std::uint8_t const> change, doc::ChangeHash const& hash) {
                // A known change is skipped by the apply; one that waits for others raises
                // the number waiting (one that completes others lowers it).
                std::size_t const waiting = document.waiting_change_count();
                if (auto r = document.apply_hashed_change(change, hash); !r) {
                    report(fmt::format("The snapshot {} holds an invalid change: {}", path.string(),
                                       r.error()));
                    all_applied = false;
                    return;
                }
                // all_applied ends false when any change is invalid or leaves more changes waiting
                // than before it, for example waiting 0 before and 1 after a change whose
                // dependency is absent.
                all_applied = all_applied && document.waiting_change_count() <= waiting;
            });
        if (!read) {
            skip(read.error());
            return;
        }
    } catch (std::exception const& error) {
        skip(fmt::format("cannot be read ({})", error.what()));
        return;
    }
    state.complete = all_applied;
}

void StoredDocument::Impl::report_waiting() {
    // Only the first missing hash is named, with the totals.
    auto const missing = document.missing_dependencies();
    if (missing.empty())
        return;
    report(fmt::format("{} changes in the folder wait for {} changes that are not in it (the first "
                       "is {}); they are kept, and shown once what they wait for arrives",
                       document.waiting_change_count(), missing.size(), missing[0].to_hex()));
}

// Returns the change count after the scan minus the count before. log_files is recounted from zero
// on every scan.
std::expected<std::size_t, std::string> StoredDocument::Impl::merge_others() {
    std::size_t const before = document.change_count();
    std::error_code ec;
    fs::directory_iterator it(changes_dir, ec);
    if (ec)
        return std::unexpected(fmt::format("Cannot read the workspace folder {}: {}",
                                           changes_dir.string(), ec.message()));
    std::string const own = log_path.filename().string();
    log_files = 0;
    struct Entry {
        fs::path path;
        std::string name;
        struct stat st;
        bool is_snapshot;
    };
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::unexpected(fmt::format("Cannot read the workspace folder {}: {}",
                                               changes_dir.string(), ec.message()));
        fs::path const& path = it->path();
        bool const is_snapshot =
            path.extension() == snapshot::k_extension && path.filename().string().front() != '.';
        if (path.extension() != ".log" && !is_snapshot)
            continue;
        std::string name = path.filename().string();
        // The own log is counted but not read back, since the sink wrote it from this document's
        // own commits.
        if (name == own) {
            ++log_files;
            continue;
        }
        struct stat st {};
        // A file that vanished between listing and stat (ENOENT) is passed over without a report;
        // stat follows symlinks, and only regular files are kept.
        if (::stat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                report(fmt::format("Cannot read the change log {}: {}", path.string(),
                                   error_text(errno)));
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        entries.push_back(Entry{path, std::move(name), st, is_snapshot});
    }
    // Snapshots first (they hold most changes, in order), then logs from the oldest write
    // on: a session's changes mostly depend on those of the sessions before it, so they
    // apply at once instead of waiting for them.
    std::sort(entries.begin(), entries.end(), [](Entry const& a, Entry const& b) {
        if (a.is_snapshot != b.is_snapshot)
            return a.is_snapshot;
        auto const ta = mtime_of(a.st);
        auto const tb = mtime_of(b.st);
        // Equal mtimes fall back to the name, so every scan uses the same order.
        return ta != tb ? ta < tb : a.name < b.name;
    });
    for (auto const& entry : entries) {
        if (entry.is_snapshot) {
            read_snapshot(entry.path, entry.name, entry.st);
            continue;
        }
        ++log_files;
        // The skipped mark makes this report appear once per name; the file still counts in
        // log_files.
        if (!is_actor_name(entry.path.stem().string())) {
            if (!others[entry.name].skipped)
                report(fmt::format("The file {} is not a change log of this workspace; it was "
                                   "left untouched",
                                   entry.path.string()));
            others[entry.name].skipped = true;
            continue;
        }
        read_other(entry.path, entry.name, entry.st);
    }
    report_waiting();
    return document.change_count() - before;
}

StoredDocument::StoredDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
    // The writer is created at the first commit, so a session that commits nothing makes no log
    // file. The sink always reports success; disk failures surface later as writer errors.
    m_impl->document.set_commit_sink([impl = m_impl.get()](doc::ChangeHash const&,
                                                           std::span<std::uint8_t const> encoded)
                                         -> std::expected<void, std::string> {
        if (!impl->writer)
            impl->writer = std::make_unique<LogWriter>(impl->log_path, impl->document.actor_id());
        impl->writer->append(encoded);
        impl->last_commit = std::chrono::steady_clock::now();
        return {};
    });
}

StoredDocument::~StoredDocument() {
    // Order matters: the compactor is joined, pending edits are committed through the sink, flush
    // waits for them, and resetting the writer runs its destructor for a last attempt.
    m_impl->join_compactor();
    auto committed = m_impl->document.commit();
    if (!committed)
        fmt::print(stderr, "workspace document: {}\n", committed.error());
    if (m_impl->writer) {
        if (auto flushed = m_impl->writer->flush(); !flushed)
            fmt::print(stderr, "workspace document: {}\n", flushed.error());
        m_impl->writer.reset(); // one last attempt, then the thread ends
    }
}

doc::Document& StoredDocument::document() {
    return m_impl->document;
}
doc::Document const& StoredDocument::document() const {
    return m_impl->document;
}
fs::path const& StoredDocument::folder() const {
    return m_impl->folder;
}
fs::path StoredDocument::log_path() const {
    return m_impl->log_path;
}

std::expected<std::size_t, std::string> StoredDocument::refresh() {
    try {
        (void)m_impl->document.commit(); // a refused edit was undone and is not retried
        m_impl->collect_writer_errors();
        // Own commits are queued before others are merged, and compaction is considered only after
        // a merge that succeeded.
        auto merged = m_impl->merge_others();
        if (merged)
            m_impl->maybe_start_compaction();
        return merged;
    } catch (std::exception const& error) {
        return std::unexpected(fmt::format("Cannot read the workspace folder {}: {}",
                                           m_impl->changes_dir.string(), error.what()));
    }
}

std::expected<void, std::string> StoredDocument::flush() {
    // No writer means nothing was ever committed.
    if (!m_impl->writer)
        return {};
    auto flushed = m_impl->writer->flush();
    m_impl->collect_writer_errors();
    return flushed;
}

std::size_t StoredDocument::unwritten_change_count() const {
    return m_impl->writer ? m_impl->writer->pending() : 0;
}

std::vector<std::string> const& StoredDocument::problems() const {
    // Although the method is const, it gathers writer errors through the Impl pointer, so the list
    // returned includes them.
    m_impl->collect_writer_errors();
    return m_impl->problems;
}

namespace {

// Creates the missing folders of `path` for the owner alone (0700 whatever the umask).
std::expected<void, std::string> create_private_folders(fs::path const& path) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Walks up to the first existing ancestor, collecting missing folders, then creates them
    // outermost first. With only /a present, /a/b/c gives {/a/b/c, /a/b}, and mkdir runs on /a/b,
    // then /a/b/c. The root check stops the walk at /.
    for (fs::path p = path; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted for a folder made in the meantime; chmod then sets 0700 past the
        // umask, and its failure is ignored.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(fmt::format("Cannot create the workspace folder {}: {}",
                                               it->string(), error_text(errno)));
        (void)::chmod(it->c_str(), 0700);
    }
    return {};
}

// The workspace holds everything its users typed; a folder someone else owns could be
// read or planted by them.
std::expected<void, std::string> check_owner(fs::path const& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(fmt::format("Cannot create the workspace folder {}: {}",
                                           path.string(), error_text(errno)));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(fmt::format("Cannot create the workspace folder {}: {}",
                                           path.string(), error_text(ENOTDIR)));
    // The folder, after symlinks are followed, must belong to this process's effective user.
    if (st.st_uid != ::geteuid())
        return std::unexpected(fmt::format("The workspace folder {} belongs to another user; it "
                                           "is not used",
                                           path.string()));
    return {};
}

} // namespace

std::expected<std::unique_ptr<StoredDocument>, std::string> open(fs::path const& folder) {
    // Nothing thrown escapes: a file that exhausts memory is an error text, not a crash.
    try {
        if (folder.empty())
            return std::unexpected("No workspace folder was given");
        fs::path const changes_dir = folder / "changes";
        if (auto created = create_private_folders(changes_dir); !created)
            return std::unexpected(created.error());
        for (auto const& path : {folder, changes_dir})
            if (auto owned = check_owner(path); !owned)
                return std::unexpected(owned.error());
        // Checked once, so an unusable folder fails here rather than at the first write.
        if (::access(changes_dir.c_str(), R_OK | W_OK | X_OK) != 0)
            return std::unexpected(fmt::format("The workspace folder {} is not writable: {}",
                                               changes_dir.string(), error_text(errno)));
        auto actor = doc::ActorId::random();
        std::error_code exists_error;
        // The actor is drawn again while a log with its name exists, since the writer creates its
        // log with O_EXCL. An error from exists counts as absent.
        while (fs::exists(changes_dir / (actor.to_hex() + ".log"), exists_error))
            actor = doc::ActorId::random();
        auto impl = std::make_unique<StoredDocument::Impl>(folder, actor);
        // A failed scan returns its error, and no StoredDocument is built.
        auto merged = impl->merge_others();
        if (!merged)
            return std::unexpected(merged.error());
        return std::unique_ptr<StoredDocument>(new StoredDocument(std::move(impl)));
    } catch (std::exception const& error) {
        return std::unexpected(
            fmt::format("Cannot open the workspace folder {}: {}", folder.string(), error.what()));
    }
}

} // namespace persist
