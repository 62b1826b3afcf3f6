#pragma once

// Connecting and running what the command line asked for.

#include "engines/engine.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dbc::cli {

struct QueryRequest {
    // The statement to run; none means the catalog.
    std::optional<std::string> sql;
    ResultLimits limits = {};
    // Receives the statement's rows on the database worker instead of the result.
    std::shared_ptr<RowSink> sink = nullptr;
};

// The statement was cancelled with Control+C; its outcome is discarded.
struct Cancelled {};

using QueryOutput = std::variant<QueryResult, Catalog, Cancelled>;

// Receives the status texts the application's status line would show while a statement runs
// through the database worker: the result summary, "Cancelling query…", "Ready".
using StatusSink = std::function<void(std::string_view)>;

// Connects the profile (password attached), then lists the catalog, or runs the statement on
// the database worker as the application does; Control+C meanwhile cancels the statement, and a
// second one ends the program.
std::expected<QueryOutput, std::string> run_query(ConnectionProfile const& profile,
                                                  QueryRequest const& request,
                                                  StatusSink const& on_status);

} // namespace dbc::cli
