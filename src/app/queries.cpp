#include "app/queries.hpp"

#include "app/connection_loss.hpp"
#include "app/edit/data_edits.hpp"
#include "app/export/export_run.hpp"
#include "app/import/csv_import_run.hpp"
#include "app/result_pages.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <optional>
#include <utility>

namespace dbc {

namespace {

// Whether a cut result's statement stays open for its next pages.
enum class KeepOpen : std::uint8_t { No, Yes };

// True when the request was sent.
bool send_query(DbSession& session, std::string sql, WriteGuard guard, RunSource source,
                ResultLimits limits, std::shared_ptr<RowSink> sink,
                decltype(QueryRequest::after_rows) after_rows = nullptr,
                KeepOpen keep_open = KeepOpen::No) {
    auto const* profile = session.active_profile();
    if (!profile) {
        session.status = AppStatus::failed(no_live_connection_message);
        return false;
    }
    AppStatus before = session.status;
    session.status = AppStatus::working("Running…");
    if (session.running_query) {
        session.status = AppStatus::failed(query_already_running_message);
        return false;
    }
    // Generations are never reused, so they must never wrap.
    if (session.query_generation == std::numeric_limits<std::uint64_t>::max()) {
        session.status = AppStatus::failed(generations_exhausted_message);
        return false;
    }
    std::uint64_t const generation = session.query_generation + 1;
    session.running_query = QueryKey{profile->id, generation};
    session.query_generation = generation;
    session.pending_sql = sql;
    session.pending_source = source;
    session.pending_started_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
    session.pending_started = std::chrono::steady_clock::now();
    session.status_before_run = std::move(before);
    session.worker.send(QueryRequest{std::move(sql), profile->id, generation,
                                     reconnect_profile(session), guard, limits, std::move(sink),
                                     std::move(after_rows), keep_open == KeepOpen::Yes});
    return true;
}

// The answered run into the local history: its SQL, connection, time, duration and how it ended.
// Only the SQL text is kept; a password never is (it travels in the profile, not the statement).
void keep_run(DbSession const& session, QueryFinished const& response,
              std::optional<std::string> error) {
    if (!session.local_history)
        return;
    HistoryEntry entry;
    entry.sql = session.pending_sql;
    entry.connection_id = response.connection_id.to_string();
    for (auto const& profile : session.profiles) {
        if (profile.id == response.connection_id)
            entry.connection_name = profile.name;
    }
    entry.started_ms = session.pending_started_ms;
    if (!error && response.outcome) {
        entry.duration_ms = response.outcome->elapsed_ms;
        entry.summary = result_summary(*response.outcome);
    } else {
        entry.duration_ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - session.pending_started)
                                .count();
        entry.error = std::move(error);
    }
    session.local_history->record(std::move(entry));
}

} // namespace

void run_query(DbSession& session, std::string sql, WriteGuard guard, RunSource source) {
    send_query(session, std::move(sql), guard, source, ResultLimits{}, nullptr, nullptr,
               KeepOpen::Yes);
}

void run_query(DbSession& session, std::string sql, ResultLimits limits,
               std::shared_ptr<RowSink> sink) {
    send_query(session, std::move(sql), WriteGuard::RunAnything, RunSource::Editor, limits,
               std::move(sink));
}

std::optional<QueryKey>
run_export_query(DbSession& session, std::string sql, WriteGuard guard,
                 std::shared_ptr<RowSink> sink,
                 std::function<std::expected<void, std::string>(bool)> after_rows) {
    ResultLimits limits;
    limits.max_rows = 0;
    if (!send_query(session, std::move(sql), guard, RunSource::Editor, limits, std::move(sink),
                    std::move(after_rows)))
        return std::nullopt;
    return session.running_query;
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
    if (held->source == RunSource::DataEdits) {
        send_staged_edits(session);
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
    // Whatever became of the statement (an error, a cancellation), the engine's report holds.
    if (for_active)
        session.transaction = lost ? TransactionState::None : response.transaction;
    if (take_export_answer(session, response, lost))
        return;

    if (session.cancel_requested == key) {
        // Whatever the outcome (the interruption's error, or a result that was complete before
        // the cancellation took effect), the previous result stays and nothing is logged.
        session.cancel_requested.reset();
        keep_run(session, response, std::string(k_history_cancelled));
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
    if (!response.held_as_write)
        keep_run(session, response,
                 response.outcome ? std::nullopt : std::optional(response.outcome.error()));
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
    std::string summary = result_summary(*response.outcome);
    session.status = AppStatus::done(summary);
    session.query_result = std::move(*response.outcome);
    session.result_generation = ++session.results_accepted;
    start_result_paging(session, response);
    session.run_log.record(RunRecord{std::exchange(session.pending_sql, {}), std::move(summary),
                                     response.connection_id, session.result_generation});
    if (response.catalog) {
        session.catalog = merge_names(std::move(*response.catalog), std::move(session.catalog));
        ++session.catalog_version;
        begin_listing(session, response.listing, response.catalog_follows);
    }
}

void apply_table_rows(DbSession& session, TableRows response) {
    auto const* profile = session.active_profile();
    if (!profile || profile->id != response.connection_id)
        return;
    // About the connection, so applied even when the rows are no longer wanted.
    bool const lost = apply_link_change(session, response.link, response.outcome);
    session.transaction = lost ? TransactionState::None : response.transaction;
    if (session.selected_table != TableRef{response.schema, response.table})
        return;
    if (session.page_offset != response.offset || lost ||
        session.data_view.request != response.view_request)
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
    DataView& view = session.data_view;
    view.first_anchor = std::move(response.first_anchor);
    view.last_anchor = std::move(response.last_anchor);
    if (response.total)
        view.counted_total = response.total;
    std::uint64_t const shown = response.outcome->rows.size();
    // The last page is found from the end: where it starts is known once the rows are counted.
    if (view.from == PageFrom::End)
        if (auto const total = data_total(session))
            session.page_offset = *total > shown ? *total - shown : 0;
    view.row_ids = std::move(response.row_ids);
    session.table_rows = std::move(*response.outcome);
    session.rows_generation += 1;
}

bool cancel(DbSession& session) {
    if (cancel_csv_import(session))
        return true;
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
