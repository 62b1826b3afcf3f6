#include "engines/mysql/connection_impl.hpp"
#include "engines/mysql/decode.hpp"
#include "engines/mysql/errors.hpp"
#include "engines/mysql/query.hpp"
#include "engines/text.hpp"

#include <vector>

namespace dbc::mysql {

namespace {

// Reads and drops whatever the server still sends: the rest of an unbuffered result (freeing
// it reads it to its end) and every further result of a multi-statement text. Their errors do
// not concern the statement already answered; the connection is ready afterwards.
void drain(MYSQL* handle, ResultPtr result) {
    result.reset();
    drop_further_results(handle);
}

} // namespace

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql) {
    std::string_view const text = trim_space(sql);
    if (text.empty())
        return QueryResult{};
    MYSQL* const handle = m_impl->handle.get();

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
        drain(handle, nullptr);
        return out;
    }

    unsigned int const column_count = mysql_num_fields(result.get());
    MYSQL_FIELD const* const fields = mysql_fetch_fields(result.get());
    std::vector<unsigned int> types(column_count);
    out.columns.reserve(column_count);
    for (unsigned int i = 0; i < column_count; ++i) {
        out.columns.emplace_back(fields[i].name, fields[i].name_length);
        types[i] = fields[i].type;
    }
    out.returns_rows = true;

    ResultBudget budget;
    while (MYSQL_ROW values = mysql_fetch_row(result.get())) {
        if (budget.rows_full()) {
            out.truncated = true;
            break;
        }
        unsigned long const* const lengths = mysql_fetch_lengths(result.get());
        Row row;
        row.reserve(column_count);
        for (unsigned int i = 0; i < column_count; ++i)
            row.push_back(value_to_cell(types[i], values[i], lengths[i]));
        if (!budget.try_accept(row)) {
            out.truncated = true;
            break;
        }
        out.rows.push_back(std::move(row));
    }
    // A null row ends the result or reports a read error; the whole statement then fails.
    if (!out.truncated && mysql_errno(handle) != 0)
        return std::unexpected(error_text(handle));

    out.elapsed_ms = clock.elapsed_ms();
    drain(handle, std::move(result));
    return out;
}

} // namespace dbc::mysql
