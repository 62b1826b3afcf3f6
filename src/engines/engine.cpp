/*
 * Maps engine kinds and TLS modes to their stored names, display labels and default ports, and
 * reads the stored names back. It also builds the short texts the user sees for a link's security
 * and a profile's subtitle, tells loopback hosts apart, and makes fresh profiles. Every switch
 * ends with a fallback return, which is reached only when the enum holds a value outside its
 * enumerators. tls_mode_from_name reverses tls_mode_name by trying each mode in turn.
 */
#include "engines/engine.hpp"

#include <fmt/format.h>

namespace dbc {

std::string_view engine_name(EngineKind kind) {
    switch (kind) {
    case EngineKind::Sqlite:
        return "sqlite";
    case EngineKind::Postgres:
        return "postgres";
    case EngineKind::Mysql:
        return "mysql";
    }
    // Only a value outside the three enumerators gets here, for example one cast from a stored
    // byte; it falls back to postgres, like engine_from_name does.
    return "postgres";
}

std::string_view engine_label(EngineKind kind) {
    switch (kind) {
    case EngineKind::Sqlite:
        return "SQLite";
    case EngineKind::Postgres:
        return "PostgreSQL";
    case EngineKind::Mysql:
        return "MySQL";
    }
    return "PostgreSQL";
}

std::uint16_t default_port(EngineKind kind) {
    switch (kind) {
    case EngineKind::Sqlite:
        // SQLite opens a file and uses no port, so 0 stands for none.
        return 0;
    case EngineKind::Postgres:
        return 5432;
    case EngineKind::Mysql:
        return 3306;
    }
    return 0;
}

EngineKind engine_from_name(std::string_view name) {
    if (name == "sqlite")
        return EngineKind::Sqlite;
    if (name == "mysql")
        return EngineKind::Mysql;
    return EngineKind::Postgres;
}

std::string_view tls_mode_name(TlsMode mode) {
    switch (mode) {
    case TlsMode::Disable:
        return "disable";
    case TlsMode::Prefer:
        return "prefer";
    case TlsMode::Require:
        return "require";
    case TlsMode::VerifyCa:
        return "verify-ca";
    case TlsMode::VerifyFull:
        return "verify-full";
    }
    return "prefer";
}

std::optional<TlsMode> tls_mode_from_name(std::string_view name) {
    // Reversing the names by trying each mode keeps the words in tls_mode_name alone. The match is
    // exact: "verify-ca" gives VerifyCa, while "Prefer" gives nothing.
    for (auto mode : {TlsMode::Disable, TlsMode::Prefer, TlsMode::Require, TlsMode::VerifyCa,
                      TlsMode::VerifyFull}) {
        if (tls_mode_name(mode) == name)
            return mode;
    }
    return std::nullopt;
}

std::string link_security_label(LinkSecurity const& security) {
    std::string tls;
    if (security.encrypted) {
        // Example: "TLSv1.3" loses "TLSv" and becomes "TLS 1.3"; a bare "TLS" leaves an empty
        // version and gives "TLS"; a text without either prefix, such as "1.2", is kept as it is.
        std::string_view version = security.tls_version;
        // libpq and Connector/C both say "TLSv1.3"; the user reads "TLS 1.3".
        if (version.starts_with("TLSv"))
            version.remove_prefix(4);
        else if (version.starts_with("TLS"))
            version.remove_prefix(3);
        tls = version.empty() ? std::string("TLS") : fmt::format("TLS {}", version);
    }
    if (security.tunnelled)
        return tls.empty() ? std::string("SSH") : fmt::format("SSH · {}", tls);
    return tls;
}

bool is_loopback_host(std::string_view host) {
    // A host that begins with '/' names a Unix socket folder, so it counts as local.
    if (host.empty() || host == "localhost" || host == "::1" || host == "[::1]" ||
        host.starts_with('/'))
        return true;
    if (!host.starts_with("127."))
        return false;
    // Four dotted decimal parts.
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

ConnectionProfile ConnectionProfile::create(EngineKind kind) {
    ConnectionProfile profile;
    // Each call draws a new random id, so two profiles of the same kind never share one through
    // create.
    profile.id = Uuid::random();
    profile.engine = kind;
    profile.host = "localhost";
    // A SQLite profile gets port 0 from default_port.
    profile.port = default_port(kind);
    return profile;
}

std::string connection_subtitle(ConnectionProfile const& profile) {
    if (profile.engine == EngineKind::Sqlite) {
        // ":memory:" is SQLite's name for a database held in memory, with no file.
        if (profile.file_path == ":memory:")
            return "in-memory";
        if (!profile.file_path.empty())
            return profile.file_path;
        return "no file";
    }
    // Example: host "db", port 5432 and database "app" give "db:5432/app".
    return fmt::format("{}:{}/{}", profile.host, profile.port, profile.database);
}

EngineKind dialect_of(ConnectionProfile const& profile) {
    // The built-in sample is read as SQLite whatever engine its profile names.
    return profile.is_sample ? EngineKind::Sqlite : profile.engine;
}

} // namespace dbc
