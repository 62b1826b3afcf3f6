#pragma once

// Issuing queries to the worker, applying their answers and the browse answers, and cancelling
// the running query. UI thread only.

#include "app/session.hpp"
#include "worker/messages.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dbc {

inline constexpr char const* query_already_running_message = "A query is already running";
inline constexpr char const* held_connection_gone_message =
    "The statement was not run: its connection is no longer the active one";
// How the local history says a run ended by the user's cancellation.
inline constexpr char const* k_history_cancelled = "Cancelled";
inline constexpr char const* generations_exhausted_message =
    "Query identity space exhausted; restart Database Client";

// Sends the SQL for the active profile under the next generation; refuses a second query while
// one runs. Does not look at `connected`: callers that need a live connection check it. With
// WriteGuard::HoldWrites the engine runs it only when it finds it read-only, and otherwise
// answers that it holds it (apply_query_finished then holds it for confirmation).
void run_query(DbSession& session, std::string sql, WriteGuard guard = WriteGuard::RunAnything,
               RunSource source = RunSource::Editor);

// The one way a statement the user runs reaches the worker, whatever started it: the
// confirmation check (engines/sql_text.hpp) in the active connection's dialect runs it at once,
// runs it with the engine holding writes, or holds it as session.pending_confirmation for the
// active connection. Callers check that the active profile is connected.
void submit_sql(DbSession& session, std::string sql, RunSource source);

// The user's "Run": the held statement runs on the connection it was held for, whatever it
// does, when that is still the active and connected one; otherwise it is dropped and the
// status says why. Nothing happens when no statement is held.
void confirm_held(DbSession& session);
// The same with other row limits and no confirmation (the command-line companion); a sink
// receives the rows on the worker thread (see QueryRequest).
void run_query(DbSession& session, std::string sql, ResultLimits limits,
               std::shared_ptr<RowSink> sink);

// An export's statement: every row goes to `sink` on the worker, then `after_rows` runs there
// with whether the statement succeeded (QueryRequest::after_rows). Nothing of the answer is
// logged or shown as the query result: apply_query_finished hands it to the export. The key,
// or nothing when it was refused (the status says why).
std::optional<QueryKey>
run_export_query(DbSession& session, std::string sql, WriteGuard guard,
                 std::shared_ptr<RowSink> sink,
                 std::function<std::expected<void, std::string>(bool)> after_rows);

// "{n} rows{+} · {ms:.1} ms" for a result with columns, else "{n} rows affected · {ms:.1} ms".
std::string result_summary(QueryResult const& result);

// A cancelled query's answer is discarded whatever it holds; otherwise the answer is accepted
// for the active profile, whatever its generation. Every answered run but one the engine held
// for confirmation (nothing ran) goes into the session's local history, when it keeps one.
void apply_query_finished(DbSession& session, QueryFinished response);
// Accepted only while the active profile, the selected relation and the page offset are
// exactly the ones echoed.
void apply_table_rows(DbSession& session, TableRows response);

// Issues the cancellation of the running query when the worker executes it now (its entry is in
// the cancel slot); true when a cancellation was issued. A query still queued behind another
// request, or one that already returned, is not cancelled.
bool cancel(DbSession& session);

} // namespace dbc
