#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/decode.hpp"
#include "engines/postgres/errors.hpp"
#include "engines/side_effects.hpp"
#include "engines/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

// Rows still read and dropped after the result is full before the rest is cancelled instead.
constexpr std::size_t k_drain_before_cancel = 1000;

// The format libpq asks the server to send a whole result in.
enum class ResultFormat : int { Text = 0, Binary = 1 };

struct Prepared {
    int parameters = 0;
    std::vector<std::string> names;
    // Null for a type that is not built in (an extension's, an enum, a composite…).
    std::vector<PgType const*> types;
    std::vector<PgType const*> elements;
    std::vector<ColumnKind> kinds;
    ResultFormat format = ResultFormat::Binary;
};

// Only the server's refusal of a text holding several statements carries this prefix.
constexpr std::string_view k_one_statement = "Only one SQL statement at a time is supported: ";

// The server's 1-based character position of an error in the statement, when it gave one.
std::optional<std::size_t> statement_position(PGresult const* result) {
    char const* field = result ? PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION) : nullptr;
    if (field == nullptr)
        return std::nullopt;
    std::size_t value = 0;
    auto const [end, ec] = std::from_chars(field, field + std::strlen(field), value);
    if (ec != std::errc() || value == 0)
        return std::nullopt;
    return value;
}

// The text of a failed Parse or Describe.
std::string preparation_error_text(PGresult const* result, PGconn const* conn) {
    std::string text = result_error_text(result, conn);
    if (refuses_several_statements(result))
        text.insert(0, k_one_statement);
    return text;
}

// Parse and Describe of the unnamed statement in one round trip (a pipeline of the two).
// Answers the description.
// `position` receives the error's character position when the server gave one.
std::expected<PgResult, std::string> parse_and_describe(PGconn* conn, std::string const& sql,
                                                        std::optional<std::size_t>& position) {
    if (!PQenterPipelineMode(conn)) {
        PgResult parsed(PQprepare(conn, "", sql.c_str(), 0, nullptr));
        if (PQresultStatus(parsed.get()) != PGRES_COMMAND_OK) {
            position = statement_position(parsed.get());
            return std::unexpected(preparation_error_text(parsed.get(), conn));
        }
        PgResult described(PQdescribePrepared(conn, ""));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
            position = statement_position(described.get());
            return std::unexpected(preparation_error_text(described.get(), conn));
        }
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
            position = statement_position(result.get());
            error = preparation_error_text(result.get(), conn);
        }
    }
    PQexitPipelineMode(conn);
    if (error)
        return std::unexpected(*error);
    if (!described)
        return std::unexpected(result_error_text(nullptr, conn));
    return described;
}

