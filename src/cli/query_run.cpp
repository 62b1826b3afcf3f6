#include "cli/query_run.hpp"

#include "engines/connection.hpp"

namespace dbc::cli {

std::expected<QueryOutput, std::string> run_query(ConnectionProfile const& profile,
                                                  QueryRequest const& request) {
    auto connection = connect(profile);
    if (!connection)
        return std::unexpected(connection.error());
    if (!request.sql) {
        auto catalog = list_catalog(*connection);
        if (!catalog)
            return std::unexpected(catalog.error());
        return QueryOutput(std::move(*catalog));
    }
    auto result = execute(*connection, *request.sql);
    if (!result)
        return std::unexpected(result.error());
    return QueryOutput(std::move(*result));
}

} // namespace dbc::cli
