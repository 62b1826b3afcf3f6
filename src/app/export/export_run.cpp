/*
 * Decides how a chosen export is written and follows it to its end. start_export_run writes the
 * held rows at once when the result is complete, when its statement cannot run again, or when the
 * confirmation check holds it. Otherwise it creates the new file, streams the statement's rows
 * into an ExportSink on the worker and records the run in session.export_run. show_export_progress
 * refreshes the status while that run lasts, and take_export_answer matches the statement's answer
 * to the run and sets the final status.
 */
#include "app/export/export_run.hpp"

#include "app/export/export_sink.hpp"
#include "app/new_file.hpp"
#include "app/queries.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <utility>

namespace dbc {

namespace {

std::string failure_text(ExportFormat format, std::string_view error) {
    return fmt::format("{} export failed: {}", export_format_label(format), error);
}

// Why the rows held are written instead of the whole result.
enum class HeldReason { Complete, Writes, NotConnected };

// Encodes the held rows in one piece and writes them as a new file. The reason only picks the
// wording of the success status; a failed write sets the failure text instead.
void write_held(DbSession& session, std::filesystem::path const& path, ExportFormat format,
                InsertTarget const& target, QueryResult const& held, HeldReason reason) {
    auto written = write_new_file(path, encode_result(held, format, target));
    if (!written) {
        session.status = AppStatus::failed(failure_text(format, written.error()));
        return;
    }
    std::size_t const rows = held.rows.size();
    switch (reason) {
    case HeldReason::Complete:
        session.status =
            AppStatus::done(fmt::format("Exported {} rows to {}", rows, path.string()));
        return;
    case HeldReason::Writes:
        session.status = AppStatus::done(
            fmt::format("Exported the {} rows held to {}: the statement changes data, so it was "
                        "not run again",
                        rows, path.string()));
        return;
    case HeldReason::NotConnected:
        session.status = AppStatus::done(
            fmt::format("Exported the {} rows held to {}: the statement's connection is not "
                        "open, so it was not run again",
                        rows, path.string()));
        return;
    }
}

} // namespace

// A comma goes before each digit whose count of following digits is a multiple of three. For
// 120000 there are six digits, so the comma goes before index 3, where three digits remain, giving
// "120,000"; 999 gets none.
std::string grouped_count(std::uint64_t count) {
    std::string digits = fmt::format("{}", count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Looks up the run log entry for the active connection and the result generation on screen;
// without an active profile or such an entry, nothing can be run again.
std::optional<ExportSource> export_source(DbSession const& session) {
    auto const* profile = session.active_profile();
    if (!profile)
        return std::nullopt;
    auto const* record = session.run_log.find(profile->id, session.result_generation);
    if (!record)
        return std::nullopt;
    return ExportSource{record->sql, record->connection_id};
}

void start_export_run(DbSession& session, ExportPlan plan, std::function<void()> wake) {
    ExportFormat const format = export_format_for(plan.path);
    auto const* profile = session.active_profile();
    // The INSERT table is the file name without its extension, so users.sql gives users; the
    // dialect is SQLite when no connection is active.
    InsertTarget target{plan.path.stem().string(),
                        profile ? dialect_of(*profile) : EngineKind::Sqlite};
    if (!plan.held.truncated) {
        write_held(session, plan.path, format, target, plan.held, HeldReason::Complete);
        return;
    }
    // Running again needs a known statement whose connection is the active one and is connected;
    // anything less writes the held rows.
    bool const runnable =
        plan.source && profile && profile->id == plan.source->connection_id && session.connected;
    if (!runnable) {
        write_held(session, plan.path, format, target, plan.held, HeldReason::NotConnected);
        return;
    }
    WriteGuard guard = WriteGuard::RunAnything;
    // RunAtOnce runs the statement unguarded, AskTheEngine runs it with writes held so the answer
    // may come back as held_as_write, and Hold never runs it.
    switch (confirmation_check(plan.source->sql, dialect_of(*profile))) {
    case ConfirmationCheck::RunAtOnce:
        break;
    case ConfirmationCheck::AskTheEngine:
        guard = WriteGuard::HoldWrites;
        break;
    case ConfirmationCheck::Hold:
        write_held(session, plan.path, format, target, plan.held, HeldReason::Writes);
        return;
    }
    if (session.running_query) {
        session.status = AppStatus::failed(failure_text(format, query_already_running_message));
        return;
    }
    // An existing name is refused before the statement runs.
    auto file = NewFile::create(plan.path);
    if (!file) {
        session.status = AppStatus::failed(failure_text(format, file.error()));
        return;
    }
    // The worker writes rows into the sink and finishes the file, while the recorded run reads the
    // sink's counters and error on the UI thread.
    auto sink = std::make_shared<ExportSink>(std::move(*file), format, target, std::move(wake));
    auto key = run_export_query(session, plan.source->sql, guard, sink,
                                [sink](bool succeeded) { return sink->finish(succeeded); });
    if (!key)
        return; // The status says why; the sink's file goes with it.
    session.export_run =
        std::make_shared<ExportRun>(ExportRun{*key, std::move(sink), std::move(plan.path), format,
                                              std::move(target), std::move(plan.held)});
    show_export_progress(session);
}

// Only an answer whose connection and generation equal the run's key belongs to the export; any
// other returns false and takes the normal path.
bool take_export_answer(DbSession& session, QueryFinished& response, bool lost) {
    QueryKey const key{response.connection_id, response.generation};
    if (!session.export_run || session.export_run->key != key)
        return false;
    // The run is cleared first so no later answer can match it. The running and cancel markers are
    // released only when they name this same key.
    auto run = std::exchange(session.export_run, nullptr);
    if (session.running_query == key)
        session.running_query.reset();
    bool const cancelled = session.cancel_requested == key;
    if (cancelled)
        session.cancel_requested.reset();
    // The file, if any, was removed on the worker.
    if (lost)
        return true;
    // The order matters: a statement held as a write falls back to the held rows, then a write
    // error outranks the statement's outcome, then failure or cancellation, then success.
    if (response.held_as_write) {
        write_held(session, run->path, run->format, run->target, run->held, HeldReason::Writes);
        return true;
    }
    if (auto const& error = run->sink->write_error()) {
        session.status = AppStatus::failed(failure_text(run->format, *error));
        return true;
    }
    if (!response.outcome) {
        if (cancelled) {
            session.status = AppStatus::ready();
            ++session.cancellations_done;
        } else {
            session.status = AppStatus::failed(failure_text(run->format, response.outcome.error()));
        }
        return true;
    }
    // Complete before a cancellation took effect: the file is whole and named.
    session.status = AppStatus::done(
        fmt::format("Exported {} rows to {}", run->sink->rows_written(), run->path.string()));
    return true;
}

// Runs while the export lasts. A failed sink cancels once, because after that cancel_requested
// names the run, and the status is left as cancelling.
void show_export_progress(DbSession& session) {
    auto const& run = session.export_run;
    if (!run)
        return;
    if (run->sink->failed() && session.cancel_requested != run->key) {
        // The rest of the rows cannot be written: stop the statement. Its answer then reports
        // the write's error.
        cancel(session);
    }
    if (session.cancel_requested == run->key)
        return; // "Cancelling query…" stays.
    session.status = AppStatus::working(
        fmt::format("Exporting… {} rows", grouped_count(run->sink->rows_written())));
}

} // namespace dbc
