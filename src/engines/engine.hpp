#pragma once

// Engine kinds, connection profiles, and the records every engine produces.

#include "engines/catalog.hpp"
#include "engines/result.hpp"
#include "engines/uuid.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace dbc {

enum class EngineKind : std::uint8_t { Sqlite = 0, Postgres = 1, Mysql = 2 };

// "sqlite", "postgres", "mysql": the serialised form.
std::string_view engine_name(EngineKind kind);
// "SQLite", "PostgreSQL", "MySQL": what the user reads.
std::string_view engine_label(EngineKind kind);
// 0, 5432, 3306.
std::uint16_t default_port(EngineKind kind);
// Exact and case-sensitive: "sqlite" and "mysql" are recognised, every other text is PostgreSQL.
EngineKind engine_from_name(std::string_view name);

// What a failed connection attempt says about the password: none was needed or the failure
// has another cause; the server asked for one and none was given (the profile's, or libpq's
// own sources such as ~/.pgpass and PGPASSWORD); or the one given was refused.
enum class PasswordNeed : std::uint8_t { None, Missing, Refused };

// Whether the connection holds an open transaction, as its engine reports it between
// statements: PostgreSQL's transaction status, MariaDB's SERVER_STATUS_IN_TRANS, SQLite's
// autocommit flag. Failed: PostgreSQL aborted the open transaction after an error, and it
// accepts nothing but ROLLBACK until then.
enum class TransactionState : std::uint8_t { None, Open, Failed };

struct ConnectionProfile {
    Uuid id;
    std::string name;
    EngineKind engine = EngineKind::Postgres;
    std::string host;
    std::uint16_t port = 0;
    std::string database;
    std::string user;
    // Held in memory only; never written to the workspace document or any file.
    std::string password;
    std::string file_path;
    bool connected = false;
    bool is_sample = false;

    // A fresh profile of that kind: random id, host "localhost", the kind's default port.
    static ConnectionProfile create(EngineKind kind);
};

// The SQL dialect its connection speaks: SQLite for the built-in sample, whatever its engine.
EngineKind dialect_of(ConnectionProfile const& profile);

// The one-line description under a profile's name: "in-memory", the file path or "no file" for
// SQLite; "{host}:{port}/{database}" for the network engines.
std::string connection_subtitle(ConnectionProfile const& profile);

} // namespace dbc
