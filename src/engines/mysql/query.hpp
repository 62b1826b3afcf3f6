#pragma once

// Small whole-result reads for the catalog: text-protocol queries and prepared statements with
// one text parameter, each row a list of optional texts (absent for NULL).

#include <mysql.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::mysql {

using TextRow = std::vector<std::optional<std::string>>;

struct ResultCloser {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultCloser>;

// Reads and drops every further result of a multi-statement text. Their errors do not concern
// the statement already answered; the connection is ready afterwards.
void drop_further_results(MYSQL* handle);

// Every row of the first result; further results are read and dropped.
std::expected<std::vector<TextRow>, std::string> query_rows(MYSQL* handle, std::string_view sql);

// Prepares sql, binds parameter as its single "?" and reads every row.
std::expected<std::vector<TextRow>, std::string> prepared_rows(MYSQL* handle, std::string_view sql,
                                                               std::string_view parameter);

} // namespace dbc::mysql
