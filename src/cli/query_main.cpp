// db-client-query: connects with flags, then runs one statement or lists the catalog and prints
// it as a table, CSV or JSON. A statement runs on the database worker like the application's
// queries; its status (the result summary) goes to stderr, and Control+C cancels it. Exit status:
// 0 on success, 1 when the database reports an error, 2 on bad usage, 3 when CSV rows were cut
// at --max-rows, 130 when cancelled.

#include "cli/interrupt_watch.hpp"
#include "cli/password.hpp"
#include "cli/query_options.hpp"
#include "cli/query_output.hpp"
#include "cli/query_run.hpp"

#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <span>

namespace {

// CSV output that stopped at --max-rows: the file is complete as far as it goes.
constexpr int rows_cut_exit_status = 3;

} // namespace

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

    QueryRequest request{options->sql};
    request.limits.max_rows = options->max_rows;
    std::shared_ptr<StreamWriter> writer;
    if (options->format != OutputFormat::Table) {
        writer = std::make_shared<StreamWriter>(std::cout, options->format);
        request.sink = writer;
    }
    auto output =
        run_query(profile, request, [](std::string_view status) { std::cerr << status << '\n'; });
    if (!output) {
        std::cout.flush();
        std::cerr << output.error() << '\n';
        return 1;
    }
    if (std::holds_alternative<Cancelled>(*output))
        return interrupted_exit_status;
    bool cut_rows = false;
    if (auto const* result = std::get_if<dbc::QueryResult>(&*output)) {
        if (writer) {
            writer->finish(*result);
            cut_rows = result->truncated;
            if (options->format == OutputFormat::Csv) {
                // CSV has no place for a note: the cut goes to stderr and the exit status.
                if (result->truncated)
                    std::cerr << fmt::format("db-client-query: stopped after {} rows; the result "
                                             "has more (--max-rows 0 writes every row)\n",
                                             writer->rows_written());
                if (writer->cut_count() > 0)
                    std::cerr << fmt::format(
                        "db-client-query: {} values cut to {} bytes: {}{}\n", writer->cut_count(),
                        dbc::MaxCellText, fmt::join(writer->cut_cells(), "; "),
                        writer->cut_count() > writer->cut_cells().size() ? "; …" : "");
            }
        } else {
            write_result(std::cout, *result, options->format);
        }
    } else {
        write_catalog(std::cout, std::get<dbc::Catalog>(*output), options->format);
    }
    std::cout.flush();
    if (!std::cout)
        return 1;
    return cut_rows && options->format == OutputFormat::Csv ? rows_cut_exit_status : 0;
}
