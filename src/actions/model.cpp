/*
 * Turns connection profiles and ids into action and operation payload values, and names a variant
 * by reading a table at its alternative index. The two connection builders share transport_fields,
 * which leaves every transport field empty for SQLite and zeroes the SSH port unless a tunnel is
 * enabled.
 */
#include "actions/model.hpp"

#include <array>

namespace dbc {

namespace {

// The order must match DbAction's alternatives, because variant_name indexes this table by
// index(). An alternative given no name here would read as an empty view.
constexpr std::array<std::string_view, std::variant_size_v<DbAction>> k_action_names = {
    "AddConnection", "RemoveConnection", "RenameConnection", "SaveQuery",
    "RemoveQuery",   "UpdateConnection", "RenameQuery"};

// The same rule applies for DbClientOperation: position i names alternative i.
constexpr std::array<std::string_view, std::variant_size_v<DbClientOperation>> k_operation_names = {
    "FocusCatalog",    "ShowResult",       "RunHistory",
    "RunQuery",        "Connect",          "BrowseTable",
    "ExportCsv",       "EditConnection",   "DuplicateConnection",
    "OpenSavedQuery",  "UpdateSavedQuery", "OpenHistoryEntry",
    "RunHistoryEntry", "ClearHistory",     "SetQueryHistory",
    "LoadMoreRows",    "ImportCsv",        "CreateTableFromCsv",
    "EditData",        "QueryTab"};

// Empty for SQLite; the SSH port only with a tunnel.
db_action::TransportFields transport_fields(ConnectionProfile const& profile) {
    // Every transport field keeps its default, empty text and port 0, whatever the profile holds.
    if (profile.engine == EngineKind::Sqlite)
        return {};
    // The SSH host, user and key file are copied even when no tunnel is enabled. Only the port
    // falls back to 0.
    return {
        .tls_mode = std::string(tls_mode_name(profile.tls.mode)),
        .tls_ca_file = profile.tls.ca_file,
        .tls_cert_file = profile.tls.cert_file,
        .tls_key_file = profile.tls.key_file,
        .ssh_host = profile.ssh.host,
        .ssh_port = profile.ssh.enabled() ? profile.ssh.port : 0u,
        .ssh_user = profile.ssh.user,
        .ssh_key_file = profile.ssh.key_file,
    };
}

} // namespace

std::string_view variant_name(DbAction const& action) {
    return k_action_names[action.index()];
}

std::string_view variant_name(DbClientOperation const& operation) {
    return k_operation_names[operation.index()];
}

// Builds the same field set as update_connection_action. Only the chosen alternative differs, and
// that alternative decides whether the connection is added or its fields replaced.
DbAction add_connection_action(ConnectionProfile const& profile) {
    return db_action::AddConnection{
        .id = profile.id.to_string(),
        .name = profile.name,
        .engine = std::string(engine_name(profile.engine)),
        .host = profile.host,
        .port = profile.port,
        .database = profile.database,
        .user = profile.user,
        .file_path = profile.file_path,
        .transport = transport_fields(profile),
    };
}

DbAction update_connection_action(ConnectionProfile const& profile) {
    return db_action::UpdateConnection{
        .id = profile.id.to_string(),
        .name = profile.name,
        .engine = std::string(engine_name(profile.engine)),
        .host = profile.host,
        .port = profile.port,
        .database = profile.database,
        .user = profile.user,
        .file_path = profile.file_path,
        .transport = transport_fields(profile),
    };
}

// The name is moved into the action, and the id is stored as its text form.
DbAction rename_connection_action(Uuid const& id, std::string name) {
    return db_action::RenameConnection{.id = id.to_string(), .name = std::move(name)};
}

DbAction remove_connection_action(Uuid const& id) {
    return db_action::RemoveConnection{.id = id.to_string()};
}

// Each call draws a new random id, so two calls with the same name and SQL create two separate
// saved queries.
DbAction new_saved_query_action(std::string name, std::string sql) {
    return db_action::SaveQuery{
        .id = Uuid::random().to_string(), .name = std::move(name), .sql = std::move(sql)};
}

// The id is stored as text, like every id carried in a payload.
DbClientOperation run_query_operation(Uuid const& connection_id, std::string sql) {
    return db_operation::RunQuery{.connection_id = connection_id.to_string(),
                                  .sql = std::move(sql)};
}

} // namespace dbc
