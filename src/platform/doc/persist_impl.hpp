#pragma once

// The inside of a StoredDocument, shared by persist.cpp (opening, reading, writing) and
// compaction.cpp. Only those include this.

#include "platform/doc/log_writer.hpp"
#include "platform/doc/persist.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace persist {

namespace fs = std::filesystem;

inline std::string error_text(int err) {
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

struct StoredDocument::Impl {
    fs::path folder;
    fs::path changes_dir;
    fs::path log_path;
    doc::Document document;
    std::unique_ptr<LogWriter> writer; // started at the first commit

    // What has been read of each other log, by file name.
    struct OtherLog {
        std::uint64_t offset = 0; // next byte to read; 0 before the header was read
        std::uint64_t seen_size = 0;
        doc::ActorId actor;
        bool skipped = false; // foreign: read again only once the file changes
        std::int64_t skipped_mtime = 0;
    };
    std::map<std::string, OtherLog> others;

    // Snapshots read, by file name. A snapshot never changes once it has its name; one
    // that could not be read is tried again when its size or time changes.
    struct Snapshot {
        bool skipped = false;
        bool complete = false; // every change in it is applied
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        std::size_t changes = 0; // as its header says
    };
    std::map<std::string, Snapshot> snapshots;
    std::size_t log_files = 0; // in the last listing

    std::vector<std::string> problems;
    std::set<std::string> reported;

    // Automatic compaction, in a thread of its own with a replica of its own.
    std::chrono::steady_clock::time_point last_commit = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_compaction{};
    bool auto_compaction = true;
    CompactionPolicy compaction_policy;
    std::thread compactor;
    std::atomic<bool> compactor_done{true};
    std::atomic<std::size_t> logs_kept{0}; // by the last automatic compaction
    std::mutex compactor_mutex;
    std::vector<std::string> compactor_problems;

    Impl(fs::path folder_in, doc::ActorId actor)
        : folder(std::move(folder_in)), changes_dir(folder / "changes"),
          log_path(changes_dir / (actor.to_hex() + ".log")), document(actor) {}

    // A hostile folder could hold millions of distinct faults: the list stays bounded.
    static constexpr std::size_t k_max_problems = 200;
    void report(std::string text) {
        if (problems.size() > k_max_problems)
            return;
        if (problems.size() == k_max_problems) {
            problems.push_back(fmt::format("More problems were found in the workspace folder {}; "
                                           "only the first {} are listed",
                                           folder.string(), k_max_problems));
            return;
        }
        if (reported.insert(text).second)
            problems.push_back(std::move(text));
    }
    void collect_writer_errors() {
        if (writer)
            for (auto& text : writer->take_errors())
                report(std::move(text));
        std::vector<std::string> from_compactor;
        {
            std::lock_guard lock(compactor_mutex);
            from_compactor.swap(compactor_problems);
        }
        for (auto& text : from_compactor)
            report(std::move(text));
    }

    std::expected<std::size_t, std::string> merge_others();
    void read_other(fs::path const& path, std::string const& name, struct stat const& st);
    void read_records(fs::path const& path, int fd, OtherLog& state, std::uint64_t size);
    void read_snapshot(fs::path const& path, std::string const& name, struct stat const& st);
    void report_waiting();
    void maybe_start_compaction();
    void join_compactor();
};

} // namespace persist
