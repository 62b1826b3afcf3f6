#pragma once

// What the UI thread asks of the database worker and what it answers. Every answer echoes what
// its request named, so the receiver can tell from the echo alone whether it is still wanted.

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/engine.hpp"
#include "engines/result.hpp"
#include "engines/uuid.hpp"
#include "worker/apply_edits.hpp"
#include "worker/import_csv.hpp"
#include "worker/known_hosts.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dbc {

// The profile carries the password to use; it travels nowhere else.
struct ConnectRequest {
    ConnectionProfile profile;
};

struct QueryRequest {
    std::string sql;
    Uuid connection_id;
    std::uint64_t generation = 0;
    // Set after the connection of this profile was lost: unless the worker holds a live
    // connection of this profile, it connects with this copy (carrying the password) first.
    std::optional<ConnectionProfile> reconnect{};
    // HoldWrites: run only what the engine finds read-only (engines/connection.hpp).
    WriteGuard guard = WriteGuard::RunAnything;
    // The window's limits by default. A sink receives the rows on the worker thread, and the
    // answer's result then holds none.
    ResultLimits limits = {};
    std::shared_ptr<RowSink> sink = nullptr;
    // Called on the worker once the statement is over, with whether it succeeded (false too
    // when the engine held it as a write); an error it returns becomes the answer's error.
    // Lets a sink finish its work (name a file, or remove it) before the answer is sent.
    std::function<std::expected<void, std::string>(bool succeeded)> after_rows = nullptr;
    // Without a sink: a result cut at limits.max_rows keeps its statement open on the worker
    // (QueryFinished::stream_open), so that MoreRowsRequest continues it without running it
    // again. Any other request closes it first.
    bool keep_open = false;
};

// The next rows of the open result of query (connection_id, generation), read from the same
// statement. Answered by MoreRows.
struct MoreRowsRequest {
    Uuid connection_id;
    std::uint64_t generation = 0;
    std::size_t rows = 5000;
};

struct BrowseRequest {
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    // As QueryRequest::reconnect.
    std::optional<ConnectionProfile> reconnect{};
    // The Data tab's page (sort, filters, keyset position); without it, limit and offset in
    // the server's order.
    std::optional<BrowseSpec> spec{};
    // Echoed, so that only the answer to the latest request of the view is applied.
    std::uint64_t view_request = 0;
};

// The grid's staged changes: the statements run in one transaction (worker/apply_edits.hpp).
struct ApplyEditsRequest {
    std::vector<EditStatement> statements;
    Uuid connection_id;
    // Echoed, so the answer is matched to the changes it applied.
    std::uint64_t apply = 0;
    // As QueryRequest::reconnect.
    std::optional<ConnectionProfile> reconnect{};
};

// A CSV file into a table, in one transaction (worker/import_csv.hpp). The progress is shared:
// the UI reads the lines done and sets its cancel flag.
struct ImportCsvRequest {
    CsvImportPlan plan;
    std::shared_ptr<CsvImportProgress> progress;
    Uuid connection_id;
    // Echoed, so the answer is matched to its import.
    std::uint64_t import = 0;
    // As QueryRequest::reconnect.
    std::optional<ConnectionProfile> reconnect{};
};

// The worker stops serving; requests queued behind it are never served.
struct ShutdownRequest {};

// A hint, never answered: while the worker counts the rows of the connection's catalog, these
// relations (those on screen) go first. Relations the listing does not count are ignored.
struct CountFirstRequest {
    Uuid connection_id;
    std::vector<RelationRef> relations;
};

using WorkerRequest =
    std::variant<ConnectRequest, QueryRequest, BrowseRequest, ShutdownRequest, CountFirstRequest,
                 MoreRowsRequest, ApplyEditsRequest, ImportCsvRequest>;

using Outcome = std::expected<QueryResult, std::string>;

// What became of the worker's connection while it served a query or a browse.
enum class LinkChange : std::uint8_t {
    None,
    // The connection no longer reaches the server and the worker closed it; the outcome's error
    // says why. Found before the statement was sent, or while it was served: then it may have
    // run, and it is never sent again without the user.
    Lost,
    // The request's reconnect profile was connected first; the request was then served.
    Reconnected,
};

// A catalog listing comes in three steps: the answer that starts it (Connected, or
// QueryFinished after a statement without result columns) carries the relations' names, kinds
// and estimates; CatalogDetails then carries the whole catalog without counts; RowCounts then
// carry the exact counts a batch at a time, the last of them marked `last`. The worker sends the
// later steps only while no request waits, and a new listing, a new connection or a lost one
// ends the previous listing with an empty last RowCounts. Every step names its listing.

