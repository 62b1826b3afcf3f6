#pragma once

// The one record of the application's database state, and the application status. Read and
// written on the UI thread only; the worker is reached through `worker` alone.

#include "app/catalog_progress.hpp"
#include "app/data_view.hpp"
#include "app/import/csv_import_state.hpp"
#include "app/result_pages.hpp"
#include "doc/history.hpp"
#include "doc/local_history.hpp"
#include "engines/catalog.hpp"
#include "engines/engine.hpp"
#include "engines/result.hpp"
#include "engines/uuid.hpp"
#include "worker/known_hosts.hpp"
#include "worker/query_key.hpp"
#include "worker/worker_handle.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

// One slot: every new status replaces the previous one.
class AppStatus {
public:
    enum class Kind : std::uint8_t { Ready, Working, Done, Failed };

    static AppStatus ready() { return AppStatus(Kind::Ready, {}); }
    static AppStatus working(std::string text) { return AppStatus(Kind::Working, std::move(text)); }
    static AppStatus done(std::string text) { return AppStatus(Kind::Done, std::move(text)); }
    static AppStatus failed(std::string text) { return AppStatus(Kind::Failed, std::move(text)); }

    AppStatus() = default;

    Kind kind() const { return m_kind; }
    // Empty for Ready.
    std::string const& text() const { return m_text; }

    friend bool operator==(AppStatus const&, AppStatus const&) = default;

private:
    AppStatus(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind = Kind::Ready;
    std::string m_text;
};

// "ready", "working…", the Done text itself, "error".
std::string_view pill_word(AppStatus const& status);

// A relation chosen for browsing.
struct TableRef {
    std::string schema;
    std::string table;

    friend bool operator==(TableRef const&, TableRef const&) = default;
};

// A connection attempt the server turned down for want of a (right) password: the window asks
// for one. `error` is the server's text.
struct PasswordRequest {
    Uuid connection_id;
    PasswordNeed need = PasswordNeed::Missing;
    std::string error;
};

// A connection attempt that stopped at an SSH host key the user has not accepted yet: the
// window shows what the host offered and asks.
struct HostKeyRequest {
    Uuid connection_id;
    UnknownHostKey key;
};

enum class ResultTab : std::uint8_t { Query = 0, Data = 1, Structure = 2 };

// What started a statement.
enum class RunSource : std::uint8_t {
    Editor,
    // An action of the palette: "Run SQL", a saved query, a transaction command.
    Palette,
    History,
    // The Data tab's staged changes: the held text is their review, and Run applies them.
    DataEdits,
};

// A statement held for the user's confirmation ("Run destructive statement?"). It belongs to
// the connection it was meant for and only ever runs there.
struct HeldStatement {
    std::string sql;
    Uuid connection_id;
    RunSource source = RunSource::Editor;

    friend bool operator==(HeldStatement const&, HeldStatement const&) = default;
};

struct ExportRun;
// The last statement that failed: its SQL as sent, where the engine found the error in it
// (bytes), and what ran it; numbered so a reader can tell a new failure from one it has seen.
struct QueryFailure {
    std::string sql;
    std::optional<std::size_t> offset;
    RunSource source = RunSource::Editor;
    std::uint64_t number = 0;
};

struct DbSession {
    explicit DbSession(WorkerHandle worker_handle) : worker(std::move(worker_handle)) {}

