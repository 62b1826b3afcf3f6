#include "engines/connection.hpp"

#include "engines/sql_text.hpp"

#include <algorithm>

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

std::expected<Catalog, std::string> list_relations(DbConnection& connection) {
    return std::visit([](auto& c) { return c.list_relations(); }, connection.variant());
}

std::expected<Catalog, std::string> list_details(DbConnection& connection) {
    return std::visit([](auto& c) { return c.list_details(); }, connection.variant());
}

std::expected<Catalog, std::string> list_details(DbConnection& connection,
                                                 std::span<RelationRef const> only) {
    return std::visit([&](auto& c) { return c.list_details(only); }, connection.variant());
}

BatchCounts count_relations(DbConnection& connection, std::span<RelationRef const> relations,
                            CountBatchLimits limits) {
    return std::visit([&](auto& c) { return c.count_relations(relations, limits); },
                      connection.variant());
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
            auto probed = c.execute_if_read_only(sql, limits);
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

std::expected<QueryResult, std::string> execute(DbConnection& connection, std::string_view sql,
                                                std::span<Cell const> parameters,
                                                ResultLimits const& limits) {
    return std::visit([&](auto& c) { return c.execute(sql, parameters, limits); },
                      connection.variant());
}

namespace {

// The values of the order columns in `row`; empty when one is missing or cannot be bound.
std::vector<Cell> anchor_of(Row const& row, std::vector<std::size_t> const& indexes) {
    std::vector<Cell> out;
    for (std::size_t index : indexes) {
        if (index >= row.size() || !can_anchor(row[index]))
            return {};
        out.push_back(row[index]);
    }
    return out;
}

} // namespace

std::expected<BrowsePage, std::string> browse(DbConnection& connection, BrowseSpec const& spec) {
    auto plan = plan_browse(connection.kind(), spec);
    if (!plan)
        return std::unexpected(plan.error());
    if (auto* lite = std::get_if<sqlite::Connection>(&connection.variant());
        lite && lite->writes(plan->page.sql))
        return std::unexpected(
            std::string("This filter could change data: run it from the Query tab."));

    BrowsePage page;
    if (plan->count) {
        auto counted = execute(connection, plan->count->sql, plan->count->parameters);
        if (!counted)
            return std::unexpected(counted.error());
        if (counted->rows.size() == 1 && counted->rows[0].size() == 1)
            if (Cell const n = counted->rows[0][0];
                std::holds_alternative<std::int64_t>(n) && std::get<std::int64_t>(n) >= 0)
                page.total = static_cast<std::uint64_t>(std::get<std::int64_t>(n));
    }
    ResultLimits limits;
    limits.max_rows = static_cast<std::size_t>(spec.limit);
    auto rows = execute(connection, plan->page.sql, plan->page.parameters, limits);
    if (!rows)
        return std::unexpected(rows.error());
    if (plan->reverse_rows) {
        std::vector<Row> all = rows->rows.to_vector();
        std::reverse(all.begin(), all.end());
        rows->rows = ResultRows(all);
    }

    std::vector<std::size_t> indexes;
    for (auto const& name : order_columns(spec)) {
        if (spec.rowid_key && name == "rowid") {
            indexes.push_back(0);
            continue;
        }
        for (std::size_t i = plan->hidden_columns; i < rows->columns.size(); ++i)
            if (rows->columns[i] == name) {
                indexes.push_back(i);
                break;
            }
    }
    if (!rows->rows.empty() && indexes.size() == order_columns(spec).size()) {
        page.first_anchor = anchor_of(rows->rows.front(), indexes);
        page.last_anchor = anchor_of(rows->rows.back(), indexes);
        // MySQL hands FLOAT, DOUBLE and DECIMAL values over as shortened decimal text, and
        // compares a DECIMAL column with a bound value as a double: such a value may not find
        // its own row again, so those pages are found by offset.
        if (connection.kind() == EngineKind::Mysql) {
            for (std::size_t i = 0; i < indexes.size(); ++i) {
                bool const number = column_kind(*rows, indexes[i]) == ColumnKind::Number;
                for (auto const* anchor : {&page.first_anchor, &page.last_anchor}) {
                    if (i >= anchor->size())
                        continue;
                    Cell const& cell = (*anchor)[i];
                    if (std::holds_alternative<double>(cell) ||
                        (number && std::holds_alternative<std::string>(cell))) {
                        page.first_anchor.clear();
                        page.last_anchor.clear();
                    }
                }
            }
        }
    }
    if (std::size_t const hidden = plan->hidden_columns; hidden > 0) {
        auto drop = [hidden](auto& v) {
            v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(hidden, v.size())));
        };
        if (spec.rowid_key)
            for (auto const& row : rows->rows)
                page.row_ids.push_back(row.empty() ? Cell{CellNull{}} : row.front());
        drop(rows->columns);
        if (!rows->column_kinds.empty())
            drop(rows->column_kinds);
        std::vector<Row> all = rows->rows.to_vector();
        for (auto& row : all)
            drop(row);
        rows->rows = ResultRows(all);
    }
    page.rows = std::move(*rows);
    return page;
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

TransactionState transaction_state(DbConnection& connection) {
    return std::visit([](auto& c) { return c.transaction_state(); }, connection.variant());
}

LinkSecurity link_security(DbConnection const& connection) {
    struct Visitor {
        LinkSecurity operator()(sqlite::Connection const&) const { return {}; }
        LinkSecurity operator()(postgres::Connection const& c) const { return c.link_security(); }
        LinkSecurity operator()(mysql::Connection const& c) const { return c.link_security(); }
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
