#include "engines/connection.hpp"

#include "engines/sql_text.hpp"

namespace dbc {

std::expected<DbConnection, std::string> connect(ConnectionProfile const& profile,
                                                 PasswordNeed* need) {
    if (profile.is_sample) {
        auto sample = sqlite::Connection::open_sample();
        if (!sample)
            return std::unexpected(sample.error());
        return DbConnection(std::move(*sample));
    }
    switch (profile.engine) {
    case EngineKind::Sqlite: {
        auto c = sqlite::Connection::open(profile);
        if (!c)
            return std::unexpected(c.error());
        return DbConnection(std::move(*c));
    }
    case EngineKind::Postgres: {
        auto c = postgres::Connection::open(profile, need);
        if (!c)
            return std::unexpected(c.error());
        return DbConnection(std::move(*c));
    }
    case EngineKind::Mysql: {
        auto c = mysql::Connection::open(profile, need);
        if (!c)
            return std::unexpected(c.error());
        return DbConnection(std::move(*c));
    }
    }
    return std::unexpected(std::string("unknown engine"));
}

std::expected<Catalog, std::string> list_catalog(DbConnection& connection) {
    return std::visit([](auto& c) { return c.list_catalog(); }, connection.variant());
}

std::expected<QueryResult, std::string> execute(DbConnection& connection, std::string_view sql) {
    return std::visit([&](auto& c) { return c.execute(sql); }, connection.variant());
}

std::expected<QueryResult, std::string> browse(DbConnection& connection, std::string_view schema,
                                               std::string_view table, std::uint64_t limit,
                                               std::uint64_t offset) {
    return execute(connection, browse_statement(connection.kind(), schema, table, limit, offset));
}

CancelMeans cancel_means(DbConnection const& connection) {
    struct Visitor {
        CancelMeans operator()(sqlite::Connection const& c) const { return c.interrupt_handle(); }
        CancelMeans operator()(postgres::Connection const& c) const { return c.cancel_token(); }
        CancelMeans operator()(mysql::Connection const& c) const { return c.kill_target(); }
    };
    return std::visit(Visitor{}, connection.variant());
}

} // namespace dbc
