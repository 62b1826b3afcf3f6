#pragma once

// Holding destructive statements for confirmation, and exporting the current query result
// to a CSV file chosen through the save portal.

#include "engines/result.hpp"
#include "platform/ui/portal.hpp"

#include <expected>
#include <optional>
#include <string>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

struct PendingExport {
    QueryResult result; // a copy taken when the export started
    ui::PickReceiver receiver;
};

// The editor's text runs at once, or waits for confirmation when it may change data.
void request_run(DbClientApp& app);
// Takes the pending statement and runs it.
void confirm_pending(DbClientApp& app);
void dismiss_pending(DbClientApp& app);

// Starts the save dialog for the current query result; refused with the user's text.
std::expected<void, std::string> start_export(DbClientApp& app);
// A non-blocking look at the save dialog's answer; writes the file when a path came.
void poll_export(DbClientApp& app);

} // namespace dbc::view
