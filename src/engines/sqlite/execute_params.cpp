// One statement with bound parameters: the Data tab's generated pages and its quick filters,
// whose values never become SQL text.

#include "engines/sqlite/sqlite_internal.hpp"
#include "engines/text.hpp"

#include <limits>

namespace dbc::sqlite {

namespace {

// Parameter indexes start at 1. SQLITE_TRANSIENT has SQLite copy the text, so the Cell need not
// outlive the statement. Blob cells hold only a byte count, so they cannot be bound.
std::expected<void, std::string> bind(sqlite3* db, sqlite3_stmt* stmt, int index,
                                      Cell const& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<CellNull>(value)) {
        rc = sqlite3_bind_null(stmt, index);
    } else if (auto const* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto const* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt, index, *d);
    } else if (auto const* t = std::get_if<std::string>(&value)) {
        rc = sqlite3_bind_text64(stmt, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        return std::unexpected(std::string("A binary value cannot be used as a parameter"));
    }
    if (rc != SQLITE_OK)
        return std::unexpected(error_message(db));
    return {};
}

} // namespace

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql,
                                                            std::span<Cell const> parameters,
                                                            ResultLimits const& limits) {
    sqlite3* const db = m_impl->db;
    std::string_view const text = trim_space(sql);
    // SQLite takes the length as an int; a longer text is refused with SQLite's own wording.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::unexpected(std::string("string or blob too big"));
    Stopwatch const clock;
    Statement statement;
    char const* rest = nullptr;
    if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), statement.out(),
                           &rest) != SQLITE_OK)
        return std::unexpected(error_message(db));
    // The text must prepare to a statement, and only blank text may follow it; comment-only text
    // is refused too.
    if (!statement || trim_space(std::string_view(rest, text.data() + text.size() - rest)) != "")
        return std::unexpected(std::string("Expected exactly one statement"));
    sqlite3_stmt* const stmt = statement.get();
    // Example: "WHERE a = ? AND b = ?" needs exactly two values; parameters[0] binds to index 1,
    // parameters[1] to index 2.
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(parameters.size()))
        return std::unexpected(std::string("The statement's parameters do not match its values"));
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (auto bound = bind(db, stmt, static_cast<int>(i + 1), parameters[i]); !bound)
            return std::unexpected(bound.error());

    QueryResult result;
    int const column_count = sqlite3_column_count(stmt);
    result.returns_rows = column_count > 0;
    for (int i = 0; i < column_count; ++i) {
        char const* name = sqlite3_column_name(stmt, i);
        result.columns.push_back(utf8_lossy(name ? name : ""));
    }
    // The sink is begun only for statements with columns; step_rows still steps a write to
    // completion.
    if (limits.sink && result.returns_rows)
        limits.sink->begin(result);
    if (auto stepped = step_rows(db, stmt, result, limits); !stepped)
        return std::unexpected(stepped.error());
    // A row-returning statement leaves affected_rows unset.
    if (!result.returns_rows)
        result.affected_rows = static_cast<std::uint64_t>(sqlite3_changes64(db));
    result.elapsed_ms = clock.elapsed_ms();
    return result;
}

} // namespace dbc::sqlite
