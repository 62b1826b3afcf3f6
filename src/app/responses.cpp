/*
 * Applies the worker's answers to the session. Each WorkerResponse alternative goes through the
 * Applier visitor to its own apply_ function. Before that, any answer except a page of more rows
 * tells the paging state that the worker closed its open result. drain_and_apply takes what the
 * worker has queued now, and settle_and_apply waits for the worker to settle first. Both apply the
 * answers in the order the worker gives them and return how many there were.
 */
#include "app/responses.hpp"

#include "app/catalog_progress.hpp"
#include "app/connections.hpp"
#include "app/edit/data_edits.hpp"
#include "app/import/csv_import_run.hpp"
#include "app/queries.hpp"
#include "app/result_pages.hpp"

namespace dbc {

namespace {

// One overload per response alternative, each moving the response into its handler, so the variant
// is left moved-from once visited.
struct Applier {
    DbSession& session;
    void operator()(Connected& r) const { apply_connected(session, std::move(r)); }
    void operator()(ConnectFailed& r) const { apply_connect_failed(session, std::move(r)); }
    void operator()(QueryFinished& r) const { apply_query_finished(session, std::move(r)); }
    void operator()(TableRows& r) const { apply_table_rows(session, std::move(r)); }
    void operator()(CatalogDetails& r) const { apply_catalog_details(session, std::move(r)); }
    void operator()(RowCounts& r) const { apply_row_counts(session, std::move(r)); }
    void operator()(MoreRows& r) const { apply_more_rows(session, std::move(r)); }
    void operator()(EditsApplied& r) const { apply_edits_applied(session, std::move(r)); }
    void operator()(CsvImported& r) const { apply_csv_imported(session, std::move(r)); }
};

// Each element is moved out, not erased, so size() still counts every response that was applied.
std::size_t apply_all(DbSession& session, std::vector<WorkerResponse> responses) {
    for (auto& response : responses)
        apply_response(session, std::move(response));
    return responses.size();
}

} // namespace

void apply_response(DbSession& session, WorkerResponse response) {
    // The worker closed an open result before serving any other request.
    if (answers_request(response) && !std::holds_alternative<MoreRows>(response))
        note_other_answer(session);
    std::visit(Applier{session}, response);
}

std::size_t drain_and_apply(DbSession& session) {
    return apply_all(session, session.worker.drain());
}

std::size_t settle_and_apply(DbSession& session) {
    return apply_all(session, session.worker.settle());
}

} // namespace dbc
