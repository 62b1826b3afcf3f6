#include "cli/query_run.hpp"

#include "app/connections.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/session.hpp"
#include "cli/interrupt_watch.hpp"
#include "engines/connection.hpp"

#include <algorithm>
#include <chrono>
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

// When a cancellation is sent again while the cancelled statement keeps running: first after a
// quarter of a second, then at doubling intervals up to a few seconds.
class CancelRepeat {
public:
    using Clock = std::chrono::steady_clock;

    void start(Clock::time_point now) {
        m_interval = k_first;
        m_due = now + m_interval;
    }
    bool due(Clock::time_point now) const { return now >= m_due; }
    void repeated(Clock::time_point now) {
        m_interval = std::min(m_interval * 2, k_longest);
        m_due = now + m_interval;
    }
    std::chrono::milliseconds wait(Clock::time_point now) const {
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(m_due - now);
        return std::clamp(left, std::chrono::milliseconds(1), k_longest);
    }

private:
    static constexpr std::chrono::milliseconds k_first{250};
    static constexpr std::chrono::milliseconds k_longest{4000};
    std::chrono::milliseconds m_interval = k_first;
    Clock::time_point m_due = Clock::time_point::max();
};

// Applies the worker's answers until none is outstanding. Control+C cancels the running query;
// with nothing to cancel it ends the program. A server cancels whatever the connection executes
// when the request arrives, so one that lands just before the statement starts is lost: the
// cancellation is repeated, backing off, while the query still executes. A repeat sends nothing
// while the previous cancellation still waits for the server (issue() keeps one in flight).
void wait_for_worker(DbSession& session, InterruptWatch& watch, StatusSink const& on_status) {
    CancelRepeat repeat;
    while (session.worker.outstanding() > 0) {
        drain_and_apply(session);
        if (session.worker.outstanding() == 0)
            break;
        auto const now = CancelRepeat::Clock::now();
        bool const cancelling =
            session.cancel_requested && session.cancel_requested == session.running_query;
        if (watch.take_interrupt()) {
            if (!cancel(session))
                std::_Exit(interrupted_exit_status);
            on_status(session.status.text());
            repeat.start(now);
        } else if (cancelling && repeat.due(now)) {
            cancel(session);
            repeat.repeated(now);
        }
        watch.wait_for(cancelling ? repeat.wait(now) : std::chrono::milliseconds(250));
    }
}

std::expected<QueryOutput, std::string> run_statement(ConnectionProfile const& profile,
                                                      QueryRequest const& request,
                                                      StatusSink const& on_status) {
    InterruptWatch watch;
    std::optional<DbSession> session;
    {
        SigintBlocked blocked;
        // The statement needs no catalog: connecting does not list it, nor does a statement
        // without result columns.
        auto worker = WorkerHandle::start(CatalogListing::Never);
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

    dbc::run_query(*session, *request.sql, request.limits, request.sink);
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
    return run_statement(profile, request, on_status);
}

} // namespace dbc::cli