// Parse + Describe of the unnamed statement, and the format its rows are fetched in: binary
// when every column has a binary decoder, else text for the whole result. The description is
// needed anyway, so choosing costs no round trip of its own.
std::expected<Prepared, std::string> prepare(Session& impl, std::string const& sql,
                                             std::optional<std::size_t>& position) {
    auto described = parse_and_describe(impl.conn.get(), sql, position);
    if (!described)
        return std::unexpected(described.error());
    Prepared prepared;
    prepared.parameters = PQnparams(described->get());
    int const columns = PQnfields(described->get());
    for (int i = 0; i < columns; ++i) {
        prepared.names.emplace_back(PQfname(described->get(), i));
        Oid const oid = PQftype(described->get(), i);
        prepared.kinds.push_back(column_kind_of(oid));
        PgType const* type = builtin_type(oid);
        PgType const* element =
            type && type->kind == TypeKind::Array ? builtin_type(type->element) : nullptr;
        prepared.types.push_back(type);
        prepared.elements.push_back(element);
        if (!type || !decodes_binary(*type, element))
            prepared.format = ResultFormat::Text;
    }
    return prepared;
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
        auto const column = static_cast<std::size_t>(i);
        auto cell = prepared.format == ResultFormat::Binary
                        ? decode_value(*prepared.types[column], prepared.elements[column], value)
                        : decode_text_value(prepared.types[column], value);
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

// What the server sends back for one executed statement, read to its end. Rows go into the
// result under the limits; once it is full, the stream is drained: the rest is read and
// dropped, so that the statement completes on the server as if every row had been wanted. Only
// a statement that cannot have side effects may instead be cancelled, after a last stretch of
// rows (a few more rows cost less than a cancel request, which needs a connection of its own).
//
// Whatever happens after the result is full, the statement's own failure is the statement's
// outcome: a deferred constraint or a division by zero that comes after the limit still fails
// it. Only the cancellation this reader sent itself is not a failure.
class ResultStream {
public:
    enum class State : std::uint8_t {
        // Taking rows into the result.
        Collecting,
        // Full (or failed): reading and dropping the rest.
        Draining,
        // Full, and the server was asked to cancel the rest.
        Cancelling,
    };

    ResultStream(PGconn* conn, Prepared const& prepared, bool may_cancel, Stopwatch const& clock,
                 ResultLimits const& limits)
        : m_conn(conn), m_prepared(prepared), m_may_cancel(may_cancel), m_clock(clock),
          m_limits(limits), m_budget(limits) {
        m_result.columns = prepared.names;
        m_result.column_kinds = prepared.kinds;
        m_result.returns_rows = !prepared.names.empty();
        if (m_limits.sink && m_result.returns_rows)
            m_limits.sink->begin(m_result);
    }

    // Reads every result until libpq has none left, so the connection is ready for the next
    // statement whatever happened on the way.
    std::expected<QueryResult, std::string> read() {
        while (PGresult* raw = PQgetResult(m_conn)) {
            PgResult const piece(raw);
            take(raw);
        }
        if (m_error)
            return std::unexpected(*m_error);
        if (!m_result.returns_rows)
            m_result.affected_rows = tag_count(m_tag);
        m_result.elapsed_ms = m_elapsed_ms.value_or(m_clock.elapsed_ms());
        return std::move(m_result);
    }

    State state() const { return m_state; }
    // The SQLSTATE of the first failure the server reported; empty when it reported none.
    std::optional<std::size_t> position() const { return m_position; }
    std::string const& failed_state() const { return m_failed_state; }

private:
    void take(PGresult* raw) {
        switch (PQresultStatus(raw)) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            // In single-row mode every row comes alone and the closing result has none; a
            // result holding several rows is read the same way.
            for (int index = 0; index < PQntuples(raw); ++index)
                take_row(raw, index);
            if (PQresultStatus(raw) == PGRES_TUPLES_OK)
                m_tag = PQcmdStatus(raw);
            break;
        case PGRES_COMMAND_OK:
            m_tag = PQcmdStatus(raw);
            break;
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH: {
            char* buffer = nullptr;
            while (PQgetCopyData(m_conn, &buffer, 0) > 0)
                PQfreemem(buffer);
            fail("unexpected message from server");
            break;
        }
        case PGRES_COPY_IN:
            PQputCopyEnd(m_conn, "COPY FROM STDIN is not supported here");
            fail("unexpected message from server");
            break;
        default:
            if (m_state == State::Cancelling && is_cancellation(raw))
                break;
            if (!m_error) {
                char const* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
                m_failed_state = state ? state : "";
                m_position = statement_position(raw);
            }
            fail(result_error_text(raw, m_conn));
            break;
        }
    }

    void take_row(PGresult const* raw, int index) {
        switch (m_state) {
        case State::Collecting:
            break;
        case State::Draining:
            if (m_may_cancel && !m_error && ++m_dropped > k_drain_before_cancel) {
                send_cancel(m_conn);
                m_state = State::Cancelling;
            }
            return;
        case State::Cancelling:
            return;
        }
        if (!m_result.returns_rows)
            return;
        if (m_budget.rows_full()) {
            stop_collecting();
            return;
        }
        auto row = row_to_cells(raw, index, m_prepared);
        if (!row) {
            fail(row.error());
            return;
        }
        if (!m_budget.try_accept(*row)) {
            stop_collecting();
            return;
        }
        if (!deliver_row(m_result, m_limits, std::move(*row)))
            stop_collecting();
    }

    void stop_collecting() {
        m_result.truncated = true;
        m_elapsed_ms = m_clock.elapsed_ms();
        m_state = State::Draining;
    }

    // The first failure is the statement's; the rest is still drained.
    void fail(std::string text) {
        if (!m_error)
            m_error = std::move(text);
        if (m_state == State::Collecting)
            m_state = State::Draining;
    }

    // The server's answer to a cancel request: "canceling statement due to user request".
    static bool is_cancellation(PGresult const* raw) {
        char const* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
        return state && std::string_view(state) == "57014";
    }

    PGconn* m_conn;
    Prepared const& m_prepared;
    bool m_may_cancel;
    Stopwatch const& m_clock;
    State m_state = State::Collecting;
    ResultLimits m_limits;
    QueryResult m_result;
    ResultBudget m_budget;
    std::optional<std::string> m_error;
    std::optional<double> m_elapsed_ms;
    std::string m_tag;
    std::size_t m_dropped = 0;
    std::string m_failed_state;
    std::optional<std::size_t> m_position;
};

