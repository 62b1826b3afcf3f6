#pragma once

// Engine kinds, connection profiles, and the records every engine produces.

#include "engines/catalog.hpp"
#include "engines/result.hpp"
#include "engines/uuid.hpp"

#include <cstdint>
#include <optional>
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
// How a server connection uses TLS, from weakest to strongest. Prefer: TLS when the server
// offers it, plain otherwise. Require: TLS, certificate unchecked. VerifyCa: TLS with a server
// certificate signed by the CA file (or the system's CAs). VerifyFull: as VerifyCa, and the
// certificate names the host.
enum class TlsMode : std::uint8_t { Disable, Prefer, Require, VerifyCa, VerifyFull };

// "disable", "prefer", "require", "verify-ca", "verify-full": libpq's sslmode words, also the
// serialised form.
std::string_view tls_mode_name(TlsMode mode);
// One of the words above; nothing for any other text.
std::optional<TlsMode> tls_mode_from_name(std::string_view name);

// Paths only: the files themselves are read by the client library when connecting.
struct TlsSettings {
    TlsMode mode = TlsMode::Prefer;
    std::string ca_file;
    std::string cert_file;
    std::string key_file;

    friend bool operator==(TlsSettings const&, TlsSettings const&) = default;
};

// An SSH tunnel to the server's host and port; no tunnel while `host` is empty. An empty key
// file leaves the choice of key to the ssh agent and the user's ssh configuration.
struct SshTunnelSettings {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    std::string key_file;

    bool enabled() const { return !host.empty(); }
    friend bool operator==(SshTunnelSettings const&, SshTunnelSettings const&) = default;
};

// What a live connection's link is: encrypted or not, and the TLS version the library reports
// ("TLSv1.3"); empty for SQLite and plain links.
struct LinkSecurity {
    bool encrypted = false;
    std::string tls_version;
    bool tunnelled = false;

    friend bool operator==(LinkSecurity const&, LinkSecurity const&) = default;
};

// "TLS 1.3" for an encrypted link (just "TLS" when the version is unknown), "SSH" for a plain link
// through a tunnel, "SSH · TLS 1.3" for both, empty for a plain direct link.
std::string link_security_label(LinkSecurity const& security);

// "localhost", "127.0.0.0/8" addresses, "::1", "[::1]" and a socket folder (a path beginning
// with "/"); an empty host means localhost.
bool is_loopback_host(std::string_view host);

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
    // Server engines only.
    TlsSettings tls;
    SshTunnelSettings ssh;
    // Never stored: when set, the engine connects to this loopback address and port (a tunnel's
    // local end) while TLS still checks the certificate against `host` where the library can.
    std::string via_address;
    std::uint16_t via_port = 0;

    // A fresh profile of that kind: random id, host "localhost", the kind's default port.
    static ConnectionProfile create(EngineKind kind);
};

// The SQL dialect its connection speaks: SQLite for the built-in sample, whatever its engine.
EngineKind dialect_of(ConnectionProfile const& profile);

// The one-line description under a profile's name: "in-memory", the file path or "no file" for
// SQLite; "{host}:{port}/{database}" for the network engines.
std::string connection_subtitle(ConnectionProfile const& profile);

} // namespace dbc
