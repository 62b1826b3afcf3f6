#pragma once

// Storage of a workspace document in a folder that collaborators may share.
//
// Layout: <folder>/changes/<actor>.log, one append-only log per open document, named by
// the document's actor id (32 lower-case hex digits). An open document creates a fresh
// actor and writes its log only when its first change is committed; it holds the log
// with an exclusive advisory lock (flock, where the file system has them) while open and
// never writes any other file. Every open with edits thus starts one new log.
// It reads every other log to merge their changes, at open and at refresh(). A log is
// never rewritten, truncated or deleted by anyone but its writer (which only cuts back a
// record it failed to write completely).
//
// Log format (integers little-endian):
//   header  8 bytes  "DBCLOG\0\1" (magic and format version 1)
//           16 bytes the actor id, equal to the file name's actor
//   record  4 bytes  marker 0xD0 0xC5 0x1E 0x9A
//           4 bytes  payload length (at most 64 MiB)
//           4 bytes  CRC-32C of the payload
//           n bytes  payload: one encoded change of the log's actor
// Records are written by the writer thread, a group at a time, each group with one write()
// and one fdatasync.
// Readers stop before a record that is incomplete at the end of the file (a torn or
// still-growing tail) and read it again at the next refresh. A complete record with a bad
// checksum or an undecodable change followed by valid records is damage: it is reported
// and the reader resynchronises at the next marker, so later records are not lost.
// A file in changes/ named *.log without the header is reported as foreign and skipped.
// Snapshots (*.snap, see snapshot.hpp) hold the changes of logs that compaction removed.
// Other files are ignored.
//
// Commits do not wait for the disk: a writer thread appends and syncs them in groups (see
// log_writer.hpp). Folders are created for the owner alone (0700, files 0600) and a folder
// that belongs to another user is refused.

#include "platform/doc/compaction_policy.hpp"
#include "platform/doc/document.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace persist {

class StoredDocument {
public:
    ~StoredDocument(); // commits the open transaction, appends it and releases the log
    StoredDocument(StoredDocument const&) = delete;
    StoredDocument& operator=(StoredDocument const&) = delete;

    // Committing (document().commit()) hands the change to the writer thread, which
    // appends it to this document's log within milliseconds. When an append fails the
    // change stays queued, the failure is reported in problems(), and it is written again
    // (at once by flush()). Closing the document and exit() write everything queued.
    doc::Document& document();
    doc::Document const& document() const;

    std::filesystem::path const& folder() const;
    // This document's own log (it exists once the first change is committed).
    std::filesystem::path log_path() const;

    // Merges the changes other logs gained since the last read (cheap when none changed:
    // one directory listing and a size check per log). Commits the open transaction
    // first. Returns the number of changes merged. Problems with single files do not
    // fail the refresh; they are collected in problems().
    std::expected<std::size_t, std::string> refresh();

    // Waits until every change committed so far is durable; the write error otherwise.
    std::expected<void, std::string> flush();
    std::size_t unwritten_change_count() const;

    // Clear texts about damaged or foreign files met so far (each reported once).
    std::vector<std::string> const& problems() const;

    // Writes a snapshot of every change this document knows and removes the files it
    // makes unnecessary (see compaction.cpp for the rules). One compaction at a time per
    // folder (an exclusive lock on changes/.compact.lock); fails with a clear text when
    // another one holds it or the snapshot cannot be written.
    struct CompactOptions {
        // Logs written to more recently than this are kept: a collaborator on another
        // machine, whose lock cannot be seen here, may still be writing them.
        std::chrono::seconds keep_recent{std::chrono::minutes(10)};
    };
    struct CompactResult {
        std::string snapshot; // file name, empty when the document holds no change
        std::size_t changes = 0;
        std::size_t logs_removed = 0;
        std::size_t snapshots_removed = 0;
        std::size_t logs_kept = 0;
    };
    std::expected<CompactResult, std::string> compact(CompactOptions const& options);
    // Compaction in the background (a thread with its own replica of the folder) when a
    // refresh finds many logs, or many changes that only logs hold, and the document has
    // been idle for a while (see CompactionPolicy). On by default.
    void set_auto_compaction(bool on);
    void set_compaction_policy(CompactionPolicy const& policy);

private:
    friend std::expected<std::unique_ptr<StoredDocument>, std::string>
    open(std::filesystem::path const& folder);
    struct Impl;
    explicit StoredDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Opens the workspace document stored in `folder` (created when missing), merging every
// log in it. Fails with a clear text when the folder cannot be created, read or written.
std::expected<std::unique_ptr<StoredDocument>, std::string>
open(std::filesystem::path const& folder);

} // namespace persist