// Byte offset into `sql` of a 1-based character position into its trimmed `text` (the server
// counts characters of the statement it was sent).
std::size_t byte_offset_of(std::string_view sql, std::string_view text, std::size_t position) {
    std::size_t offset = static_cast<std::size_t>(text.data() - sql.data());
    std::size_t chars = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (chars == position)
            return offset + i;
        ++chars;
    }
    return offset + text.size();
}

} // namespace

std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                ResultLimits const& limits) {
    std::string failed_state;
    return execute(session, sql, failed_state, limits);
}

std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                std::string& failed_state,
                                                ResultLimits const& limits) {
    failed_state.clear();
    session.error_offset.reset();
    std::string_view const text = trim_space(sql);
    if (text.empty())
        return QueryResult{};
    Stopwatch const clock;
    PGconn* conn = session.conn.get();
    std::string const statement(text);
    // Cancelling the unread rest of a result is only harmless for a statement that cannot have
    // side effects, outside a transaction block (inside one it would abort the user's
    // transaction).
    bool const may_cancel = PQtransactionStatus(conn) == PQTRANS_IDLE &&
                            cannot_have_side_effects(statement, EngineKind::Postgres);

    std::optional<std::size_t> position;
    auto prepared = prepare(session, statement, position);
    if (position)
        session.error_offset = byte_offset_of(sql, text, *position);
    // A connection that broke on the way says so, not that the statement was refused.
    if (!prepared && PQstatus(conn) == CONNECTION_BAD)
        return std::unexpected(prepared.error());
    if (!prepared)
        return std::unexpected(prepared.error());
    if (prepared->parameters != 0)
        return std::unexpected(
            fmt::format("expected {} parameters but got {}", prepared->parameters, 0));

    if (!PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr,
                             static_cast<int>(prepared->format)))
        return std::unexpected(result_error_text(nullptr, conn));
    PQsetSingleRowMode(conn);
    ResultStream stream(conn, *prepared, may_cancel, clock, limits);
    auto outcome = stream.read();
    failed_state = stream.failed_state();
    if (!outcome && stream.position())
        session.error_offset = byte_offset_of(sql, text, *stream.position());
    return outcome;
}

} // namespace dbc::postgres

namespace dbc::postgres {

std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                std::span<Cell const> parameters,
                                                ResultLimits const& limits) {
    std::string_view const text = trim_space(sql);
    Stopwatch const clock;
    PGconn* conn = session.conn.get();
    std::string const statement(text);
    // Every value travels as text with its type left to the server, which infers it from where
    // the parameter stands (a comparison with a column takes the column's type).
    std::vector<std::string> texts(parameters.size());
    std::vector<char const*> values(parameters.size(), nullptr);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        Cell const& cell = parameters[i];
        if (std::holds_alternative<CellNull>(cell))
            continue;
        if (std::holds_alternative<CellBytes>(cell))
            return std::unexpected(std::string("A binary value cannot be used as a parameter"));
        if (auto const* real = std::get_if<double>(&cell))
            texts[i] = format_real(*real);
        else
            texts[i] = cell_display_text(cell);
        values[i] = texts[i].c_str();
    }
    bool const may_cancel = PQtransactionStatus(conn) == PQTRANS_IDLE &&
                            cannot_have_side_effects(statement, EngineKind::Postgres);
    session.error_offset.reset();
    std::optional<std::size_t> position;
    auto prepared = prepare(session, statement, position);
    if (position)
        session.error_offset = byte_offset_of(sql, text, *position);
    if (!prepared)
        return std::unexpected(prepared.error());
    if (static_cast<std::size_t>(prepared->parameters) != parameters.size())
        return std::unexpected(fmt::format("expected {} parameters but got {}",
                                           prepared->parameters, parameters.size()));
    if (!PQsendQueryPrepared(conn, "", static_cast<int>(values.size()), values.data(), nullptr,
                             nullptr, static_cast<int>(prepared->format)))
        return std::unexpected(result_error_text(nullptr, conn));
    PQsetSingleRowMode(conn);
    ResultStream stream(conn, *prepared, may_cancel, clock, limits);
    return stream.read();
}

} // namespace dbc::postgres
