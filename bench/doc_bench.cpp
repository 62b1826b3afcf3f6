// The workspace document: opening a large workspace, one keystroke's splice-commit-append,
// merging foreign changes, and memory per live character of text.

#include "platform/doc/change_codec.hpp"
#include "platform/doc/checksum.hpp"
#include "platform/doc/log_format.hpp"
#include "platform/doc/persist.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using doc::ObjId;
using doc::ObjType;

namespace {

// Heap bytes in use, the mmapped large blocks included.
std::size_t heap_in_use() {
    // Uses glibc's mallinfo2. uordblks counts bytes in use in the main heap and hblkhd counts
    // mmapped blocks, so large buffers are counted too.
    auto const info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

fs::path temp_folder(char const* name) {
    // The process id in the name keeps parallel runs apart. remove_all clears anything left by an
    // earlier run with the same name.
    fs::path const path =
        fs::temp_directory_path() / fmt::format("dbc-doc-bench-{}-{}", name, ::getpid());
    fs::remove_all(path);
    return path;
}

// Setup failures abort the process, because a benchmark that carried on would time the wrong work.
void check(bool ok, char const* what) {
    if (!ok) {
        fmt::print(stderr, "benchmark setup failed: {}\n", what);
        std::abort();
    }
}

// Edits as a user makes them: keystrokes in the editor (now and then a deletion), and
// connections added with their nine keys, one change per edit.
void write_edits(doc::Document& d, std::size_t changes, std::size_t connections,
                 std::uint32_t seed) {
    // A fixed seed gives the same edit sequence on every run with that seed.
    std::mt19937 rng(seed);
    // When the document already has an editor map, for example a folder reopened for the next
    // session, the existing text and list are reused instead of created again.
    auto editor = doc::object_of(d.get(ObjId::root(), "editor"), ObjType::Map);
    if (!editor) {
        editor = *d.put_object(ObjId::root(), "editor", ObjType::Map);
        check(d.put_object(*editor, "sql", ObjType::Text).has_value(), "text");
        check(d.put_object(ObjId::root(), "connections", ObjType::List).has_value(), "list");
        check(d.commit().has_value(), "commit");
    }
    auto const text = *doc::object_of(d.get(*editor, "sql"), ObjType::Text);
    auto const list = *doc::object_of(d.get(ObjId::root(), "connections"), ObjType::List);
    // Spacing of connection edits. For 10,000 changes and 100 connections it is 100, giving
    // connections at edits 100, 200, …, 10,000. With no connections it is changes + 1, so i %
    // every is never 0.
    std::size_t const every = connections ? changes / connections : changes + 1;
    std::size_t cursor = d.length(text);
    for (std::size_t i = 1; i <= changes; ++i) {
        if (i % every == 0) {
            auto entry = *d.insert_object(list, d.length(list), ObjType::Map);
            check(d.put(entry, "id", fmt::format("00000000-0000-4000-8000-{:012}", i)).has_value(),
                  "id");
            check(d.put(entry, "name", fmt::format("connection {}", i)).has_value(), "name");
            check(d.put(entry, "engine", std::string("postgres")).has_value(), "engine");
            check(d.put(entry, "host", std::string("db.example.com")).has_value(), "host");
            check(d.put(entry, "port", std::int64_t{5432}).has_value(), "port");
            check(d.put(entry, "database", std::string("app")).has_value(), "database");
            check(d.put(entry, "user", std::string("me")).has_value(), "user");
            check(d.put(entry, "file_path", std::string()).has_value(), "file_path");
            check(d.put(entry, "removed", false).has_value(), "removed");
        } else if (rng() % 10 == 0 && cursor > 0) {
            check(d.splice_text(text, cursor - 1, 1, "").has_value(), "delete");
            --cursor;
        } else {
            // About one typed edit in fifty moves the cursor to a random position from 0 to the
            // text length.
            if (rng() % 50 == 0)
                cursor = rng() % (d.length(text) + 1);
            // Picks one of the 29 characters of the string, newline included.
            char const c = "SELECT * FROM t WHERE x = 1;\n"[rng() % 29];
            check(d.splice_text(text, cursor, 0, std::string(1, c)).has_value(), "type");
            ++cursor;
        }
        // Each edit is committed on its own, so every edit becomes one change.
        check(d.commit().has_value(), "commit");
    }
}

// 100,000 changes in ten sessions' logs: typing plus 1,000 connections.
void BM_OpenWorkspace(benchmark::State& state) {
    fs::path const folder = temp_folder("open");
    // Ten sessions, each opening the same folder again and adding 10,000 edits with its own seed.
    // Each session's store is released at the end of its loop iteration.
    for (std::uint32_t session = 0; session < 10; ++session) {
        auto stored = persist::open(folder);
        check(stored.has_value(), "open");
        write_edits((*stored)->document(), 10'000, 100, session);
    }
    std::size_t changes = 0;
    std::size_t chars = 0;
    // Only persist::open and the reads that follow it are timed. The log sizes are summed after
    // the loop.
    for (auto _ : state) {
        auto stored = persist::open(folder);
        check(stored.has_value(), "open");
        auto& d = (*stored)->document();
        changes = d.change_count();
        auto editor = *doc::object_of(d.get(ObjId::root(), "editor"), ObjType::Map);
        chars = d.length(*doc::object_of(d.get(editor, "sql"), ObjType::Text));
    }
    std::uintmax_t bytes = 0;
    for (auto const& e : fs::directory_iterator(folder / "changes"))
        bytes += e.file_size();
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["live_chars"] = static_cast<double>(chars);
    state.counters["log_MiB"] = static_cast<double>(bytes) / (1 << 20);
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenWorkspace)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke as the editor produces it: a one-character splice, commit, append and
// flush to the log. Reports the median and 99th percentile of single keystrokes.
void BM_KeystrokeCommit(benchmark::State& state) {
    fs::path const folder = temp_folder("keystroke");
    auto stored = persist::open(folder);
    check(stored.has_value(), "open");
    auto& d = (*stored)->document();
    write_edits(d, 10'000, 10, 7);
    auto editor = *doc::object_of(d.get(ObjId::root(), "editor"), ObjType::Map);
    auto const text = *doc::object_of(d.get(editor, "sql"), ObjType::Text);
    std::vector<double> samples;
    // Typing starts mid-text and moves right by one each iteration, so every keystroke is an
    // insert inside existing text.
    std::size_t pos = d.length(text) / 2;
    // Each iteration is timed by hand with steady_clock, and UseManualTime reports that time.
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        check(d.splice_text(text, pos++, 0, "x").has_value(), "splice");
        check(d.commit().has_value(), "commit");
        auto const end = std::chrono::steady_clock::now();
        double const seconds = std::chrono::duration<double>(end - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(samples.begin(), samples.end());
    // With 2,000 iterations the median is sample 1,000 and the 99th percentile is sample 1,980 of
    // the sorted list.
    state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
    // Releases the stored workspace before its folder is deleted.
    stored->reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_KeystrokeCommit)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The foundation's path, for comparison: each keystroke waits until its change is
// appended and synced (flush() after every commit).
void BM_KeystrokeCommitSynced(benchmark::State& state) {
    fs::path const folder = temp_folder("keystroke-synced");
    auto stored = persist::open(folder);
    check(stored.has_value(), "open");
    auto& d = (*stored)->document();
    write_edits(d, 10'000, 10, 7);
    // Flushes the 10,000 setup changes first, so the first timed flush does not carry them.
    check((*stored)->flush().has_value(), "flush");
    auto editor = *doc::object_of(d.get(ObjId::root(), "editor"), ObjType::Map);
    auto const text = *doc::object_of(d.get(editor, "sql"), ObjType::Text);
    std::vector<double> samples;
    std::size_t pos = d.length(text) / 2;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        check(d.splice_text(text, pos++, 0, "x").has_value(), "splice");
        check(d.commit().has_value(), "commit");
        check((*stored)->flush().has_value(), "flush");
        auto const end = std::chrono::steady_clock::now();
        double const seconds = std::chrono::duration<double>(end - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
    stored->reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_KeystrokeCommitSynced)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// A folder after a year of use: 2,000 sessions' logs, each session typing state.range(0)
// keystrokes into the shared editor text (one change each). Reports the open time and the
// disk bytes per change.
void BM_OpenManySessions(benchmark::State& state) {
    auto const keystrokes = static_cast<std::size_t>(state.range(0));
    constexpr std::uint32_t k_sessions = 2000;
    fs::path const folder = temp_folder("sessions");
    fs::create_directories(folder / "changes");
    // A base document makes the text object once. Every session applies the base change, so all
    // sessions edit the same text object.
    doc::Document base(doc::ActorId{});
    auto const text = *base.put_object(ObjId::root(), "sql", ObjType::Text);
    check(base.commit().has_value(), "commit");
    auto const base_change = base.changes_since({});
    // Writes a document's log by hand: a header for its actor, then one record per change. skip =
    // 1 leaves out the base change, so only the base's own log holds it.
    auto write_log = [&](doc::Document const& d, std::size_t skip) {
        auto bytes = persist::log::header(d.actor_id());
        auto const changes = d.changes_since({});
        for (std::size_t i = skip; i < changes.size(); ++i) {
            auto const record = persist::log::record(changes[i]);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        std::FILE* f =
            std::fopen((folder / "changes" / (d.actor_id().to_hex() + ".log")).c_str(), "wb");
        check(f != nullptr, "create log");
        check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "write log");
        std::fclose(f);
    };
    write_log(base, 0);
    for (std::uint32_t session = 0; session < k_sessions; ++session) {
        // A default-constructed document per session gives each session its own actor, and so its
        // own log file named by that actor.
        doc::Document d;
        check(d.apply_changes(base_change).has_value(), "base");
        for (std::size_t i = 0; i < keystrokes; ++i) {
            // Inserting at position i appends each keystroke to the end of that session's own
            // text.
            check(d.splice_text(text, i, 0, std::string(1, static_cast<char>('a' + i % 26)))
                      .has_value(),
                  "type");
            check(d.commit().has_value(), "commit");
        }
        write_log(d, 1);
    }
    std::size_t changes = 0;
    for (auto _ : state) {
        auto stored = persist::open(folder);
        check(stored.has_value(), "open");
        changes = (*stored)->document().change_count();
    }
    std::uintmax_t bytes = 0;
    for (auto const& e : fs::directory_iterator(folder / "changes"))
        bytes += e.file_size();
    state.counters["changes"] = static_cast<double>(changes);
    // One log per session plus the base's log: 2,001.
    state.counters["logs"] = k_sessions + 1;
    state.counters["disk_bytes_per_change"] =
        static_cast<double>(bytes) / static_cast<double>(changes);
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenManySessions)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("keystrokes_per_session")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A year of typing, written the way sessions write it: 2,000 sessions one after another,
// each typing state.range(0) characters at the end of the shared editor text, one change
// per keystroke, each session in its own log. The changes are built with the codec
// directly (a session's document would have to replay every earlier session first).
// Reports opening the folder as it is (2,001 logs), compacting it, and opening it again
// from the snapshot, with disk bytes per change before and after, and heap bytes per
// character of the opened document.
void BM_YearOfTyping(benchmark::State& state) {
    auto const keystrokes = static_cast<std::size_t>(state.range(0));
    constexpr std::uint32_t k_sessions = 2000;
    fs::path const folder = temp_folder("year");
    fs::create_directories(folder / "changes");
    auto write_log = [&](doc::ActorId const& actor,
                         std::vector<std::vector<std::uint8_t>> const& changes) {
        auto bytes = persist::log::header(actor);
        for (auto const& change : changes) {
            auto const record = persist::log::record(change);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        std::FILE* f = std::fopen((folder / "changes" / (actor.to_hex() + ".log")).c_str(), "wb");
        check(f != nullptr, "create log");
        check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "write log");
        std::fclose(f);
    };
    // The editor text, created by the zero actor.
    doc::Document base(doc::ActorId{});
    auto const editor = *base.put_object(ObjId::root(), "editor", ObjType::Map);
    auto const text = *base.put_object(editor, "sql", ObjType::Text);
    check(base.commit().has_value(), "commit");
    // The base's changes go to their own log, which makes 2,001 logs with the 2,000 session logs.
    auto const base_changes = base.changes_since({});
    write_log(base.actor_id(), base_changes);
    // previous holds the hash of the latest change. Each new change depends on it, so all changes
    // form one chain across sessions.
    doc::ChangeHash previous = base.heads().at(0);
    // The base's two object creations took counters 1 and 2, so the first keystroke gets counter
    // 3. Each keystroke's start_op and op counter then rise by one.
    std::uint64_t counter = 2; // the base used 1 and 2
    // last_char_actor and last_char name the most recent character. Each keystroke inserts after
    // it, so text is always added at the end. last_char 0 leaves op.elem unset for the very first
    // keystroke.
    doc::ActorId last_char_actor{};
    std::uint64_t last_char = 0; // none yet: insert at the head
    std::mt19937 rng(1);
    for (std::uint32_t session = 0; session < k_sessions; ++session) {
        doc::ActorId actor;
        // Session actors come from the seeded generator, so the log names repeat between runs.
        for (auto& b : actor.bytes)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::vector<std::uint8_t>> changes;
        for (std::size_t k = 0; k < keystrokes; ++k) {
            doc::codec::Change change;
            change.actor = actor;
            change.seq = k + 1;
            change.start_op = ++counter;
            change.deps = {previous};
            doc::codec::Op op;
            op.kind = doc::codec::OpKind::InsertText;
            op.obj = {1, text.counter};
            // The first entry of change.others is pushed for every change. When the previous
            // character came from another session, that session's actor is pushed second and
            // op.elem uses index 2. Inside one session, op.elem uses index 0.
            change.others.push_back(doc::ActorId{});
            if (last_char != 0) {
                if (last_char_actor == actor) {
                    op.elem = {0, last_char};
                } else {
                    change.others.push_back(last_char_actor);
                    op.elem = {2, last_char};
                }
            }
            op.text = std::string(1, "SELECT * FROM t WHERE x = 1;\n"[k % 29]);
            op.count = 1;
            change.ops.push_back(op);
            auto bytes = doc::codec::encode(change);
            // Hashes the encoded bytes with doc::sha256 to give the dependency of the next change.
            previous = doc::sha256(bytes);
            changes.push_back(std::move(bytes));
            last_char_actor = actor;
            last_char = counter;
        }
        write_log(actor, changes);
    }
    auto disk_bytes = [&] {
        std::uintmax_t bytes = 0;
        for (auto const& e : fs::directory_iterator(folder / "changes"))
            bytes += e.file_size();
        return bytes;
    };
    // Sessions × keystrokes plus the base change: 2,000 × 50 + 1 = 100,001 for the smaller
    // argument.
    double const changes = static_cast<double>(k_sessions * keystrokes + 1);
    double const disk_before = static_cast<double>(disk_bytes()) / changes;
    // Process CPU time. Comparing it with wall time shows how much of an open is spent off the
    // CPU.
    auto cpu_now = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    double cpu_seconds = 0;
    // Opens the folder once and measures wall time, CPU time and heap growth per live character of
    // the text. It then checks that every change was loaded and none is left waiting for missing
    // dependencies.
    auto timed_open = [&](double& per_char) {
        std::size_t const heap_before = heap_in_use();
        auto const start = std::chrono::steady_clock::now();
        double const cpu_start = cpu_now();
        auto stored = persist::open(folder);
        cpu_seconds = cpu_now() - cpu_start;
        double const seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        check(stored.has_value(), "open");
        auto& d = (*stored)->document();
        check(d.change_count() == k_sessions * keystrokes + 1 && d.waiting_change_count() == 0,
              "every change");
        per_char =
            static_cast<double>(heap_in_use() - heap_before) / static_cast<double>(d.length(text));
        return seconds;
    };
    double per_char_logs = 0;
    double per_char_snapshot = 0;
    double open_logs = 0;
    double open_snapshot = 0;
    double compact_seconds = 0;
    double open_logs_cpu = 0;
    double open_snapshot_cpu = 0;
    for (auto _ : state) {
        open_logs = timed_open(per_char_logs);
        open_logs_cpu = cpu_seconds;
        {
            auto stored = persist::open(folder);
            check(stored.has_value(), "open");
            auto const start = std::chrono::steady_clock::now();
            // Compaction is given a zero duration. It must remove all 2,001 logs, which leaves the
            // next open to read only the snapshot.
            auto result = (*stored)->compact({std::chrono::seconds(0)});
            compact_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            check(result.has_value() && result->logs_removed == k_sessions + 1, "compact");
        }
        open_snapshot = timed_open(per_char_snapshot);
        open_snapshot_cpu = cpu_seconds;
        // The reported iteration time is the open from the snapshot. The log open and compaction
        // times appear as counters.
        state.SetIterationTime(open_snapshot);
    }
    state.counters["changes"] = changes;
    state.counters["open_logs_s"] = open_logs;
    state.counters["compact_s"] = compact_seconds;
    state.counters["open_snapshot_s"] = open_snapshot;
    state.counters["open_logs_cpu_s"] = open_logs_cpu;
    state.counters["open_snapshot_cpu_s"] = open_snapshot_cpu;
    state.counters["disk_B_per_change_logs"] = disk_before;
    // Measured after compaction, when the folder holds the snapshot instead of the logs.
    state.counters["disk_B_per_change_snapshot"] = static_cast<double>(disk_bytes()) / changes;
    state.counters["heap_B_per_char"] = per_char_snapshot;
    fs::remove_all(folder);
}
BENCHMARK(BM_YearOfTyping)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("keystrokes_per_session")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A crafted 512 KiB log: record starts every 12 bytes, each claiming a payload up to the end
// of the file with a wrong checksum, then one valid record. Recovery must stay linear.
void BM_OpenCraftedLog(benchmark::State& state) {
    fs::path const folder = temp_folder("crafted");
    fs::create_directories(folder / "changes");
    doc::Document writer;
    check(writer.put(ObjId::root(), "k", true).has_value(), "put");
    check(writer.commit().has_value(), "commit");
    // The one genuine record, placed after the damaged region; it is the only change recovery
    // should find.
    auto const record = persist::log::record(writer.changes_since({}).at(0));
    auto bytes = persist::log::header(writer.actor_id());
    // 512 KiB of damage: 524,288 bytes.
    std::size_t const damage = 512 << 10;
    std::size_t const size = bytes.size() + damage + record.size();
    // Writes 12-byte record heads back to back. 524,288 / 12 gives 43,690 heads, 524,280 bytes,
    // and the remaining 8 bytes are filled with 0x42 by the resize below.
    for (std::size_t at = bytes.size(); at + 12 <= persist::log::k_header_size + damage; at += 12) {
        // Each head claims a payload running to the very end of the file, so a reader following
        // any of them would read the rest of the file.
        auto const length = static_cast<std::uint32_t>(size - at - 12);
        // Four fixed leading bytes, then the length in bytes 4 to 7; the last four bytes stay
        // zero.
        std::uint8_t head[12] = {0xD0, 0xC5, 0x1E, 0x9A};
        std::memcpy(head + 4, &length, 4);
        bytes.insert(bytes.end(), head, head + 12);
    }
    bytes.resize(persist::log::k_header_size + damage, 0x42);
    bytes.insert(bytes.end(), record.begin(), record.end());
    std::FILE* f =
        std::fopen((folder / "changes" / (writer.actor_id().to_hex() + ".log")).c_str(), "wb");
    check(f != nullptr, "create log");
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "write log");
    std::fclose(f);
    for (auto _ : state) {
        auto stored = persist::open(folder);
        // Opening must recover exactly the one valid change despite the 43,690 false starts.
        check(stored.has_value() && (*stored)->document().change_count() == 1, "recovered");
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenCraftedLog)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same keystroke on a document without storage: the CRDT's share of the cost.
void BM_KeystrokeCommitInMemory(benchmark::State& state) {
    doc::Document d;
    // Same setup and seed as the stored keystroke benchmarks, so the three sets of timings are
    // comparable.
    write_edits(d, 10'000, 10, 7);
    auto editor = *doc::object_of(d.get(ObjId::root(), "editor"), ObjType::Map);
    auto const text = *doc::object_of(d.get(editor, "sql"), ObjType::Text);
    std::size_t pos = d.length(text) / 2;
    for (auto _ : state) {
        check(d.splice_text(text, pos++, 0, "x").has_value(), "splice");
        check(d.commit().has_value(), "commit");
    }
}
BENCHMARK(BM_KeystrokeCommitInMemory)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// 10,000 changes of another collaborator reach an open document through the folder.
void BM_MergeForeignChanges(benchmark::State& state) {
    fs::path const source = temp_folder("merge-source");
    fs::path foreign_log;
    {
        auto writer = persist::open(source);
        check(writer.has_value(), "open");
        write_edits((*writer)->document(), 10'000, 100, 11);
        // The log path is read while the writer is still open. The writer is released at the end
        // of the block, before the log is copied.
        foreign_log = (*writer)->log_path();
    }
    std::size_t merged = 0;
    for (auto _ : state) {
        // Creating the reader's folder and copying the log are untimed. Only refresh, which picks
        // up the 10,000 foreign changes, is measured.
        state.PauseTiming();
        fs::path const folder = temp_folder("merge");
        auto reader = persist::open(folder);
        check(reader.has_value(), "open");
        fs::copy_file(foreign_log, folder / "changes" / foreign_log.filename());
        state.ResumeTiming();
        auto n = (*reader)->refresh();
        check(n.has_value(), "refresh");
        merged = *n;
        state.PauseTiming();
        // The reader and its folder are released untimed, so each iteration starts from an empty
        // folder.
        reader->reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["merged"] = static_cast<double>(merged);
    fs::remove_all(source);
}
BENCHMARK(BM_MergeForeignChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

// Heap bytes per live character: 100,000 characters typed one change each (the history
// included), and the same text pasted in one change (the text's own structure).
void BM_TextMemory(benchmark::State& state) {
    // Argument 1 types 100,000 characters one change each, and argument 0 pastes them in a single
    // change.
    bool const typed = state.range(0) == 1;
    std::size_t chars = 0;
    double per_char = 0;
    for (auto _ : state) {
        // The heap baseline is taken before the document exists. The measurement is taken while it
        // is still alive, so the difference is the document's own memory.
        std::size_t const before = heap_in_use();
        {
            doc::Document d;
            auto text = *d.put_object(ObjId::root(), "sql", ObjType::Text);
            if (typed) {
                for (std::size_t i = 0; i < 100'000; ++i) {
                    check(d.splice_text(text, i, 0, std::string(1, static_cast<char>('a' + i % 26)))
                              .has_value(),
                          "type");
                    check(d.commit().has_value(), "commit");
                }
            } else {
                check(d.splice_text(text, 0, 0, std::string(100'000, 'a')).has_value(), "paste");
                check(d.commit().has_value(), "commit");
            }
            chars = d.length(text);
            std::size_t const after = heap_in_use();
            per_char = static_cast<double>(after - before) / static_cast<double>(chars);
            // The document's own memory_usage estimate, reported next to the allocator's figure
            // for comparison.
            state.counters["estimate_per_char"] =
                static_cast<double>(d.memory_usage()) / static_cast<double>(chars);
        }
    }
    state.counters["heap_bytes_per_char"] = per_char;
    state.counters["live_chars"] = static_cast<double>(chars);
}
BENCHMARK(BM_TextMemory)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("typed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A paste of `MiB` characters into a text of as many: at its end, and before all of it. A
// paste splits into thousands of blocks; placing them must not cost more when the text's
// blocks follow them (the two should take about the same time, at every size).
void BM_PasteIntoLongText(benchmark::State& state) {
    // Size in characters: 1 MiB is 1,048,576 characters, 4 MiB is 4,194,304 characters.
    std::size_t const size = static_cast<std::size_t>(state.range(0)) << 20;
    bool const at_start = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        doc::Document d;
        auto text = *d.put_object(ObjId::root(), "sql", ObjType::Text);
        // The starting text is built and committed untimed. Only the paste splice below is
        // measured.
        check(d.splice_text(text, 0, 0, std::string(size, 'a')).has_value(), "text");
        check(d.commit().has_value(), "commit");
        state.ResumeTiming();
        check(d.splice_text(text, at_start ? 0 : size, 0, std::string(size, 'b')).has_value(),
              "paste");
        state.PauseTiming();
        // The length check is untimed and confirms both texts are present: 2 × size characters.
        check(d.length(text) == 2 * size, "length");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteIntoLongText)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->ArgNames({"MiB", "at_start"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A change that depends on every one of 100,000 older changes (as a crafted log may hold):
// checking it reads each compressed group of old changes once, not once per dependency.
void BM_ApplyChangeWithManyDependencies(benchmark::State& state) {
    doc::ActorId me;
    // A fixed actor filled with 1s. The crafted change's actor is filled with 2s, so the change
    // comes from a different actor with seq 1.
    me.bytes.fill(1);
    doc::Document d(me);
    auto text = *d.put_object(ObjId::root(), "sql", ObjType::Text);
    check(d.commit().has_value(), "commit");
    // Creating the text plus 100,000 typed keystrokes gives 100,001 changes, and each one becomes
    // a dependency.
    for (std::size_t i = 0; i < 100'000; ++i) {
        check(d.splice_text(text, i, 0, "x").has_value(), "type");
        check(d.commit().has_value(), "commit");
    }
    doc::codec::Change change;
    change.actor.bytes.fill(2);
    change.seq = 1;
    d.visit_changes([&](doc::ChangeHash const& hash, std::span<std::uint8_t const> bytes, auto) {
        change.deps.push_back(hash);
        // Collects every change hash as a dependency, and raises start_op above each old change's
        // start_op by at least 2 by decoding each change.
        change.start_op = std::max(change.start_op, doc::codec::decode(bytes)->start_op + 2);
    });
    // Dependencies are sorted by hash, so their order does not follow the order in which
    // visit_changes reports them.
    std::sort(change.deps.begin(), change.deps.end());
    doc::codec::Op op;
    op.kind = doc::codec::OpKind::PutMap;
    op.key = "k";
    op.value.scalar = true;
    change.ops = {op};
    auto const bytes = doc::codec::encode(change);
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy is rebuilt untimed for every iteration, so each timed apply_change meets a
        // document that does not yet hold the change.
        doc::Document copy(me);
        check(copy.apply_changes(d.changes_since({})).has_value(), "copy");
        state.ResumeTiming();
        check(copy.apply_change(bytes).has_value(), "apply");
    }
    state.counters["dependencies"] = static_cast<double>(change.deps.size());
}
BENCHMARK(BM_ApplyChangeWithManyDependencies)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
