#include "app/queries.hpp"

#include "app/connection_loss.hpp"
#include "app/transaction.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace dbc {

namespace {

void send_query(DbSession& session, std::string sql, WriteGuard guard, RunSource source,
                ResultLimits limits, std::shared_ptr<RowSink> sink) {
    auto const* profile = session.active_profile();
    if (!profile) {
        session.status = AppStatus::failed(no_live_connection_message);
        return;
    }
    AppStatus before = session.status;
    session.status = AppStatus::working("Running…");
    if (session.running_query) {
        session.status = AppStatus::failed(query_already_running_message);
        return;
    }
    // Generations are never reused, so they must never wrap.
    if (session.query_generation == std::numeric_limits<std::uint64_t>::max()) {
        session.status = AppStatus::failed(generations_exhausted_message);
        return;
    }
    std::uint64_t const generation = session.query_generation + 1;
    session.running_query = QueryKey{profile->id, generation};
    session.query_generation = generation;
    session.pending_sql = sql;
    session.pending_source = source;
    session.status_before_run = std::move(before);
    session.worker.send(QueryRequest{std::move(sql), profile->id, generation,
                                     reconnect_profile(session), guard, limits, std::move(sink)});
}

} // namespace

void run_query(DbSession& session, std::string sql, WriteGuard guard, RunSource source) {
    send_query(session, std::move(sql), guard, source, ResultLimits{}, nullptr);
}

void run_query(DbSession& session, std::string sql, ResultLimits limits,
               std::shared_ptr<RowSink> sink) {
    send_query(session, std::move(sql), WriteGuard::RunAnything, RunSource::Editor, limits,
               std::move(sink));
}

void submit_sql(DbSession& session, std::string sql, RunSource source) {
    auto const* profile = session.active_profile();
    if (!profile) {
        session.status = AppStatus::failed(no_live_connection_message);
        return;
    }
    switch (confirmation_check(sql, dialect_of(*profile))) {
    case ConfirmationCheck::RunAtOnce:
        run_query(session, std::move(sql), WriteGuard::RunAnything, source);
        return;
    case ConfirmationCheck::AskTheEngine:
        run_query(session, std::move(sql), WriteGuard::HoldWrites, source);
        return;
    case ConfirmationCheck::Hold:
        // A newer statement replaces one that waits.
        session.pending_confirmation = HeldStatement{std::move(sql), profile->id, source};
        return;
    }
}

void confirm_held(DbSession& session) {
    auto held = std::exchange(session.pending_confirmation, std::nullopt);
    if (!held)
        return;
    auto const* profile = session.active_profile();
    if (!profile || profile->id != held->connection_id || !session.connected) {
        session.status = AppStatus::failed(held_connection_gone_message);
        return;
    }
    run_query(session, std::move(held->sql), WriteGuard::RunAnything, held->source);
}

std::string result_summary(QueryResult const& result) {
    if (result.returns_rows)
        return fmt::format("{} rows{} · {:.1f} ms", result.rows.size() + result.streamed_rows,
                           result.truncated ? "+" : "", result.elapsed_ms);
    return fmt::format("{} rows affected · {:.1f} ms", result.affected_rows.value_or(0),
                       result.elapsed_ms);
}

void apply_query_finished(DbSession& session, QueryFinished response) {
    QueryKey const key{response.connection_id, response.generation};
    auto const* profile = session.active_profile();
    bool const for_active = profile && profile->id == response.connection_id;
    // A lost connection is reported even for a query whose cancellation was issued.
    bool const lost = for_active && apply_link_change(session, response.link, response.outcome);

    if (session.cancel_requested == key) {
        // Whatever the outcome (the interruption's error, or a result that was complete before
        // the cancellation took effect), the previous result stays and nothing is logged.
        session.cancel_requested.reset();
        if (session.running_query == key) {
            session.running_query.reset();
            if (for_active && !lost) {
                session.status = AppStatus::ready();
                ++session.cancellations_done;
            }
        }
        return;
    }

    if (session.running_query == key)
        session.running_query.reset();
    if (!for_active || lost)
        return;
    if (response.held_as_write) {
        // Nothing ran: the statement waits for the user, bound to this connection.
        session.pending_confirmation = HeldStatement{
            std::exchange(session.pending_sql, {}), response.connection_id, session.pending_source};
        session.status = session.status_before_run;
        return;
    }
    if (!response.outcome) {
        std::uint64_t const number = session.last_failure ? session.last_failure->number + 1 : 1;
        session.last_failure = QueryFailure{session.pending_sql, response.error_offset,
                                            session.pending_source, number};
        session.status = AppStatus::failed(std::move(response.outcome.error()));
        return;
    }
    if (auto const open = transaction_open_after(session.pending_sql))
        session.transaction_open = *open;
    std::string summary = result_summary(*response.outcome);
    session.status = AppStatus::done(summary);
    session.query_result = std::move(*response.outcome);
    session.result_generation += 1;
    session.run_log.record(RunRecord{std::exchange(session.pending_sql, {}), std::move(summary),
                                     response.connection_id, session.result_generation});
    if (response.catalog) {
        session.catalog = std::move(*response.catalog);
        ++session.catalog_version;
    }
}

void apply_table_rows(DbSession& session, TableRows response) {
    auto const* profile = session.active_profile();
    if (!profile || profile->id != response.connection_id)
        return;
    // About the connection, so applied even when the rows are no longer wanted.
    bool const lost = apply_link_change(session, response.link, response.outcome);
    if (session.selected_table != TableRef{response.schema, response.table})
        return;
    if (session.page_offset != response.offset || lost)
        return;
    if (!response.outcome) {
        // The rows on screen belong to another relation or page: they must not stay under
        // this one's name.
        session.table_rows.reset();
        session.table_error = response.outcome.error();
        session.status = AppStatus::failed(std::move(response.outcome.error()));
        return;
    }
    session.table_error.reset();
    session.table_rows = std::move(*response.outcome);
    session.rows_generation += 1;
}

bool cancel(DbSession& session) {
    if (!session.running_query)
        return false;
    // The slot's mutex is held only inside copy_handle_for; the cancellation is issued after
    // it is released. (A std::mutex cannot be left poisoned by a failed holder.)
    auto handle = session.worker.cancel_slot().copy_handle_for(*session.running_query);
    if (!handle)
        return false;
    issue(*handle);
    session.cancel_requested = session.running_query;
    session.status = AppStatus::working("Cancelling query…");
    return true;
}

} // namespace dbc
