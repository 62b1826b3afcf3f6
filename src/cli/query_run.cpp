#include "cli/query_run.hpp"

#include "app/connections.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/session.hpp"
#include "cli/interrupt_watch.hpp"
#include "engines/connection.hpp"

#include <cstdlib>

namespace dbc::cli {

namespace {

std::expected<QueryOutput, std::string> list_catalog_of(ConnectionProfile const& profile) {
    auto connection = connect(profile);
    if (!connection)
        return std::unexpected(connection.error());
    auto catalog = list_catalog(*connection);
    if (!catalog)
        return std::unexpected(catalog.error());
    return QueryOutput(std::move(*catalog));
}

// Applies the worker's answers until none is outstanding. Control+C cancels the running query;
// with nothing to cancel it ends the program. A server cancels whatever the connection executes
// when the request arrives, so one that lands just before the statement starts is lost: the
// cancellation is repeated while the query still executes.
void wait_for_worker(DbSession& session, InterruptWatch& watch, StatusSink const& on_status) {
    using namespace std::chrono_literals;
    while (session.worker.outstanding() > 0) {
        drain_and_apply(session);
        if (session.worker.outstanding() == 0)
            break;
        if (watch.take_interrupt()) {
            if (!cancel(session))
                std::_Exit(interrupted_exit_status);
            on_status(session.status.text());
        } else if (session.cancel_requested && session.cancel_requested == session.running_query) {
            cancel(session);
        }
        watch.wait_for(250ms);
    }
}

std::expected<QueryOutput, std::string>
run_statement(ConnectionProfile const& profile, std::string sql, StatusSink const& on_status) {
    InterruptWatch watch;
    std::optional<DbSession> session;
    {
        SigintBlocked blocked;
        auto worker = WorkerHandle::start();
        if (!worker)
            return std::unexpected(worker.error());
        session.emplace(std::move(*worker));
    }
    session->worker.set_answer_callback([&watch] { watch.wake(); });
    session->profiles.push_back(profile);
    session->active_index = 0;

    connect_active(*session);
    wait_for_worker(*session, watch, on_status);
    if (!session->connected)
        return std::unexpected(session->status.text());

    dbc::run_query(*session, std::move(sql));
    wait_for_worker(*session, watch, on_status);
    session->worker.set_answer_callback({});

    switch (session->status.kind()) {
    case AppStatus::Kind::Failed:
        return std::unexpected(session->status.text());
    case AppStatus::Kind::Ready:
        // Only a cancelled query ends with Ready: its outcome was discarded.
        on_status(status_line_text(session->status, false));
        return QueryOutput(Cancelled{});
    case AppStatus::Kind::Working:
    case AppStatus::Kind::Done:
        break;
    }
    if (!session->query_result)
        return std::unexpected(session->status.text());
    on_status(session->status.text());
    return QueryOutput(std::move(*session->query_result));
}

} // namespace

std::expected<QueryOutput, std::string> run_query(ConnectionProfile const& profile,
                                                  QueryRequest const& request,
                                                  StatusSink const& on_status) {
    if (!request.sql)
        return list_catalog_of(profile);
    return run_statement(profile, *request.sql, on_status);
}

} // namespace dbc::cli
