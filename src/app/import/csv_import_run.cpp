/*
 * Drives a CSV import between the session and the worker. start_csv_import checks for a usable
 * connection and that no query or other import runs, records a numbered CsvImportRun and sends the
 * request with a progress record shared with the worker. cancel_csv_import and
 * show_csv_import_progress read and set that shared record from the UI thread. apply_csv_imported
 * accepts only the answer whose number matches the running import, frees the slot, merges any
 * catalog sent back and reports the outcome.
 */
#include "app/import/csv_import_run.hpp"

#include "app/catalog_progress.hpp"
#include "app/connection_loss.hpp"
#include "app/export/export_run.hpp"
#include "app/queries.hpp"

#include <fmt/format.h>

#include <utility>

namespace dbc {

std::expected<void, std::string> start_csv_import(DbSession& session, CsvImportPlan plan,
                                                  std::function<void()> wake) {
    auto const* profile = session.active_profile();
    if (!profile || !may_use_server(session))
        return std::unexpected(std::string("Connect to the database before importing."));
    if (session.csv_imports.running)
        return std::unexpected(std::string(k_import_running));
    if (session.running_query)
        return std::unexpected(std::string(query_already_running_message));
    auto progress = std::make_shared<CsvImportProgress>();
    progress->on_progress = std::move(wake);
    // The pre-increment gives each import a new number from 1, carried in the request so the
    // answer can be matched; the run is built before the plan is moved into the request because it
    // reads the table and create_sql from the plan.
    CsvImportRun run{++session.csv_imports.started, profile->id, progress, plan.table,
                     plan.create_sql.has_value()};
    ImportCsvRequest request{std::move(plan), progress, profile->id, run.import,
                             reconnect_profile(session)};
    session.csv_imports.running = std::move(run);
    session.worker.send(std::move(request));
    show_csv_import_progress(session);
    return {};
}

bool cancel_csv_import(DbSession& session) {
    auto& running = session.csv_imports.running;
    if (!running)
        return false;
    // Only sets the flag: the run stays recorded until the worker answers, so a new import is
    // still refused meanwhile.
    running->progress->cancel.store(true);
    session.status = AppStatus::working("Cancelling the import…");
    return true;
}

void show_csv_import_progress(DbSession& session) {
    auto const& running = session.csv_imports.running;
    // Once cancelling, the "Cancelling the import…" status is not overwritten by progress.
    if (!running || running->progress->cancel.load())
        return;
    std::uint64_t const lines = running->progress->lines.load();
    session.status =
        AppStatus::working(lines == 0 ? fmt::format("Importing into {}…", running->table)
                                      : fmt::format("Importing into {}… {} lines", running->table,
                                                    grouped_count(lines)));
}

void apply_csv_imported(DbSession& session, CsvImported response) {
    auto& running = session.csv_imports.running;
    // An answer for an older import, or one arriving when none runs, is ignored.
    if (!running || running->import != response.import)
        return;
    // The slot is freed before the connection check, so an answer for a connection no longer
    // active still lets a new import start.
    CsvImportRun const run = std::move(*running);
    running.reset();
    auto const* profile = session.active_profile();
    if (!profile || profile->id != response.connection_id)
        return;
    // The link change is applied with an empty result on success, or with the failure's error
    // text.
    Outcome const link_outcome =
        response.outcome ? Outcome(QueryResult{}) : std::unexpected(response.outcome.error().error);
    bool const lost = apply_link_change(session, response.link, link_outcome);
    session.transaction = lost ? TransactionState::None : response.transaction;
    if (response.catalog) {
        session.catalog = merge_names(std::move(*response.catalog), std::move(session.catalog));
        ++session.catalog_version;
        begin_listing(session, response.listing, response.catalog_follows);
    }
    // When the link was lost, no import status is shown.
    if (lost)
        return;
    if (!response.outcome) {
        CsvImportFailure const& failure = response.outcome.error();
        if (failure.cancelled) {
            // A cancelled import reports its message as done rather than as a failure.
            session.status = AppStatus::done(failure.error);
            return;
        }
        session.status = AppStatus::failed(fmt::format("Nothing was imported: {}", failure.error));
        return;
    }
    session.status =
        AppStatus::done(fmt::format("Imported {} rows into {}{}", grouped_count(*response.outcome),
                                    run.table, run.creates ? " (a new table)" : ""));
    // The Data tab shows the table's rows again when it is the one on screen.
    if (session.selected_table && session.selected_table->table == run.table)
        request_rows(session);
}

} // namespace dbc
