#include "platform/doc/persist.hpp"

#include "platform/doc/file_io.hpp"
#include "platform/doc/log_format.hpp"

#include <fmt/format.h>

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

std::string error_text(int err) {
    return std::strerror(err);
}

// A file descriptor closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

bool is_actor_name(std::string const& stem) {
    return doc::ActorId::from_hex(stem).has_value();
}

} // namespace

struct StoredDocument::Impl {
    fs::path folder;
    fs::path changes_dir;
    fs::path log_path;
    doc::Document document;
    Fd log; // opened at the first append
    std::vector<std::vector<std::uint8_t>> unwritten;

    // What has been read of each other log, by file name.
    struct OtherLog {
        std::uint64_t offset = 0; // next byte to read; 0 before the header was read
        std::uint64_t seen_size = 0;
        doc::ActorId actor;
        bool skipped = false; // foreign: never read again
    };
    std::map<std::string, OtherLog> others;
    std::vector<std::string> problems;
    std::set<std::string> reported;

    Impl(fs::path folder_in, doc::ActorId actor)
        : folder(std::move(folder_in)), changes_dir(folder / "changes"),
          log_path(changes_dir / (actor.to_hex() + ".log")), document(actor) {}

    void report(std::string text) {
        if (reported.insert(text).second)
            problems.push_back(std::move(text));
    }

    std::expected<void, std::string> open_log();
    std::expected<void, std::string> write_unwritten();
    std::expected<std::size_t, std::string> merge_others();
    void read_other(fs::path const& path, std::string const& name, std::uint64_t size);
};

std::expected<void, std::string> StoredDocument::Impl::open_log() {
    int const fd =
        ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(fmt::format("Cannot create the change log {}: {}", log_path.string(),
                                           error_text(errno)));
    Fd owned(fd);
    // A file system without advisory locks (some network shares) refuses with another
    // error; the log is written all the same, the fresh random actor keeps writers apart.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::unlink(log_path.c_str()); // our own file, still empty
        return std::unexpected(
            fmt::format("Cannot lock the change log {}: it is in use", log_path.string()));
    }
    auto const head = log::header(document.actor_id());
    if (!write_all(fd, head) || ::fdatasync(fd) != 0) {
        int const err = errno;
        // Nothing but our own empty log is lost; the next append recreates it.
        ::unlink(log_path.c_str());
        return std::unexpected(
            fmt::format("Cannot write the change log {}: {}", log_path.string(), error_text(err)));
    }
    // Make the new file's name durable too.
    if (int dir = ::open(changes_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    log = std::move(owned);
    return {};
}

std::expected<void, std::string> StoredDocument::Impl::write_unwritten() {
    if (unwritten.empty())
        return {};
    if (!log) {
        if (auto r = open_log(); !r)
            return r;
    }
    std::size_t written = 0;
    std::expected<void, std::string> result;
    for (auto const& change : unwritten) {
        struct stat st {};
        if (::fstat(log.get(), &st) != 0) {
            result = std::unexpected(fmt::format("Cannot write the change log {}: {}",
                                                 log_path.string(), error_text(errno)));
            break;
        }
        auto const rec = log::record(change);
        if (!write_all(log.get(), rec)) {
            int const err = errno;
            // Cut back the part of the record that did get written, so the log stays a
            // sequence of whole records; the change is written again later.
            if (::ftruncate(log.get(), st.st_size) != 0) {
                // The reader skips the torn record when the next one is complete.
            }
            result = std::unexpected(fmt::format("Cannot write the change log {}: {}",
                                                 log_path.string(), error_text(err)));
            break;
        }
        ++written;
    }
    if (written > 0 && ::fdatasync(log.get()) != 0 && result)
        result = std::unexpected(fmt::format("Cannot write the change log {}: {}",
                                             log_path.string(), error_text(errno)));
    unwritten.erase(unwritten.begin(), unwritten.begin() + static_cast<std::ptrdiff_t>(written));
    return result;
}

void StoredDocument::Impl::read_other(fs::path const& path, std::string const& name,
                                      std::uint64_t size) {
    OtherLog& state = others[name];
    if (state.skipped || size == state.seen_size)
        return;
    if (size < state.offset) {
        report(fmt::format("The change log {} became shorter; it is read again from its start",
                           path.string()));
        state.offset = 0;
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        report(fmt::format("Cannot read the change log {}: {}", path.string(), error_text(errno)));
        return;
    }
    std::vector<std::uint8_t> bytes(size - state.offset);
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t const n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(state.offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            report(
                fmt::format("Cannot read the change log {}: {}", path.string(), error_text(errno)));
            return;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    state.seen_size = state.offset + got;

    std::span<std::uint8_t const> rest(bytes);
    if (state.offset == 0) {
        switch (log::read_header(bytes, state.actor)) {
        case log::HeaderState::Incomplete:
            return;
        case log::HeaderState::Foreign:
            report(fmt::format("The file {} is not a change log of this workspace; it was left "
                               "untouched",
                               path.string()));
            state.skipped = true;
            return;
        case log::HeaderState::Valid:
            break;
        }
        if (state.actor.to_hex() + ".log" != name) {
            report(fmt::format("The change log {} belongs to actor {}, not to the actor its name "
                               "gives; it was left untouched",
                               path.string(), state.actor.to_hex()));
            state.skipped = true;
            return;
        }
        state.offset = log::k_header_size;
        rest = rest.subspan(log::k_header_size);
    }

    auto const scanned = log::scan(rest);
    std::uint64_t const base = state.offset;
    for (auto const& damage : scanned.damage)
        report(fmt::format("The change log {} is damaged at bytes {} to {}; that part was "
                           "skipped and the file left untouched",
                           path.string(), base + damage.begin, base + damage.end));
    for (auto const& rec : scanned.records) {
        auto const& payload = rec.payload;
        if (payload.size() < 17 || std::memcmp(payload.data() + 1, state.actor.bytes.data(),
                                               state.actor.bytes.size()) != 0) {
            report(fmt::format("The change log {} holds, at byte {}, a change that is not its "
                               "actor's; it was skipped",
                               path.string(), base + rec.offset));
            continue;
        }
        if (auto r = document.apply_change(payload); !r)
            report(fmt::format("The change log {} holds an invalid change at byte {}: {}",
                               path.string(), base + rec.offset, r.error()));
    }
    // An incomplete tail is read again once the file grows.
    state.offset = base + scanned.resume;
}

std::expected<std::size_t, std::string> StoredDocument::Impl::merge_others() {
    std::size_t const before = document.change_count();
    std::error_code ec;
    fs::directory_iterator it(changes_dir, ec);
    if (ec)
        return std::unexpected(fmt::format("Cannot read the workspace folder {}: {}",
                                           changes_dir.string(), ec.message()));
    std::string const own = log_path.filename().string();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::unexpected(fmt::format("Cannot read the workspace folder {}: {}",
                                               changes_dir.string(), ec.message()));
        fs::path const path = it->path();
        if (path.extension() != ".log")
            continue;
        std::string const name = path.filename().string();
        if (name == own)
            continue;
        std::error_code stat_ec;
        if (!it->is_regular_file(stat_ec))
            continue;
        if (!is_actor_name(path.stem().string())) {
            if (!others[name].skipped)
                report(fmt::format("The file {} is not a change log of this workspace; it was "
                                   "left untouched",
                                   path.string()));
            others[name].skipped = true;
            continue;
        }
        auto const size = it->file_size(stat_ec);
        if (stat_ec) {
            report(
                fmt::format("Cannot read the change log {}: {}", path.string(), stat_ec.message()));
            continue;
        }
        read_other(path, name, size);
    }
    return document.change_count() - before;
}

StoredDocument::StoredDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
    m_impl->document.set_commit_sink(
        [impl = m_impl.get()](doc::ChangeHash const&, std::span<std::uint8_t const> encoded) {
            impl->unwritten.emplace_back(encoded.begin(), encoded.end());
            return impl->write_unwritten();
        });
}

