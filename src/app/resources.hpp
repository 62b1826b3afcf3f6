#pragma once

// The published resource index: the saved connections, the connected database with its
// schemas, relations and columns, the current query result, the transaction, the local
// history and the saved queries, each with its actions and one search entry; plus the
// workspace resource built afresh on every request.
//
// Rebuilt at every frame's update but only when the fingerprint of its inputs changed. A small
// index is rebuilt at once; a large one (a big catalog, many connections) from a copy of its
// inputs on a thread of its own, and the new index replaces the old one at a later frame's
// update in one swap, so that no frame pays for the catalog's size. Until then the old index
// answers. The UI thread is the only writer; the platform's lookups and searches read it from
// any thread under the reader-writer lock.

#include "app/session.hpp"
#include "doc/workspace_document.hpp"
#include "platform/search/provider.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace dbc {

// The palette's and the catalog tree's labels of the CSV import.
inline constexpr std::string_view k_import_csv_label = "Import CSV into table…";
inline constexpr std::string_view k_create_table_from_csv_label = "Create table from CSV…";

inline constexpr std::string_view k_search_provider = "Database";
inline constexpr std::string_view k_refresh_failed_prefix =
    "Database search index refresh failed: ";

// One of the Data tab's edit commands as the palette offers it (resource "data-edits").
struct DataEditOffer {
    std::string verb;  // the command's name in db_operation::EditData
    std::string label; // "Set NULL"
    std::string keys;  // "Ctrl+Delete"
    // Why it does not apply now ("Choose a row first."); nothing when it does.
    std::optional<std::string> unavailable;

    friend bool operator==(DataEditOffer const&, DataEditOffer const&) = default;
};

inline constexpr std::string_view k_data_edits_resource = "data-edits";

// Everything the index is built from, read on the UI thread: views into what the caller keeps
// alive for the duration of refresh().
struct ResourceInputs {
    std::string_view heads_text;
    DbSession const* session = nullptr;
    std::span<SavedQuery const> saved_queries;
    // The whole editor text (the "save_query" action offers it).
    std::string_view editor_text;
    // The document is open: saved connections can be removed, renamed and edited.
    bool document_mode = false;
    // The sample's built-in rows, which offer none of the document's edits.
    std::span<ConnectionProfile const> builtin_profiles;
    // The Data tab's edit commands while it shows a relation's rows; none otherwise.
    std::span<DataEditOffer const> data_edits;
};

// "{host}:{port}/{database}"; for SQLite "in-memory", the file path or "no file".
std::string location_text(ConnectionProfile const& profile);

// The fingerprint of the inputs: each item as its byte length in decimal, ":" and the item.
std::string resource_fingerprint(ResourceInputs const& inputs);
// The same text as resource_fingerprint, with the catalog's items taken from `catalog_items`
// (catalog_fingerprint of the session's catalog).
std::string resource_fingerprint(ResourceInputs const& inputs, std::string_view catalog_items);
// The catalog's items of the fingerprint.
std::string catalog_fingerprint(Catalog const& catalog);

class ResourceIndex final : public search::ResourceProvider {
public:
    // An index with more entries than this is built off the UI thread.
    static constexpr std::size_t k_background_entries = 4000;

    ResourceIndex();
    ResourceIndex(ResourceIndex const&) = delete;
    ResourceIndex& operator=(ResourceIndex const&) = delete;
    // Waits for a build under way.
    ~ResourceIndex() override;

    // UI thread. Rebuilds when the fingerprint changed (or no index exists yet), or starts the
    // rebuild off the UI thread; installs a finished one. Fails with "Database search index
    // refresh failed: {}" when the search catalog refuses the entries; the old index then stays.
    std::expected<void, std::string> refresh(ResourceInputs const& inputs);
    // A rebuild is under way (its inputs being copied a step a frame, or built off the UI
    // thread) and has not been installed yet.
    bool building() const { return m_pending != nullptr; }
    // UI thread. Blocks until a rebuild under way is done and installs it (tests, benchmarks).
    std::expected<void, std::string> finish_building();

    // How many times an index was installed; an unchanged refresh leaves it as it is.
    std::uint64_t builds() const;
    std::optional<std::string> last_error() const;
    std::vector<std::string> resource_ids() const; // in building order

    // The local history the palette searches with "history:" (history_resources.hpp); none
    // leaves such queries to the catalog.
    void set_local_history(std::shared_ptr<LocalHistory const> history);

    // The workspace resource "database" of the last refresh's state.
    actions::Resource workspace_resource() const;
    // The Data tab's edit commands of the last refresh; nothing while it shows no rows.
    std::optional<actions::Resource> data_edits_resource() const;

    // search::ResourceProvider, any thread.
    std::vector<actions::Resource> list_resources(std::optional<std::string> const& cursor,
                                                  std::size_t limit) const override;
    std::optional<actions::Resource> lookup_resource(std::string_view id) const override;
    std::expected<search::SearchPage, std::string>
    search_page(std::string_view query, std::size_t limit,
                std::optional<search::SearchCursor> const& cursor) const override;
    search::SearchStats search_stats() const override;
    bool search_cursor_is_current(search::SearchCursor const& cursor) const override;

private:
    struct Built;
    // What the index is built from, owned, so that another thread can build from it.
    struct Snapshot;
    // A rebuild under way off the UI thread.
    struct Pending;
    // The catalog is left out when `with_catalog` is false: a big one is copied in steps.
    static Snapshot snapshot(ResourceInputs const& inputs, bool with_catalog = true);
    // Copies the next relations of the session's catalog into a staged rebuild, about
    // k_background_entries entries a call; true once the whole catalog is copied.
    static bool copy_catalog_step(Pending& pending, DbSession const& session);
    // Starts the build thread of a staged rebuild whose inputs are complete.
    static void start_build(Pending& pending);
    // Resources and search entries in building order.
    static Built build(Snapshot const& inputs);
    // Installs a finished rebuild; blocks for it when `wait`.
    std::expected<void, std::string> install_pending(bool wait);

    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const {
            return std::hash<std::string_view>{}(id);
        }
    };
    // Views into the ids of the resources they index.
    using IdIndex = std::unordered_map<std::string_view, std::size_t, IdHash, std::equal_to<>>;

    mutable std::shared_mutex m_lock;
    bool m_built = false;
    std::string m_fingerprint;
    std::optional<std::string> m_last_error;
    std::vector<actions::Resource> m_resources; // in building order
    IdIndex m_by_id;
    search::SearchCatalog m_catalog;
    // The catalog's part of the fingerprint, for the catalog version it was made from. UI
    // thread only.
    std::optional<std::uint64_t> m_catalog_version;
    std::string m_catalog_items;
    std::uint64_t m_builds = 0;
    std::unique_ptr<Pending> m_pending;
    // Destroys a replaced index off the UI thread.
    std::thread m_reaper;
    // The workspace resource's inputs, copied at refresh.
    std::string m_active_id;
    bool m_connected = false;
    std::string m_editor_text;
    std::vector<DataEditOffer> m_data_edits;
    std::shared_ptr<LocalHistory const> m_history;
};

} // namespace dbc
