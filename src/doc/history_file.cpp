/*
 * Persists the query history as a JSON-lines file in an owner-only folder, written by one
 * background thread. append and clear only queue operations under m_mutex and raise m_queued; run
 * takes the whole queue as one batch, and write_batch applies it under an exclusive flock so
 * several processes can share the folder, then raises m_written so flush can wait for earlier
 * work. Past the byte bound or the line bound plus slack, the file is rewritten via a temporary
 * file and rename.
 */
#include "doc/history_file.hpp"

#include "doc/history_entry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbc {

namespace {

// Closes on every path out.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::string failure(std::filesystem::path const& folder, std::string_view reason) {
    return fmt::format("could not keep the query history in {}: {}", folder.string(), reason);
}

// Loops because write may take fewer bytes than asked; EINTR retries, and a zero-byte write counts
// as failure so the loop cannot spin.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Appends the whole file to out; a missing file is not an error and leaves out unchanged, so
// compacting a file that was just removed writes an empty one.
std::optional<std::string> read_all(std::filesystem::path const& path, std::string& out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        return std::string(std::strerror(errno));
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t const n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string(std::strerror(errno));
        if (n == 0)
            return std::nullopt;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// One tenth of max_entries, at least one: with max_entries 1000, compaction waits until the count
// reaches 1101, so it does not run on every append once the file is full.
std::size_t slack(HistoryBound bound) {
    return std::max<std::size_t>(1, bound.max_entries / 10);
}

} // namespace

std::string compacted_history(std::string_view text, HistoryBound bound) {
    std::vector<std::string_view> kept;
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto const end = text.find('\n', begin);
        if (end == std::string_view::npos)
            break; // a half-written last line
        std::string_view const line = text.substr(begin, end - begin + 1);
        begin = end + 1;
        if (decode_history_line(line))
            kept.push_back(line);
    }
    // Keeps the newest entries: with 5 valid lines and max_entries 3, first is 2.
    std::size_t first = kept.size() > bound.max_entries ? kept.size() - bound.max_entries : 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = first; i < kept.size(); ++i)
        bytes += kept[i].size();
    // When still over max_bytes, the oldest lines go until the total is at most nine tenths, e.g.
    // max_bytes 1000 trims to 900, which leaves room so the next appends do not at once exceed the
    // bound again.
    if (bytes > bound.max_bytes) {
        std::uint64_t const target = bound.max_bytes / 10 * 9;
        while (first < kept.size() && bytes > target)
            bytes -= kept[first++].size();
    }
    std::string out;
    out.reserve(bytes);
    for (std::size_t i = first; i < kept.size(); ++i)
        out += kept[i];
    return out;
}

HistoryFile::HistoryFile(std::filesystem::path folder, HistoryBound bound, std::size_t lines)
    : m_folder(std::move(folder)), m_bound(bound), m_lines(lines) {
    m_thread = std::thread([this] { run(); });
}

HistoryFile::~HistoryFile() {
    {
        std::lock_guard lock(m_mutex);
        // m_stop is set under the lock so run cannot miss it between its check and its wait; run
        // still drains the queue before returning, so the join waits for every queued write.
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryFile::append(std::string line) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Op{Op::Kind::Append, std::move(line)});
        ++m_queued;
    }
    m_wake.notify_one();
}

void HistoryFile::clear() {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Op{Op::Kind::Clear, {}});
        ++m_queued;
    }
    m_wake.notify_one();
}

void HistoryFile::flush() {
    std::unique_lock lock(m_mutex);
    // Waits only for operations queued before this call; appends made later by other threads do
    // not extend the wait.
    std::uint64_t const target = m_queued;
    m_done.wait(lock, [&] { return m_written >= target; });
}

std::optional<std::string> HistoryFile::last_error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::uint64_t HistoryFile::compactions() const {
    std::lock_guard lock(m_mutex);
    return m_compactions;
}

void HistoryFile::run() {
    for (;;) {
        std::vector<Op> batch;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and everything is written
            batch.assign(std::make_move_iterator(m_queue.begin()),
                         std::make_move_iterator(m_queue.end()));
            m_queue.clear();
        }
        write_batch(batch);
        {
            std::lock_guard lock(m_mutex);
            // m_written counts operations even when the batch failed, so flush returns in that
            // case too and last_error tells what went wrong.
            m_written += batch.size();
        }
        m_done.notify_all();
    }
}

