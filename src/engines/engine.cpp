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

ConnectionProfile ConnectionProfile::create(EngineKind kind) {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.engine = kind;
    profile.host = "localhost";
    profile.port = default_port(kind);
    return profile;
}

std::string connection_subtitle(ConnectionProfile const& profile) {
    if (profile.engine == EngineKind::Sqlite) {
        if (profile.file_path == ":memory:")
            return "in-memory";
        if (!profile.file_path.empty())
            return profile.file_path;
        return "no file";
    }
    return fmt::format("{}:{}/{}", profile.host, profile.port, profile.database);
}

EngineKind dialect_of(ConnectionProfile const& profile) {
    return profile.is_sample ? EngineKind::Sqlite : profile.engine;
}

} // namespace dbc
