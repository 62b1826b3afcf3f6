#pragma once

// Exporting a query result to a file once its destination is chosen. A result that holds every
// row is written from those rows. A cut one ("1000 rows+") is written whole: its statement runs
// again on the worker with every row streaming to the file (ExportSink), with progress in the
// status ("Exporting… 120,000 rows") and Cancel through the running query. A statement that
// changes data is never run again for an export: then the rows held are written and the status
// says so. UI thread only.

#include "app/export/export_format.hpp"
#include "app/session.hpp"
#include "worker/messages.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dbc {

class ExportSink;

// The statement a result came from and the connection it ran on.
struct ExportSource {
    std::string sql;
    Uuid connection_id;
};

// What an export knows when its destination comes.
struct ExportPlan {
    std::filesystem::path path;
    // The rows the result holds, in stored order.
    QueryResult held;
    // Nothing when the statement is no longer known.
    std::optional<ExportSource> source;
};

// An export whose statement runs on the worker.
struct ExportRun {
    QueryKey key;
    std::shared_ptr<ExportSink> sink;
    std::filesystem::path path;
    ExportFormat format = ExportFormat::Csv;
    InsertTarget target;
    // Written instead when the engine finds that the statement would write.
    QueryResult held;
};

// The statement and connection of the result on screen, from the run log.
std::optional<ExportSource> export_source(DbSession const& session);

// Writes the held rows, or starts the statement's run; the status tells what happened.
// `wake` is called on the worker as rows are written (a frame waker).
void start_export_run(DbSession& session, ExportPlan plan, std::function<void()> wake);

// Takes the answer of the export's statement: true when it was the export's (then nothing else
// may apply it). `lost` says the connection was lost meanwhile (its status is already set).
bool take_export_answer(DbSession& session, QueryFinished& response, bool lost);

// "Exporting… 120,000 rows" while an export runs; a failed write cancels the statement.
void show_export_progress(DbSession& session);

// 120000 → "120,000".
std::string grouped_count(std::uint64_t count);

} // namespace dbc
