/*
 * Builds, once per process, the single change that creates the workspace's root lists and editor
 * text, and gets it into documents: in memory through apply_change, or into a stored folder by
 * writing it as the change log of the default-constructed actor id and merging it with refresh.
 * Each entry point first checks has_change on the seed hash, so a document already holding the
 * seed is left alone.
 */
#include "doc/workspace_seed.hpp"

#include "doc/workspace_document.hpp"
#include "engines/uuid.hpp"
#include "platform/doc/file_io.hpp"
#include "platform/doc/log_format.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace dbc {

namespace {

namespace fs = std::filesystem;

struct Seed {
    std::vector<std::uint8_t> change;
    doc::ChangeHash hash;
};

Seed build_seed() {
    doc::Document document{doc::ActorId{}}; // the all-zero actor
    auto const root = doc::ObjId::root();
    // Each put on a fresh document cannot fail; a failure would be a broken CRDT.
    (void)document.put_object(root, k_connections_key, doc::ObjType::List);
    (void)document.put_object(root, k_saved_queries_key, doc::ObjType::List);
    if (auto editor = document.put_object(root, k_editor_key, doc::ObjType::Map))
        (void)document.put_object(*editor, k_editor_sql_key, doc::ObjType::Text);
    auto committed = document.commit();
    auto changes = document.changes_since({});
    Seed seed;
    // The seed is filled only when the commit produced a hash and the document holds exactly one
    // change; otherwise both members stay default-constructed.
    if (committed && *committed && changes.size() == 1) {
        seed.change = std::move(changes[0]);
        seed.hash = **committed;
    }
    return seed;
}

Seed const& seed() {
    // A function-local static is built on first use, and C++ runs that initialisation once even
    // with concurrent first callers.
    static Seed const s = build_seed();
    return s;
}

// Creates `target` with `bytes` all at once: written to a hidden temporary name in the
// same folder, synced, then linked under the final name. When another writer linked it
// first, its file (the same bytes) is kept.
std::expected<void, std::string> create_file_atomically(fs::path const& target,
                                                        std::span<std::uint8_t const> bytes) {
    auto const temporary =
        target.parent_path() / fmt::format(".seed-{}.tmp", Uuid::random().to_string());
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(
            fmt::format("Could not create {}: {}", temporary.string(), std::strerror(errno)));
    (void)::fchmod(fd, 0600); // whatever the umask
    bool const written = persist::write_all(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before close, which may change it, so the message reports the write or fsync
    // failure.
    int const write_error = errno;
    ::close(fd);
    std::expected<void, std::string> result;
    if (!written) {
        result = std::unexpected(
            fmt::format("Could not write {}: {}", temporary.string(), std::strerror(write_error)));
    } else if (::link(temporary.c_str(), target.c_str()) != 0 && errno != EEXIST) {
        result = std::unexpected(
            fmt::format("Could not create {}: {}", target.string(), std::strerror(errno)));
    }
    ::unlink(temporary.c_str());
    return result;
}

} // namespace

std::vector<std::uint8_t> const& workspace_seed_change() {
    return seed().change;
}

doc::ChangeHash const& workspace_seed_hash() {
    return seed().hash;
}

std::expected<void, std::string> apply_workspace_seed(doc::Document& document) {
    if (document.has_change(workspace_seed_hash()))
        return {};
    return document.apply_change(workspace_seed_change());
}

std::expected<void, std::string> ensure_workspace_seed(persist::StoredDocument& stored) {
    if (stored.document().has_change(workspace_seed_hash()))
        return {};
    auto const log_path = stored.folder() / "changes" / (doc::ActorId{}.to_hex() + ".log");
    std::error_code fs_error;
    // If the existence check itself fails it returns false with fs_error set, so creating the file
    // is attempted anyway.
    if (!fs::exists(log_path, fs_error)) {
        auto bytes = persist::log::header(doc::ActorId{});
        auto const record = persist::log::record(workspace_seed_change());
        bytes.insert(bytes.end(), record.begin(), record.end());
        if (auto created = create_file_atomically(log_path, bytes); !created)
            return created;
    }
    // refresh loads the logs from disk, including one another writer linked first; the second
    // has_change check confirms the seed was merged.
    if (auto merged = stored.refresh(); !merged)
        return std::unexpected(merged.error());
    if (!stored.document().has_change(workspace_seed_hash()))
        return std::unexpected(fmt::format(
            "The workspace seed log {} could not be read; nothing was changed", log_path.string()));
    return {};
}

std::expected<std::unique_ptr<persist::StoredDocument>, std::string>
open_workspace_document(std::filesystem::path const& folder) {
    auto stored = persist::open(folder);
    if (stored)
        (void)ensure_workspace_seed(**stored);
    return stored;
}

} // namespace dbc