void HistoryFile::write_batch(std::vector<Op> const& batch) {
    std::optional<std::string> error = ensure_folder();
    std::uint64_t compactions = 0;
    if (!error) {
        Fd lock_fd(
            ::open((m_folder / k_history_lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        // The exclusive flock serialises writers of this folder across processes; it is released
        // when lock_fd closes at the end of this block.
        if (!lock_fd || ::flock(lock_fd.get(), LOCK_EX) != 0) {
            error = failure(m_folder, std::strerror(errno));
        } else {
            // Consecutive appends go to the file in one write.
            std::string text;
            std::size_t lines = 0;
            auto flush_text = [&] {
                if (text.empty() || error)
                    return;
                error = append_lines(text, lines);
                text.clear();
                lines = 0;
            };
            for (auto const& op : batch) {
                if (op.kind == Op::Kind::Append) {
                    text += op.line;
                    ++lines;
                    continue;
                }
                // A clear first writes the appends queued before it and then removes the file, so
                // queue order is kept; appends after it start a new file.
                flush_text();
                text.clear();
                lines = 0;
                if (!error)
                    error = remove_all();
            }
            flush_text();
            struct stat st {};
            bool const over_bytes = ::stat(file().c_str(), &st) == 0 &&
                                    static_cast<std::uint64_t>(st.st_size) > m_bound.max_bytes;
            // After a failure nothing is compacted; the byte check uses the file's real size,
            // while m_lines starts from the count given to the constructor, grows with each append
            // and is reset by compaction and clearing.
            if (!error && (over_bytes || m_lines > m_bound.max_entries + slack(m_bound))) {
                error = compact();
                ++compactions;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    // Each batch replaces the stored error, so last_error reports only the latest batch.
    m_error = std::move(error);
    m_compactions += compactions;
}

std::optional<std::string> HistoryFile::ensure_folder() {
    if (m_folder.empty())
        return failure(m_folder, "there is no home folder");
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec)
        return failure(m_folder, ec.message());
    // Ours alone, whatever the umask made of it.
    if (::chmod(m_folder.c_str(), 0700) != 0)
        return failure(m_folder, std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> HistoryFile::append_lines(std::string const& text, std::size_t lines) {
    Fd fd(::open(file().c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    // fchmod narrows an existing file to owner-only as well as a new one.
    if (!fd || ::fchmod(fd.get(), 0600) != 0)
        return failure(m_folder, std::strerror(errno));
    // A run cut short by a crash leaves a line without its end: end it, so that it stays one
    // damaged line (skipped on load) instead of swallowing the next run.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return failure(m_folder, std::strerror(errno));
    std::string bytes;
    if (st.st_size > 0) {
        char last = '\n';
        // Reads the last byte without moving the O_APPEND position; if that byte cannot be read,
        // no newline is added.
        if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
            bytes += '\n';
    }
    bytes += text;
    if (!write_all(fd.get(), bytes) || ::fdatasync(fd.get()) != 0)
        return failure(m_folder, std::strerror(errno));
    m_lines += lines;
    return std::nullopt;
}

std::optional<std::string> HistoryFile::compact() {
    std::string text;
    if (auto e = read_all(file(), text))
        return failure(m_folder, *e);
    std::string const kept = compacted_history(text, m_bound);
    std::filesystem::path const temporary = m_folder / "history.jsonl.new";
    {
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd || ::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), kept) ||
            ::fsync(fd.get()) != 0) {
            // errno is saved before unlink, which may overwrite it.
            int const e = errno;
            ::unlink(temporary.c_str());
            return failure(m_folder, std::strerror(e));
        }
    }
    // rename replaces the file atomically, so a reader sees either the old history or the
    // compacted one, never a partial write.
    if (::rename(temporary.c_str(), file().c_str()) != 0) {
        int const e = errno;
        ::unlink(temporary.c_str());
        return failure(m_folder, std::strerror(e));
    }
    Fd dir(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get()); // the rename is durable; a failure here loses nothing already kept
    m_lines = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
    return std::nullopt;
}

std::optional<std::string> HistoryFile::remove_all() {
    if (::unlink(file().c_str()) != 0 && errno != ENOENT)
        return failure(m_folder, std::strerror(errno));
    m_lines = 0;
    return std::nullopt;
}

} // namespace dbc
