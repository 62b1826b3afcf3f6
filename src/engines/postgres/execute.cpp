#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/decode.hpp"
#include "engines/postgres/errors.hpp"
#include "engines/postgres/statement_text.hpp"
#include "engines/text.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

// Rows still read and dropped after the result is full before the rest is cancelled instead:
// a few more rows cost less than a cancel request, which needs a connection of its own.
constexpr std::size_t k_drain_before_cancel = 1000;
// Preparing again after a type lookup can meet types that appeared since; give up after that.
constexpr int k_prepare_attempts = 3;

struct Prepared {
    int parameters = 0;
    std::vector<std::string> names;
    std::vector<PgType> types;
    std::vector<std::optional<PgType>> elements;
};

PgType unknown_type(Oid oid) {
    return PgType{oid, fmt::format("{}", oid), TypeKind::Simple, 0};
}

// Parse and Describe of the unnamed statement in one round trip (a pipeline of the two).
// Answers the description.
std::expected<PgResult, std::string> parse_and_describe(PGconn* conn, std::string const& sql) {
    if (!PQenterPipelineMode(conn)) {
        PgResult parsed(PQprepare(conn, "", sql.c_str(), 0, nullptr));
        if (PQresultStatus(parsed.get()) != PGRES_COMMAND_OK)
            return std::unexpected(result_error_text(parsed.get(), conn));
        PgResult described(PQdescribePrepared(conn, ""));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            return std::unexpected(result_error_text(described.get(), conn));
        return described;
    }
    bool const sent = PQsendPrepare(conn, "", sql.c_str(), 0, nullptr) &&
                      PQsendDescribePrepared(conn, "") && PQpipelineSync(conn);
    std::optional<std::string> error;
    if (!sent)
        error = result_error_text(nullptr, conn);
    PgResult described;
    int completed = 0;
    // Each request's results end with a null; the sync point ends the pipeline. A broken
    // connection answers only nulls.
    for (int nulls = 0; sent && nulls < 3;) {
        PgResult result(PQgetResult(conn));
        if (!result) {
            ++nulls;
            continue;
        }
        nulls = 0;
        ExecStatusType const status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (status == PGRES_COMMAND_OK) {
            if (++completed == 2)
                described = std::move(result);
        } else if (status != PGRES_PIPELINE_ABORTED && !error) {
            error = result_error_text(result.get(), conn);
        }
    }
    PQexitPipelineMode(conn);
    if (error)
        return std::unexpected(*error);
    if (!described)
        return std::unexpected(result_error_text(nullptr, conn));
    return described;
}

// Parse + Describe of the unnamed statement, with every column type known afterwards.
std::expected<Prepared, std::string> prepare(Connection::Impl& impl, std::string const& sql) {
    PGconn* conn = impl.conn.get();
    for (int attempt = 0; attempt < k_prepare_attempts; ++attempt) {
        auto described_or = parse_and_describe(conn, sql);
        if (!described_or)
            return std::unexpected(described_or.error());
        PgResult const described = std::move(*described_or);

        int const columns = PQnfields(described.get());
        std::vector<Oid> oids;
        for (int i = 0; i < columns; ++i) {
            Oid const oid = PQftype(described.get(), i);
            oids.push_back(oid);
            PgType const* type = impl.types.find(oid);
            if (type && type->kind == TypeKind::Array)
                oids.push_back(type->element);
        }
        bool const last_attempt = attempt + 1 == k_prepare_attempts;
        bool const all_known =
            std::all_of(oids.begin(), oids.end(), [&](Oid oid) { return impl.types.find(oid); });
        if (!all_known && !last_attempt) {
            // The lookup replaces the unnamed statement: prepare again afterwards.
            auto looked_up = impl.types.resolve(conn, oids);
            if (!looked_up)
                return std::unexpected(looked_up.error());
            continue;
        }

        Prepared prepared;
        prepared.parameters = PQnparams(described.get());
        for (int i = 0; i < columns; ++i) {
            prepared.names.emplace_back(PQfname(described.get(), i));
            Oid const oid = PQftype(described.get(), i);
            PgType const* type = impl.types.find(oid);
            prepared.types.push_back(type ? *type : unknown_type(oid));
            std::optional<PgType> element;
            if (type && type->kind == TypeKind::Array) {
                PgType const* e = impl.types.find(type->element);
                element = e ? *e : unknown_type(type->element);
            }
            prepared.elements.push_back(std::move(element));
        }
        return prepared;
    }
    return std::unexpected(std::string("unexpected message from server"));
}

