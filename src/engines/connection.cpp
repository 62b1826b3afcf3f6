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

std::expected<QueryResult, std::string> execute(DbConnection& connection, std::string_view sql,
                                                ResultLimits const& limits) {
    return std::visit([&](auto& c) { return c.execute(sql, limits); }, connection.variant());
}

std::expected<GuardedOutcome, std::string> execute(DbConnection& connection, std::string_view sql,
                                                   WriteGuard guard, ResultLimits const& limits) {
    auto answer = [](std::expected<QueryResult, std::string> outcome)
        -> std::expected<GuardedOutcome, std::string> {
        if (!outcome)
            return std::unexpected(std::move(outcome.error()));
        return GuardedOutcome(std::move(*outcome));
    };
    if (guard == WriteGuard::RunAnything)
        return answer(execute(connection, sql, limits));
    struct Visitor {
        std::string_view sql;
        ResultLimits const& limits;
        decltype(answer)& to_answer;
        std::expected<GuardedOutcome, std::string> operator()(sqlite::Connection& c) const {
            if (c.writes(sql))
                return WouldWrite{};
            return to_answer(c.execute(sql, limits));
        }
        std::expected<GuardedOutcome, std::string> operator()(postgres::Connection& c) const {
            auto probed = c.execute_if_read_only(sql);
            if (!probed)
                return std::unexpected(std::move(probed.error()));
            if (!*probed)
                return WouldWrite{};
            return GuardedOutcome(std::move(**probed));
        }
        std::expected<GuardedOutcome, std::string> operator()(mysql::Connection& c) const {
            return to_answer(c.execute(sql, limits));
        }
    };
    return std::visit(Visitor{sql, limits, answer}, connection.variant());
}

std::expected<QueryResult, std::string> browse(DbConnection& connection, std::string_view schema,
                                               std::string_view table, std::uint64_t limit,
                                               std::uint64_t offset) {
    return execute(connection, browse_statement(connection.kind(), schema, table, limit, offset));
}

std::optional<std::string> connection_lost(DbConnection& connection) {
    struct Visitor {
        std::optional<std::string> operator()(sqlite::Connection&) const { return std::nullopt; }
        std::optional<std::string> operator()(postgres::Connection& c) const {
            return c.connection_lost();
        }
        std::optional<std::string> operator()(mysql::Connection& c) const {
            return c.connection_lost();
        }
    };
    return std::visit(Visitor{}, connection.variant());
}

CancelMeans cancel_means(DbConnection const& connection) {
    struct Visitor {
        CancelMeans operator()(sqlite::Connection const& c) const { return c.interrupt_handle(); }
        CancelMeans operator()(postgres::Connection const& c) const { return c.cancel_token(); }
        CancelMeans operator()(mysql::Connection const& c) const { return c.kill_target(); }
    };
    return std::visit(Visitor{}, connection.variant());
}

std::optional<std::size_t> error_offset(DbConnection const& connection) {
    return std::visit([](auto const& c) { return c.error_offset(); }, connection.variant());
}

} // namespace dbc