struct Connected {
    std::string profile_name;
    Catalog catalog;
    Uuid connection_id;
    // The listing the catalog starts; its details and counts follow.
    std::uint64_t listing = 0;
    bool catalog_follows = false;
    // Whether the link is encrypted (and its TLS version) and tunnelled.
    LinkSecurity security{};
};

struct ConnectFailed {
    std::string profile_name;
    std::string error;
    Uuid connection_id;
    // Whether the server wants a password that was missing or refused.
    PasswordNeed password = PasswordNeed::None;
    // The profile's SSH host offered a key the user has not accepted: what it offered.
    std::optional<UnknownHostKey> unknown_host_key{};
};

struct QueryFinished {
    // An empty result when held_as_write.
    Outcome outcome;
    // Listed again after a statement without result columns, when that listing succeeded: the
    // names first, as in Connected.
    std::optional<Catalog> catalog;
    Uuid connection_id;
    std::uint64_t generation = 0;
    LinkChange link = LinkChange::None;
    // The request asked to hold writes and the engine found that the statement would write:
    // nothing of it ran.
    bool held_as_write = false;
    // A failure's place in the request's SQL, in bytes, when the engine named one.
    std::optional<std::size_t> error_offset = std::nullopt;
    std::uint64_t listing = 0;
    bool catalog_follows = false;
    // The engine's report once the request was served; None without a live connection.
    TransactionState transaction = TransactionState::None;
    // The result was cut and its statement stays open on the worker for MoreRowsRequest; its
    // later steps wait behind it, as the connection is busy with it.
    bool stream_open = false;
};

// The next page of an open result. The statement ends (`open` false) when its rows ran out, when
// it failed or was cancelled on the way (`error`; the rows read before are still given), or when
// the request found no open result of that query (none given).
struct MoreRows {
    ResultRows rows;
    std::optional<std::string> error;
    Uuid connection_id;
    std::uint64_t generation = 0;
    bool open = false;
    LinkChange link = LinkChange::None;
    TransactionState transaction = TransactionState::None;
};

// The second step of a listing: every record but the counts (estimates included). A partial
// one holds only the relations that may have changed since the listing before (a refresh
// after a statement); every other relation keeps the records it has.
struct CatalogDetails {
    Uuid connection_id;
    std::uint64_t listing = 0;
    Catalog catalog;
    bool partial = false;
};

struct RelationCount {
    RelationRef relation;
    // Absent when the count failed or its limit stopped it: the estimate stays.
    std::optional<std::int64_t> rows;
};

// The third step: exact counts of a batch of relations.
struct RowCounts {
    Uuid connection_id;
    std::uint64_t listing = 0;
    std::vector<RelationCount> counts;
    // The listing is complete (or ended early); nothing more of it follows.
    bool last = false;
};

struct TableRows {
    Outcome outcome;
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t offset = 0;
    LinkChange link = LinkChange::None;
    // With a spec: the order values of the first and last rows and the count (BrowsePage).
    std::vector<Cell> first_anchor{};
    std::vector<Cell> last_anchor{};
    std::optional<std::uint64_t> total{};
    // SQLite's rowid of each row when the page was ordered by it (BrowsePage::row_ids).
    std::vector<Cell> row_ids{};
    std::uint64_t view_request = 0;
    // As QueryFinished::transaction.
    TransactionState transaction = TransactionState::None;
};

struct EditsApplied {
    // The rows changed, or why nothing was applied.
    std::expected<std::uint64_t, ApplyFailure> outcome;
    Uuid connection_id;
    std::uint64_t apply = 0;
    LinkChange link = LinkChange::None;
    TransactionState transaction = TransactionState::None;
};

struct CsvImported {
    // The rows imported, or why nothing was.
    std::expected<std::uint64_t, CsvImportFailure> outcome;
    Uuid connection_id;
    std::uint64_t import = 0;
    LinkChange link = LinkChange::None;
    TransactionState transaction = TransactionState::None;
    // After a table was created: the names listing, as in QueryFinished.
    std::optional<Catalog> catalog;
    std::uint64_t listing = 0;
    bool catalog_follows = false;
};

using WorkerResponse = std::variant<Connected, ConnectFailed, QueryFinished, TableRows,
                                    CatalogDetails, RowCounts, MoreRows, EditsApplied, CsvImported>;

// Whether the response answers a request (and so ends one that was outstanding), rather than
// being a later step of a catalog listing.
bool answers_request(WorkerResponse const& response);
// Whether the response starts a listing whose later steps follow.
bool starts_listing(WorkerResponse const& response);
// Whether the response ends a listing.
bool ends_listing(WorkerResponse const& response);

// The error of a Query or Browse served while the worker holds no connection.
inline constexpr char const* no_live_connection_message = "No live connection";
// MoreRows' error when the query's result is no longer open (another request closed it).
inline constexpr char const* result_closed_message =
    "The rest of this result is no longer available: run the statement again";

} // namespace dbc
