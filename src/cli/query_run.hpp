#pragma once

// Connecting and running what the command line asked for.

#include "engines/engine.hpp"

#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace dbc::cli {

struct QueryRequest {
    // The statement to run; none means the catalog.
    std::optional<std::string> sql;
};

using QueryOutput = std::variant<QueryResult, Catalog>;

// Connects the profile (password attached), then runs the statement or lists the catalog.
std::expected<QueryOutput, std::string> run_query(ConnectionProfile const& profile,
                                                  QueryRequest const& request);

} // namespace dbc::cli
