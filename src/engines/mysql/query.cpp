/*
 * Runs SQL on a MySQL connection and returns every row as a list of optional texts, either through
 * the text protocol or through a prepared statement with one string parameter. Results and
 * statements are owned by unique_ptr deleters, so each early error return frees them. query_rows
 * reads only the first result, then drains any further results of a multi-statement text so the
 * connection can take its next command. prepared_rows binds every output column to a 256-byte
 * buffer and fetches a value again only when it is longer than that.
 */
#include "engines/mysql/query.hpp"

#include "engines/mysql/errors.hpp"

#include <memory>

namespace dbc::mysql {

namespace {

// Closes the statement when its owning unique_ptr leaves scope, on every return path of
// prepared_rows.
struct StatementCloser {
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};

} // namespace

void drop_further_results(MYSQL* handle) {
    while (mysql_more_results(handle)) {
        // mysql_next_result gives a value above 0 on error; no further result can be read after
        // that, so the loop ends there.
        if (mysql_next_result(handle) > 0)
            break;
        // Each further result must be read off before the connection takes another command; the
        // ResultPtr frees it at once.
        ResultPtr(mysql_use_result(handle)).reset();
    }
}

std::expected<std::vector<TextRow>, std::string> query_rows(MYSQL* handle, std::string_view sql) {
    if (mysql_real_query(handle, sql.data(), sql.size()) != 0)
        return std::unexpected(error_text(handle));
    // Null both for a statement that returns no result set and for a failed read.
    ResultPtr result(mysql_store_result(handle));
    if (!result) {
        // A nonzero field count means a result set was expected, so a null result is a failure;
        // otherwise the statement returned no rows and the answer is an empty vector.
        if (mysql_field_count(handle) != 0)
            return std::unexpected(error_text(handle));
        drop_further_results(handle);
        return std::vector<TextRow>{};
    }
    unsigned int const columns = mysql_num_fields(result.get());
    std::vector<TextRow> rows;
    rows.reserve(mysql_num_rows(result.get()));
    while (MYSQL_ROW values = mysql_fetch_row(result.get())) {
        unsigned long const* const lengths = mysql_fetch_lengths(result.get());
        TextRow row(columns);
        // NULL columns stay empty optionals; the fetched lengths are used instead of the
        // terminator, so values holding zero bytes are kept whole.
        for (unsigned int i = 0; i < columns; ++i)
            if (values[i])
                row[i].emplace(values[i], lengths[i]);
        rows.push_back(std::move(row));
    }
    result.reset();
    drop_further_results(handle);
    return rows;
}

std::expected<std::vector<TextRow>, std::string> prepared_rows(MYSQL* handle, std::string_view sql,
                                                               std::string_view parameter) {
    std::unique_ptr<MYSQL_STMT, StatementCloser> statement(mysql_stmt_init(handle));
    if (!statement)
        return std::unexpected(error_text(handle));
    MYSQL_STMT* const s = statement.get();
    if (mysql_stmt_prepare(s, sql.data(), sql.size()) != 0)
        return std::unexpected(statement_error_text(s));

    MYSQL_BIND input{};
    // input.length points here, so this must outlive the execute call.
    unsigned long input_length = parameter.size();
    input.buffer_type = MYSQL_TYPE_STRING;
    input.buffer = const_cast<char*>(parameter.data());
    input.buffer_length = parameter.size();
    input.length = &input_length;
    if (mysql_stmt_bind_param(s, &input) != 0 || mysql_stmt_execute(s) != 0)
        return std::unexpected(statement_error_text(s));

    unsigned int const columns = mysql_stmt_field_count(s);
    // Each value is first fetched into a small buffer; a longer one is fetched again whole.
    constexpr std::size_t first_size = 256;
    // The bindings point into these strings and vectors, so none of them may be resized once
    // bound.
    std::vector<std::string> buffers(columns, std::string(first_size, '\0'));
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<my_bool> truncations(columns);
    std::vector<MYSQL_BIND> outputs(columns);
    for (unsigned int i = 0; i < columns; ++i) {
        outputs[i].buffer_type = MYSQL_TYPE_STRING;
        outputs[i].buffer = buffers[i].data();
        outputs[i].buffer_length = first_size;
        outputs[i].length = &lengths[i];
        outputs[i].is_null = &nulls[i];
        outputs[i].error = &truncations[i];
    }
    if (mysql_stmt_bind_result(s, outputs.data()) != 0)
        return std::unexpected(statement_error_text(s));

    std::vector<TextRow> rows;
    for (;;) {
        // A truncation status is neither NO_DATA nor 1, so it falls through; lengths then holds
        // each full length and the long values are fetched again below.
        int const status = mysql_stmt_fetch(s);
        if (status == MYSQL_NO_DATA)
            break;
        if (status == 1)
            return std::unexpected(statement_error_text(s));
        TextRow row(columns);
        for (unsigned int i = 0; i < columns; ++i) {
            if (nulls[i])
                continue;
            // Example: a 300-byte value reports 300, above 256, so column i is fetched again from
            // offset 0 into a 300-byte string.
            if (lengths[i] <= first_size) {
                row[i].emplace(buffers[i].data(), lengths[i]);
                continue;
            }
            std::string whole(lengths[i], '\0');
            MYSQL_BIND again{};
            again.buffer_type = MYSQL_TYPE_STRING;
            again.buffer = whole.data();
            again.buffer_length = whole.size();
            if (mysql_stmt_fetch_column(s, &again, i, 0) != 0)
                return std::unexpected(statement_error_text(s));
            row[i] = std::move(whole);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace dbc::mysql