StoredDocument::~StoredDocument() {
    auto committed = m_impl->document.commit();
    auto written = m_impl->write_unwritten();
    if (!committed || !written)
        fmt::print(stderr, "workspace document: {}\n",
                   !written ? written.error() : committed.error());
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
    (void)m_impl->document.commit(); // a failed append stays queued and is retried below
    (void)m_impl->write_unwritten();
    return m_impl->merge_others();
}

std::expected<void, std::string> StoredDocument::flush() {
    return m_impl->write_unwritten();
}

std::size_t StoredDocument::unwritten_change_count() const {
    return m_impl->unwritten.size();
}

std::vector<std::string> const& StoredDocument::problems() const {
    return m_impl->problems;
}

std::expected<std::unique_ptr<StoredDocument>, std::string> open(fs::path const& folder) {
    fs::path const changes_dir = folder / "changes";
    std::error_code ec;
    fs::create_directories(changes_dir, ec);
    if (ec)
        return std::unexpected(fmt::format("Cannot create the workspace folder {}: {}",
                                           changes_dir.string(), ec.message()));
    if (::access(changes_dir.c_str(), R_OK | W_OK | X_OK) != 0)
        return std::unexpected(fmt::format("The workspace folder {} is not writable: {}",
                                           changes_dir.string(), error_text(errno)));
    auto actor = doc::ActorId::random();
    while (fs::exists(changes_dir / (actor.to_hex() + ".log")))
        actor = doc::ActorId::random();
    auto impl = std::make_unique<StoredDocument::Impl>(folder, actor);
    auto merged = impl->merge_others();
    if (!merged)
        return std::unexpected(merged.error());
    return std::unique_ptr<StoredDocument>(new StoredDocument(std::move(impl)));
}

} // namespace persist
