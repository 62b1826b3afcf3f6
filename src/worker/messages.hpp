#pragma once

// What the UI thread asks of the database worker and what it answers. Every answer echoes what
// its request named, so the receiver can tell from the echo alone whether it is still wanted.

#include "engines/catalog.hpp"
#include "engines/connection.hpp"
#include "engines/engine.hpp"
#include "engines/result.hpp"
#include "engines/uuid.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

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
};

struct BrowseRequest {
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    // As QueryRequest::reconnect.
    std::optional<ConnectionProfile> reconnect{};
};

// The worker stops serving; requests queued behind it are never served.
struct ShutdownRequest {};

using WorkerRequest = std::variant<ConnectRequest, QueryRequest, BrowseRequest, ShutdownRequest>;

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

struct Connected {
    std::string profile_name;
    Catalog catalog;
    Uuid connection_id;
};

struct ConnectFailed {
    std::string profile_name;
    std::string error;
    Uuid connection_id;
    // Whether the server wants a password that was missing or refused.
    PasswordNeed password = PasswordNeed::None;
};

struct QueryFinished {
    // An empty result when held_as_write.
    Outcome outcome;
    // Listed again after a statement without result columns, when that listing succeeded.
    std::optional<Catalog> catalog;
    Uuid connection_id;
    std::uint64_t generation = 0;
    LinkChange link = LinkChange::None;
    // The request asked to hold writes and the engine found that the statement would write:
    // nothing of it ran.
    bool held_as_write = false;
    // A failure's place in the request's SQL, in bytes, when the engine named one.
    std::optional<std::size_t> error_offset = std::nullopt;
};

struct TableRows {
    Outcome outcome;
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t offset = 0;
    LinkChange link = LinkChange::None;
};

using WorkerResponse = std::variant<Connected, ConnectFailed, QueryFinished, TableRows>;

// The error of a Query or Browse served while the worker holds no connection.
inline constexpr char const* no_live_connection_message = "No live connection";

} // namespace dbc