std::expected<Row, std::string> row_to_cells(PGresult const* result, int index,
                                             Prepared const& prepared) {
    int const values = PQnfields(result);
    if (values < 0 || static_cast<std::size_t>(values) != prepared.types.size())
        return std::unexpected(std::string("PostgreSQL returned a row with a missing column"));
    Row row;
    row.reserve(static_cast<std::size_t>(values));
    for (int i = 0; i < values; ++i) {
        std::optional<std::string_view> value;
        if (!PQgetisnull(result, index, i))
            value = std::string_view(PQgetvalue(result, index, i),
                                     static_cast<std::size_t>(PQgetlength(result, index, i)));
        auto const& element = prepared.elements[static_cast<std::size_t>(i)];
        auto cell = decode_value(prepared.types[static_cast<std::size_t>(i)],
                                 element ? &*element : nullptr, value);
        if (!cell)
            return std::unexpected(fmt::format("error deserializing column {}", i));
        row.push_back(std::move(*cell));
    }
    return row;
}

// The count at the end of a command tag ("UPDATE 3", "INSERT 0 1"); 0 when there is none.
std::uint64_t tag_count(std::string_view tag) {
    auto const space = tag.rfind(' ');
    std::string_view const word = space == std::string_view::npos ? tag : tag.substr(space + 1);
    std::uint64_t count = 0;
    auto const [end, ec] = std::from_chars(word.data(), word.data() + word.size(), count);
    if (ec != std::errc{} || end != word.data() + word.size())
        return 0;
    return count;
}

} // namespace

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql) {
    std::string_view const text = trim_space(sql);
    if (text.empty())
        return QueryResult{};
    Stopwatch const clock;
    PGconn* conn = m_impl->conn.get();
    std::string const statement(text);
    // Cancelling the unread rest of a result is only harmless for a plain read outside a
    // transaction block: inside one it would abort the user's transaction, and a statement
    // that writes would be rolled back.
    bool const may_cancel = PQtransactionStatus(conn) == PQTRANS_IDLE && is_plain_read(statement);

    auto prepared = prepare(*m_impl, statement);
    if (!prepared)
        return std::unexpected(
            fmt::format("Only one SQL statement at a time is supported: {}", prepared.error()));
    if (prepared->parameters != 0)
        return std::unexpected(
            fmt::format("expected {} parameters but got {}", prepared->parameters, 0));

    if (!PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, /*resultFormat=*/1))
        return std::unexpected(result_error_text(nullptr, conn));
    PQsetSingleRowMode(conn);

    QueryResult result;
    result.columns = prepared->names;
    result.returns_rows = !prepared->names.empty();
    ResultBudget budget;
    std::optional<std::string> error;
    std::optional<double> elapsed_ms;
    std::string tag;
    bool stopped = false;
    bool cancel_sent = false;
    std::size_t dropped = 0;
    auto stop = [&] {
        stopped = true;
        elapsed_ms = clock.elapsed_ms();
    };

    auto take_row = [&](PGresult const* raw, int index) {
        if (stopped) {
            if (may_cancel && !cancel_sent && ++dropped > k_drain_before_cancel) {
                send_cancel(conn);
                cancel_sent = true;
            }
            return;
        }
        if (!result.returns_rows)
            return;
        if (budget.rows_full()) {
            result.truncated = true;
            stop();
            return;
        }
        auto row = row_to_cells(raw, index, *prepared);
        if (!row) {
            error = row.error();
            stop();
            return;
        }
        if (!budget.try_accept(*row)) {
            result.truncated = true;
            stop();
            return;
        }
        result.rows.push_back(std::move(*row));
    };

    // Read every result until libpq has none left, so the connection is ready for the next
    // statement whatever happened on the way.
    while (PGresult* raw = PQgetResult(conn)) {
        PgResult const piece(raw);
        switch (PQresultStatus(raw)) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            // In single-row mode every row comes alone and the closing result has none; a
            // result holding several rows is read the same way.
            for (int index = 0; index < PQntuples(raw); ++index)
                take_row(raw, index);
            if (PQresultStatus(raw) == PGRES_TUPLES_OK && !stopped)
                tag = PQcmdStatus(raw);
            break;
        case PGRES_COMMAND_OK:
            if (!stopped)
                tag = PQcmdStatus(raw);
            break;
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH: {
            char* buffer = nullptr;
            while (PQgetCopyData(conn, &buffer, 0) > 0)
                PQfreemem(buffer);
            if (!stopped && !error)
                error = "unexpected message from server";
            break;
        }
        case PGRES_COPY_IN:
            PQputCopyEnd(conn, "COPY FROM STDIN is not supported here");
            if (!stopped && !error)
                error = "unexpected message from server";
            break;
        default:
            // After the rows were cut short, the rest of the statement does not matter: its
            // failure (our own cancel included) is not the user's result.
            if (!stopped && !error)
                error = result_error_text(raw, conn);
            break;
        }
    }
    if (error)
        return std::unexpected(*error);
    if (!result.returns_rows)
        result.affected_rows = tag_count(tag);
    result.elapsed_ms = elapsed_ms.value_or(clock.elapsed_ms());
    return result;
}

} // namespace dbc::postgres
