#pragma once

// Holding destructive statements for confirmation, and exporting the current query result
// to a CSV file chosen through the save portal.

#include "app/export/export_run.hpp"
#include "engines/result.hpp"
#include "platform/ui/portal.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

struct PendingExport {
    QueryResult result; // a copy taken when the export started
    // The statement that made it, to run again when the result was cut.
    std::optional<ExportSource> source;
    ui::PickReceiver receiver;
};

// The editor's text through the confirmation check (submit_sql, app/queries.hpp).
void request_run(DbClientApp& app);
// Runs the held statement on the connection it was held for (confirm_held).
void confirm_pending(DbClientApp& app);
void dismiss_pending(DbClientApp& app);

inline constexpr char const* k_confirm_title = "Run destructive statement?";
// "Connection: {name} · {subtitle}" of the active connection, or "No active connection" when
// there is none or the held statement belongs to another one (Run would refuse it).
std::string confirmation_connection_line(DbClientApp const& app);
// k_confirm_title, or "Apply 3 changes?" for the Data tab's staged changes.
std::string confirmation_title(DbClientApp const& app);
// "Run", or "Apply" for staged changes.
std::string_view confirmation_run_label(DbClientApp const& app);
// The first 220 characters of the pending statement.
std::string confirmation_preview(std::string_view sql);
// The box over the window while a statement waits; records the Cancel and Run rectangles in
// the hit rectangles. Draws nothing when nothing is pending.
void draw_confirmation(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                       ui::Theme const& theme);

inline constexpr char const* k_export_thread = "db-client-export-csv";

// Starts the save dialog for the current query result; refused with the user's text. The
// chosen file's extension picks the format (export_format_for): CSV, JSON, SQL INSERT
// statements into a table named after the file, or Markdown.
std::expected<void, std::string> start_export(DbClientApp& app);
// A non-blocking look at the save dialog's answer; when a path came, writes the rows held or,
// for a cut result, starts the statement's run into the file (start_export_run).
void poll_export(DbClientApp& app);

} // namespace dbc::view
