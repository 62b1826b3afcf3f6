#pragma once

// What the UI thread asks of the database worker and what it answers. Every answer echoes what
// its request named, so the receiver can tell from the echo alone whether it is still wanted.

#include "engines/catalog.hpp"
#include "engines/engine.hpp"
#include "engines/result.hpp"
#include "engines/uuid.hpp"

#include <cstdint>
#include <expected>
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
};

struct BrowseRequest {
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
};

// The worker stops serving; requests queued behind it are never served.
struct ShutdownRequest {};

using WorkerRequest = std::variant<ConnectRequest, QueryRequest, BrowseRequest, ShutdownRequest>;

using Outcome = std::expected<QueryResult, std::string>;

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
    Outcome outcome;
    // Listed again after a statement without result columns, when that listing succeeded.
    std::optional<Catalog> catalog;
    Uuid connection_id;
    std::uint64_t generation = 0;
};

struct TableRows {
    Outcome outcome;
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t offset = 0;
};

using WorkerResponse = std::variant<Connected, ConnectFailed, QueryFinished, TableRows>;

// The error of a Query or Browse served while the worker holds no connection.
inline constexpr char const* no_live_connection_message = "No live connection";

} // namespace dbc
