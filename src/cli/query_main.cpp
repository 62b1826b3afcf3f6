// db-client-query: connects with flags, then runs one statement or lists the catalog and prints
// it as a table, CSV or JSON. A statement runs on the database worker like the application's
// queries; its status (the result summary) goes to stderr, and Control+C cancels it. Exit status:
// 0 on success, 1 when the database reports an error, 2 on bad usage, 130 when cancelled.

#include "cli/interrupt_watch.hpp"
#include "cli/password.hpp"
#include "cli/query_options.hpp"
#include "cli/query_output.hpp"
#include "cli/query_run.hpp"

#include <fmt/format.h>

#include <iostream>
#include <span>

int main(int argc, char** argv) {
    using namespace dbc::cli;
    auto options = parse_query_options(
        std::span<char const* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    if (!options) {
        std::cerr << "db-client-query: " << options.error() << "\n\n" << query_usage();
        return 2;
    }
    if (options->help) {
        std::cout << query_usage();
        return 0;
    }

    dbc::ConnectionProfile profile = profile_from_options(*options);
    if (options->source == Source::Postgres || options->source == Source::Mysql)
        profile.password =
            read_password(fmt::format("Password for {}@{}: ", profile.user, profile.host));

    auto output = run_query(profile, QueryRequest{options->sql},
                            [](std::string_view status) { std::cerr << status << '\n'; });
    if (!output) {
        std::cerr << output.error() << '\n';
        return 1;
    }
    if (std::holds_alternative<Cancelled>(*output))
        return interrupted_exit_status;
    if (auto const* result = std::get_if<dbc::QueryResult>(&*output))
        write_result(std::cout, *result, options->format);
    else
        write_catalog(std::cout, std::get<dbc::Catalog>(*output), options->format);
    std::cout.flush();
    return std::cout ? 0 : 1;
}