    std::vector<ConnectionProfile> profiles;
    // No active profile whenever it is not below profiles.size().
    std::size_t active_index = 0;
    // The active profile has a live connection on the worker.
    bool connected = false;
    // How that connection reaches its server (TLS and its version, a tunnel); plain when none.
    LinkSecurity link_security;
    // The active profile's connection was found lost (`connected` is false): the next action
    // that needs the server asks the worker to connect again before serving it.
    bool connection_lost = false;
    Catalog catalog;
    // Bumped whenever `catalog` is replaced, so readers can cache what they derive from it.
    // Counts arriving in place do not bump it.
    std::uint64_t catalog_version = 0;
    CatalogProgress catalog_progress;
    // Typed in this run, keyed by connection id; never written anywhere.
    std::map<Uuid, std::string> passwords;
    // Set by a connect failure that a password could mend; taken by the window.
    std::optional<PasswordRequest> password_wanted;
    // Set by a connect failure at an unknown SSH host key; taken by the window.
    std::optional<HostKeyRequest> host_key_wanted;
    std::optional<TableRef> selected_table;
    // Set to 0 whenever a relation is selected and never to anything else.
    std::uint64_t page_offset = 0;
    std::uint64_t page_size = 100;
    // The query the worker is running or will run.
    std::optional<QueryKey> running_query;
    // The query whose cancellation was issued.
    std::optional<QueryKey> cancel_requested;
    // Cancellations that took effect, counted so that one is told even when it is issued and
    // answered between two looks at the session.
    std::uint64_t cancellations_done = 0;
    // The generation given to the last query issued.
    std::uint64_t query_generation = 0;
    // The SQL of the last query issued, kept until its result is logged, and what started it.
    std::string pending_sql;
    RunSource pending_source = RunSource::Editor;
    // When it was sent: the wall clock (milliseconds since the Unix epoch) for the history, the
    // steady clock for its duration.
    std::int64_t pending_started_ms = 0;
    std::chrono::steady_clock::time_point pending_started{};
    // The status before the last query was issued: shown again when the engine held it, since
    // nothing ran.
    AppStatus status_before_run;
    // Waits for "Run" or "Cancel"; dropped whenever the active connection changes.
    std::optional<HeldStatement> pending_confirmation;
    std::optional<QueryResult> query_result;
    // Its rows past the first page (app/result_pages.hpp).
    ResultPaging result_paging;
    // The export whose statement the worker runs (app/export/export_run.hpp); its answer is
    // never taken as a query result.
    std::shared_ptr<ExportRun> export_run;
    // The CSV import the worker runs (app/import/csv_import_run.hpp).
    CsvImports csv_imports;
    // Names the result on screen: the count of results accepted when it arrived (a result
    // shown again from a result tab gets its own name back).
    std::uint64_t result_generation = 0;
    // Counts the query results accepted; never goes back, so no two results share a name.
    std::uint64_t results_accepted = 0;
    // The rows of the selected relation's current page; none while they load or when loading
    // failed. Never the rows of another relation or page.
    std::optional<QueryResult> table_rows;
    // Why the selected relation's rows could not be loaded, as the user reads it.
    std::optional<std::string> table_error;
    std::uint64_t rows_generation = 0;
    // The selected relation's sort, filters and page position on the Data tab.
    DataView data_view;
    RunLog run_log;
    // Every run of this user, kept across restarts (doc/local_history.hpp); none where nothing
    // is to be kept (tests that do not ask for it, the command-line companion).
    std::shared_ptr<LocalHistory> local_history;
    // The live connection's transaction as its engine reported it with the last answer.
    TransactionState transaction = TransactionState::None;
    // The last failed statement and where its error lies (the editor marks it).
    std::optional<QueryFailure> last_failure;
    AppStatus status;
    ResultTab result_tab = ResultTab::Query;
    WorkerHandle worker;

    // Null without an active profile.
    ConnectionProfile* active_profile();
    ConnectionProfile const* active_profile() const;
};

// selected_table := (schema, table), page_offset := 0, then request_rows. The rows and the
// error of another relation are dropped, so they never show under this one's name, and so is
// its Data view (sort, filters): they belong to the relation they were made on.
void select_relation(DbSession& session, std::string schema, std::string table);
// Sends a browse request for the selected relation of the active profile, if both exist. The
// rows on screen stay until the answer replaces them (rows or error).
void request_rows(DbSession& session);

// "{name}  ·  {engine}  ·  {n} tables" or "No connection", then the separator and the pill word.
// A live encrypted or tunnelled connection adds its link after the engine: "  ·  TLS 1.3".
std::string pill_text(DbSession const& session);
// The line under a connection's name: connection_subtitle, and for the live connection of the
// active profile its link ("127.0.0.1:5432/app  ·  TLS 1.3") when it is encrypted or tunnelled.
std::string connection_row_subtitle(DbSession const& session, std::size_t index);

// "Transaction open" or "Transaction failed" while the live connection holds one; nothing
// otherwise. Shown by the toolbar and the pill.
std::optional<std::string_view> transaction_label(DbSession const& session);

// The Query tab's status line: "Ready", the Working or Done text, or the error with its "✕"
// prefix, which also says that the previous result stays when one is on screen.
std::string status_line_text(AppStatus const& status, bool has_query_result);

} // namespace dbc
