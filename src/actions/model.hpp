#pragma once

// The two payload families that travel through the action framework:
//  - DbAction ("db_client.action"): persistent, collaborative edits of the workspace
//    document (saved connections and saved queries);
//  - DbClientOperation ("db_client.operation"): requests acting on this device's live
//    state, never written to the document.
// Each variant's fields are declared in their serialisation order. The variant index
// (declaration order) is not serialised; the variant name is.

#include "engines/engine.hpp"
#include "engines/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dbc {

inline constexpr std::string_view k_action_type_name = "db_client.action";
inline constexpr std::string_view k_operation_type_name = "db_client.operation";

namespace db_action {

// The secure-transport fields of a connection: paths and names, never a secret. Payloads and
// documents written before these fields existed lack them; they read as these defaults.
struct TransportFields {
    std::string tls_mode; // a tls_mode_name, or empty for the default ("prefer")
    std::string tls_ca_file;
    std::string tls_cert_file;
    std::string tls_key_file;
    std::string ssh_host;       // empty: no tunnel
    std::uint32_t ssh_port = 0; // 0: 22
    std::string ssh_user;
    std::string ssh_key_file;

    friend bool operator==(TransportFields const&, TransportFields const&) = default;
};

// Adds a saved connection, or brings back a removed one with the same id.
struct AddConnection {
    std::string id; // 36-character lower-case UUID text
    std::string name;
    std::string engine; // "sqlite", "postgres" or "mysql"
    std::string host;
    std::uint32_t port = 0; // the profile's 16-bit port, widened
    std::string database;
    std::string user;
    std::string file_path;
    TransportFields transport;

    friend bool operator==(AddConnection const&, AddConnection const&) = default;
};

struct RemoveConnection {
    std::string id;

    friend bool operator==(RemoveConnection const&, RemoveConnection const&) = default;
};

struct RenameConnection {
    std::string id;
    std::string name;

    friend bool operator==(RenameConnection const&, RenameConnection const&) = default;
};

// Creates a saved query, or updates name and SQL of an existing one.
struct SaveQuery {
    std::string id;
    std::string name;
    std::string sql;

    friend bool operator==(SaveQuery const&, SaveQuery const&) = default;
};

struct RemoveQuery {
    std::string id;

    friend bool operator==(RemoveQuery const&, RemoveQuery const&) = default;
};

// Replaces every field but the id of a listed connection (Edit connection); a removed or
// unknown id changes nothing. Fields are written one by one, so collaborators' edits of other
// fields survive.
struct UpdateConnection {
    std::string id;
    std::string name;
    std::string engine;
    std::string host;
    std::uint32_t port = 0;
    std::string database;
    std::string user;
    std::string file_path;
    TransportFields transport;

    friend bool operator==(UpdateConnection const&, UpdateConnection const&) = default;
};

// Renames a saved query; its SQL stays as it is.
struct RenameQuery {
    std::string id;
    std::string name;

    friend bool operator==(RenameQuery const&, RenameQuery const&) = default;
};

} // namespace db_action

using DbAction =
    std::variant<db_action::AddConnection, db_action::RemoveConnection, db_action::RenameConnection,
                 db_action::SaveQuery, db_action::RemoveQuery, db_action::UpdateConnection,
                 db_action::RenameQuery>;

namespace db_operation {

// Reveals the active connection's catalog, focused on one schema when given.
struct FocusCatalog {
    std::string connection_id;
    std::optional<std::string> schema;

    friend bool operator==(FocusCatalog const&, FocusCatalog const&) = default;
};

struct ShowResult {
    std::string connection_id;
    std::uint64_t result_generation = 0;

    friend bool operator==(ShowResult const&, ShowResult const&) = default;
};

struct RunHistory {
    std::string connection_id;
    std::uint64_t generation = 0;

    friend bool operator==(RunHistory const&, RunHistory const&) = default;
};

struct RunQuery {
    std::string connection_id;
    std::string sql;

    friend bool operator==(RunQuery const&, RunQuery const&) = default;
};

struct Connect {
    std::string connection_id;

    friend bool operator==(Connect const&, Connect const&) = default;
};

struct BrowseTable {
    std::string connection_id;
    std::string schema;
    std::string table;

    friend bool operator==(BrowseTable const&, BrowseTable const&) = default;
};

struct ExportCsv {
    std::string connection_id;
    std::uint64_t result_generation = 0;

    friend bool operator==(ExportCsv const&, ExportCsv const&) = default;
};

// Opens the connection dialog filled with that saved connection (never its password).
struct EditConnection {
    std::string connection_id;

