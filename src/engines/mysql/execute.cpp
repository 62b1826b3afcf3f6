#include "engines/mysql/connection_impl.hpp"
#include "engines/mysql/decode.hpp"
#include "engines/mysql/errors.hpp"
#include "engines/mysql/query.hpp"
#include "engines/side_effects.hpp"
#include "engines/text.hpp"

#include <mysqld_error.h>

#include <vector>

namespace dbc::mysql {

namespace {

// Rows still read and dropped after the result is full before the rest is stopped on the
// server instead: reading them costs less than the KILL QUERY, which needs a login of its own.
constexpr std::size_t k_drain_before_kill = 10'000;

// The error a statement fails with once KILL QUERY reached it.
bool is_interruption(unsigned int error) {
    return error == ER_QUERY_INTERRUPTED || error == ER_FILSORT_ABORT;
}

} // namespace

std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                ResultLimits const& limits) {
    std::string_view const text = trim_space(sql);
    if (text.empty())
        return QueryResult{};
    MYSQL* const handle = session.handle.get();

    Stopwatch clock;
    if (mysql_real_query(handle, text.data(), text.size()) != 0)
        return std::unexpected(error_text(handle));

    QueryResult out;
    ResultPtr result(mysql_use_result(handle));
    if (!result) {
        if (mysql_field_count(handle) != 0)
            return std::unexpected(error_text(handle));
        my_ulonglong const affected = mysql_affected_rows(handle);
        out.affected_rows = affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
        out.elapsed_ms = clock.elapsed_ms();
        // Later statements of a multi-statement text do not concern this one.
        drop_further_results(handle);
        return out;
    }

    unsigned int const column_count = mysql_num_fields(result.get());
    MYSQL_FIELD const* const fields = mysql_fetch_fields(result.get());
    std::vector<FieldShape> shapes(column_count);
    out.columns.reserve(column_count);
    for (unsigned int i = 0; i < column_count; ++i) {
        out.columns.emplace_back(fields[i].name, fields[i].name_length);
        shapes[i] = FieldShape::of(fields[i]);
        out.column_kinds.push_back(shapes[i].kind);
    }
    out.returns_rows = true;

    if (limits.sink)
        limits.sink->begin(out);
    ResultBudget budget(limits);
    while (MYSQL_ROW values = mysql_fetch_row(result.get())) {
        if (budget.rows_full()) {
            out.truncated = true;
            break;
        }
        unsigned long const* const lengths = mysql_fetch_lengths(result.get());
        Row row;
        row.reserve(column_count);
        for (unsigned int i = 0; i < column_count; ++i)
            row.push_back(value_to_cell(shapes[i], values[i], lengths[i]));
        if (!budget.try_accept(row)) {
            out.truncated = true;
            break;
        }
        if (!deliver_row(out, limits, std::move(row))) {
            out.truncated = true;
            break;
        }
    }

    bool killed = false;
    if (out.truncated) {
        out.elapsed_ms = clock.elapsed_ms();
        // The rest of the result is read and dropped, so that the statement completes on the
        // server as if every row had been wanted, and its failure after the kept rows is still
        // its failure. Only a statement that cannot have side effects is stopped on the server
        // after a last stretch; what it already sent is then read to the end of the stream.
        bool const may_stop = cannot_have_side_effects(text, EngineKind::Mysql);
        std::size_t dropped = 0;
        while (mysql_fetch_row(result.get())) {
            if (may_stop && !killed && ++dropped > k_drain_before_kill) {
                kill_query(*kill_state(session));
                killed = true;
            }
        }
    }
    // A null row ends the result or reports a read error, which fails the whole statement:
    // unless it is the interruption this call asked for.
    unsigned int const error = mysql_errno(handle);
    if (error != 0 && !(killed && is_interruption(error)))
        return std::unexpected(error_text(handle));

    if (!out.truncated)
        out.elapsed_ms = clock.elapsed_ms();
    result.reset();
    // Later statements of a multi-statement text do not concern this one.
    drop_further_results(handle);
    return out;
}

} // namespace dbc::mysql
