// One statement through the binary protocol with bound parameters: the Data tab's generated
// pages and its quick filters, whose values never become SQL text. Result values are fetched
// as text (the client library converts every type) and read like the text protocol's.

#include "engines/mysql/connection_impl.hpp"
#include "engines/mysql/decode.hpp"
#include "engines/mysql/errors.hpp"
#include "engines/mysql/query.hpp"
#include "engines/text.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dbc::mysql {

namespace {

struct StatementCloser {
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};

// What one bound parameter points at; kept alive until the statement ran.
struct ParameterSlot {
    long long integer = 0;
    double real = 0.0;
    unsigned long length = 0;
    my_bool null = 0;
};

// The count after "Rows matched: " in an UPDATE's info line; nothing for any other line.
std::optional<std::uint64_t> matched_rows(char const* info) {
    if (info == nullptr)
        return std::nullopt;
    constexpr std::string_view prefix = "Rows matched: ";
    std::string_view const line(info);
    if (!line.starts_with(prefix))
        return std::nullopt;
    std::uint64_t count = 0;
    std::size_t i = prefix.size();
    if (i >= line.size() || line[i] < '0' || line[i] > '9')
        return std::nullopt;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        count = count * 10 + static_cast<std::uint64_t>(line[i] - '0');
    return count;
}

} // namespace

std::expected<QueryResult, std::string> execute(Session& session, std::string_view sql,
                                                std::span<Cell const> parameters,
                                                ResultLimits const& limits) {
    MYSQL* const handle = session.handle.get();
    std::string_view const text = trim_space(sql);
    Stopwatch const clock;
    std::unique_ptr<MYSQL_STMT, StatementCloser> statement(mysql_stmt_init(handle));
    if (!statement)
        return std::unexpected(error_text(handle));
    MYSQL_STMT* const s = statement.get();
    if (mysql_stmt_prepare(s, text.data(), text.size()) != 0)
        return std::unexpected(statement_error_text(s));
    if (mysql_stmt_param_count(s) != parameters.size())
        return std::unexpected(fmt::format("expected {} parameters but got {}",
                                           mysql_stmt_param_count(s), parameters.size()));

    std::vector<ParameterSlot> slots(parameters.size());
    std::vector<MYSQL_BIND> inputs(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        MYSQL_BIND& in = inputs[i];
        ParameterSlot& slot = slots[i];
        Cell const& cell = parameters[i];
        if (std::holds_alternative<CellNull>(cell)) {
            slot.null = 1;
            in.buffer_type = MYSQL_TYPE_NULL;
            in.is_null = &slot.null;
        } else if (auto const* integer = std::get_if<std::int64_t>(&cell)) {
            slot.integer = *integer;
            in.buffer_type = MYSQL_TYPE_LONGLONG;
            in.buffer = &slot.integer;
        } else if (auto const* real = std::get_if<double>(&cell)) {
            slot.real = *real;
            in.buffer_type = MYSQL_TYPE_DOUBLE;
            in.buffer = &slot.real;
        } else if (auto const* string = std::get_if<std::string>(&cell)) {
            slot.length = string->size();
            in.buffer_type = MYSQL_TYPE_STRING;
            in.buffer = const_cast<char*>(string->data());
            in.buffer_length = string->size();
            in.length = &slot.length;
        } else {
            return std::unexpected(std::string("A binary value cannot be used as a parameter"));
        }
    }
    if (!inputs.empty() && mysql_stmt_bind_param(s, inputs.data()) != 0)
        return std::unexpected(statement_error_text(s));
    if (mysql_stmt_execute(s) != 0)
        return std::unexpected(statement_error_text(s));

    QueryResult out;
    ResultPtr metadata(mysql_stmt_result_metadata(s));
    if (!metadata) {
        out.affected_rows = mysql_stmt_affected_rows(s);
        // An UPDATE counts the rows it changed, not those it found: a row set to the values
        // it already held counts 0. Its info line says how many it found, which is what a
        // caller checking that its WHERE found its row needs ("Rows matched: 1  Changed: 0").
        if (auto matched = matched_rows(mysql_info(handle)))
            out.affected_rows = *matched;
        out.elapsed_ms = clock.elapsed_ms();
        return out;
    }
    unsigned int const columns = mysql_num_fields(metadata.get());
    MYSQL_FIELD const* fields = mysql_fetch_fields(metadata.get());
    std::vector<FieldShape> shapes;
    out.returns_rows = true;
    for (unsigned int i = 0; i < columns; ++i) {
        shapes.push_back(FieldShape::of(fields[i]));
        out.columns.push_back(utf8_lossy(std::string_view(fields[i].name, fields[i].name_length)));
        out.column_kinds.push_back(shapes.back().kind);
    }

    // Each value is first fetched into a small buffer; a longer one is fetched again whole.
    constexpr std::size_t first_size = 256;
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
    if (columns > 0 && mysql_stmt_bind_result(s, outputs.data()) != 0)
        return std::unexpected(statement_error_text(s));

    if (limits.sink)
        limits.sink->begin(out);
    ResultBudget budget(limits);
    std::string whole;
    for (;;) {
        int const status = mysql_stmt_fetch(s);
        if (status == MYSQL_NO_DATA)
            break;
        if (status == 1)
            return std::unexpected(statement_error_text(s));
        if (budget.rows_full()) {
            out.truncated = true;
            break;
        }
        Row row;
        row.reserve(columns);
        for (unsigned int i = 0; i < columns; ++i) {
            if (nulls[i]) {
                row.emplace_back(CellNull{});
                continue;
            }
            if (lengths[i] <= first_size) {
                row.push_back(value_to_cell(shapes[i], buffers[i].data(), lengths[i]));
                continue;
            }
            whole.assign(lengths[i], '\0');
            MYSQL_BIND again{};
            again.buffer_type = MYSQL_TYPE_STRING;
            again.buffer = whole.data();
            again.buffer_length = whole.size();
            if (mysql_stmt_fetch_column(s, &again, i, 0) != 0)
                return std::unexpected(statement_error_text(s));
            row.push_back(value_to_cell(shapes[i], whole.data(), lengths[i]));
        }
        if (!budget.try_accept(row)) {
            out.truncated = true;
            break;
        }
        if (!deliver_row(out, limits, std::move(row))) {
            out.truncated = true;
            break;
        }
    }
    out.elapsed_ms = clock.elapsed_ms();
    return out;
}

} // namespace dbc::mysql
