#pragma once

// What a MySQL connection holds, shared by the files of the engine module.

#include "engines/catalog.hpp"
#include "engines/mysql/client.hpp"
#include "engines/mysql/mysql_connection.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dbc::mysql {

enum class ServerFlavor : std::uint8_t { MariaDb, MySql };

// A live Connector/C connection in blocking mode.
// The kind of every relation the last names listing found, in the database it listed; the next
// listing of that database reads the types of new names alone (catalog.cpp).
struct ListedKinds {
    struct Kind {
        TableKind kind = TableKind::Table;
        std::string change_mark;
    };
    std::string database;
    std::unordered_map<std::string, Kind> by_name;
};

struct Session {
    Handle handle;
    std::shared_ptr<ConnectOptions const> options;
    ServerFlavor flavor = ServerFlavor::MariaDb;
    ListedKinds listed_kinds;
};

// Enough to kill the query a connection runs, from any thread.
struct KillState {
    std::shared_ptr<ConnectOptions const> options;
    std::uint32_t connection_id = 0;
    // Set while a kill_query() of this state waits for the server.
    mutable std::atomic<bool> killing{false};
};

// On failure `need` (when given) says whether a password was missing or refused.
std::expected<std::unique_ptr<Session>, std::string> open_session(ConnectionProfile const& profile,
                                                                  PasswordNeed* need = nullptr);
std::expected<Catalog, std::string> list_catalog(Session& session, CountLimits limits);
std::expected<Catalog, std::string> list_catalog_per_table(Session& session);
// The current database's tables and views with their change marks, nothing more.
std::expected<Catalog, std::string> list_relations(Session& session);
// Columns, keys and indexes of these relations alone, without counts.
std::expected<Catalog, std::string> list_details(Session& session,
                                                 std::span<RelationRef const> only);
// Exact counts of tables of the current database (the schema names are not read).
BatchCounts count_relations(Session& session, std::span<RelationRef const> relations,
                            CountBatchLimits limits);
std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                ResultLimits const& limits);
// One statement through the binary protocol with its "?" parameters bound to `parameters`
// (execute_params.cpp).
std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                std::span<Cell const> parameters,
                                                ResultLimits const& limits);
// The reason when the connection no longer reaches the server; nothing while it does. Between
// statements only: it looks at the last error and at the socket, never with a round trip.
std::optional<std::string> connection_lost(Session& session);
// No round trip: what the server said with its last answer.
TransactionState transaction_state(Session& session);
std::unique_ptr<KillState> kill_state(Session const& session);
// Opens a connection with the same options and sends "KILL QUERY {id}"; returns at once while
// an earlier kill_query() of the same state still waits. Failures are ignored.
void kill_query(KillState const& state);

} // namespace dbc::mysql
