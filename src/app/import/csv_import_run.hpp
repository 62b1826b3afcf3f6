#pragma once

// A CSV import once the dialog's Import is pressed: sent to the worker with a shared progress
// record, shown in the status while it runs ("Importing… 120,000 lines"), cancelled through
// the session's cancel (the task row's Cancel, the status's), and answered with the rows
// imported or the line and column of the first bad value. UI thread only.

#include "app/import/csv_import_state.hpp"
#include "app/session.hpp"
#include "worker/import_csv.hpp"
#include "worker/messages.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dbc {

inline constexpr char const* k_import_running = "A CSV import is already running.";

// Sends the plan to the worker on the active connection; `wake` is called on the worker after
// each batch (a frame waker). Refused while a query or another import runs.
std::expected<void, std::string> start_csv_import(DbSession& session, CsvImportPlan plan,
                                                  std::function<void()> wake);
// Asks the running import to stop (it rolls back); false when none runs.
bool cancel_csv_import(DbSession& session);
// "Importing… 120,000 lines" while it runs.
void show_csv_import_progress(DbSession& session);
// The worker's answer: "Imported 1,000 rows into t", or the failure (nothing imported).
void apply_csv_imported(DbSession& session, CsvImported response);

} // namespace dbc