    friend bool operator==(EditConnection const&, EditConnection const&) = default;
};

// Saves a copy of that connection under a new id, named "{name} (copy)".
struct DuplicateConnection {
    std::string connection_id;

    friend bool operator==(DuplicateConnection const&, DuplicateConnection const&) = default;
};

// Puts a saved query's SQL into the editor, without running it.
struct OpenSavedQuery {
    std::string query_id;

    friend bool operator==(OpenSavedQuery const&, OpenSavedQuery const&) = default;
};

// Replaces a saved query's SQL with the editor's text as it is when carried out.
struct UpdateSavedQuery {
    std::string query_id;

    friend bool operator==(UpdateSavedQuery const&, UpdateSavedQuery const&) = default;
};

// Puts a run of the local history into the editor, not run, and selects its connection when
// that still exists.
struct OpenHistoryEntry {
    std::string entry_id;

    friend bool operator==(OpenHistoryEntry const&, OpenHistoryEntry const&) = default;
};

// Runs a run of the local history again on its connection, through the confirmation check.
struct RunHistoryEntry {
    std::string entry_id;

    friend bool operator==(RunHistoryEntry const&, RunHistoryEntry const&) = default;
};

// Forgets every run of the local history.
struct ClearHistory {
    friend bool operator==(ClearHistory const&, ClearHistory const&) = default;
};

// Turns recording into the local history on (1) or off (0), and keeps the choice.
struct SetQueryHistory {
    std::uint32_t on = 1;

    friend bool operator==(SetQueryHistory const&, SetQueryHistory const&) = default;
};

// Reads the next page of that query result from its open statement.
struct LoadMoreRows {
    std::string connection_id;
    std::uint64_t result_generation = 0;

    friend bool operator==(LoadMoreRows const&, LoadMoreRows const&) = default;
};

// Asks for a CSV file and opens the import dialog for that table of the active connection.
struct ImportCsv {
    std::string connection_id;
    std::string schema;
    std::string table;

    friend bool operator==(ImportCsv const&, ImportCsv const&) = default;
};

// Asks for a CSV file and opens the dialog that creates a table from it in that schema.
struct CreateTableFromCsv {
    std::string connection_id;
    std::string schema;

    friend bool operator==(CreateTableFromCsv const&, CreateTableFromCsv const&) = default;
};

// Runs one of the Data tab's edit commands ("edit_cell", "set_null", "insert_row", …) on its
// current cell or selected rows, as its key would.
struct EditData {
    std::string connection_id;
    std::string command;

    friend bool operator==(EditData const&, EditData const&) = default;
};

// A command on the window's query tabs: "new", "close", "next", "previous", "move_left",
// "move_right", or "rename" (to `name`). They act on the tab shown when carried out.
struct QueryTab {
    std::string command;
    std::string name;

    friend bool operator==(QueryTab const&, QueryTab const&) = default;
};

} // namespace db_operation

using DbClientOperation =
    std::variant<db_operation::FocusCatalog, db_operation::ShowResult, db_operation::RunHistory,
                 db_operation::RunQuery, db_operation::Connect, db_operation::BrowseTable,
                 db_operation::ExportCsv, db_operation::EditConnection,
                 db_operation::DuplicateConnection, db_operation::OpenSavedQuery,
                 db_operation::UpdateSavedQuery, db_operation::OpenHistoryEntry,
                 db_operation::RunHistoryEntry, db_operation::ClearHistory,
                 db_operation::SetQueryHistory, db_operation::LoadMoreRows, db_operation::ImportCsv,
                 db_operation::CreateTableFromCsv, db_operation::EditData, db_operation::QueryTab>;

// "AddConnection", "RunQuery", …: the name the payload's single member carries.
std::string_view variant_name(DbAction const& action);
std::string_view variant_name(DbClientOperation const& operation);

// ---- builders

// From a profile: id as text, engine name, port widened; the password is not copied.
DbAction add_connection_action(ConnectionProfile const& profile);
DbAction rename_connection_action(Uuid const& id, std::string name);
// Every field of the profile under its id; the password is not copied.
DbAction update_connection_action(ConnectionProfile const& profile);
DbAction remove_connection_action(Uuid const& id);
// A new saved query under a freshly generated id.
DbAction new_saved_query_action(std::string name, std::string sql);
DbClientOperation run_query_operation(Uuid const& connection_id, std::string sql);

} // namespace dbc
