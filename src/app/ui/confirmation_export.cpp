/*
 * Draws the modal box that holds a destructive statement, or the Data tab's staged changes, until
 * the user runs or dismisses it, and drives the save dialog that exports the current query result.
 * The box is drawn from app.session.pending_confirmation each frame, and its Cancel and Run
 * rectangles are written into app.layout.hits, where presses are tested. Export takes two steps.
 * start_export copies the result and sends a pick request, which it keeps in app.pending_export.
 * poll_export, called repeatedly, collects the answer without blocking and passes a chosen path to
 * start_export_run.
 */
#include "app/ui/confirmation_export.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/edit/data_edits.hpp"
#include "app/new_file.hpp"
#include "app/queries.hpp"
#include "engines/sql_text.hpp"
#include "platform/ui/chrome.hpp"
#include "platform/ui/frame_waker.hpp"

#include "engines/csv.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace dbc::view {

void request_run(DbClientApp& app) {
    run_editor_statement(app);
}

void confirm_pending(DbClientApp& app) {
    confirm_held(app.session);
}

void dismiss_pending(DbClientApp& app) {
    app.session.pending_confirmation.reset();
}

// A missing active profile and a statement held for a different connection give the same line,
// because Run acts only on the connection the statement was held for.
std::string confirmation_connection_line(DbClientApp const& app) {
    auto const& held = app.session.pending_confirmation;
    auto const* active = app.session.active_profile();
    // Only the connection the statement was held for, where alone "Run" runs it.
    if (active == nullptr || (held && held->connection_id != active->id))
        return "No active connection";
    return fmt::format("Connection: {} · {}", isolated_name(active->name),
                       isolated_name(connection_subtitle(*active)));
}

std::string confirmation_title(DbClientApp const& app) {
    auto const& held = app.session.pending_confirmation;
    // The title and button label change only for staged Data tab edits. Every other held source
    // keeps the generic destructive-statement wording.
    if (held && held->source == RunSource::DataEdits)
        return fmt::format("Apply {}?",
                           change_count_text(app.session.data_view.stage.change_count()));
    return k_confirm_title;
}

std::string_view confirmation_run_label(DbClientApp const& app) {
    auto const& held = app.session.pending_confirmation;
    return held && held->source == RunSource::DataEdits ? "Apply" : "Run";
}

std::string confirmation_preview(std::string_view sql) {
    return std::string(ui::utf8_prefix(sql, 220));
}

void draw_confirmation(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                       ui::Theme const& theme) {
    // Both hit rectangles are cleared before the early return. Once nothing is pending, a press
    // cannot land on a Cancel or Run left from an earlier frame.
    app.layout.hits.confirm_cancel.reset();
    app.layout.hits.confirm_run.reset();
    if (!app.session.pending_confirmation)
        return;
    auto const& c = theme.colors;
    ui::Rect const window = app.layout.layout.window;
    ui::Point const pointer = app.input.pointer;

    // 1, 2. The scrim, then the box centred over the window.
    scene.fill_rect(window, c.scrim);
    // The box is 520 wide, or the window's width when that is narrower, and always 238 high. In an
    // 800×600 window at the origin, x0 = (800 − 520) / 2 = 140 and y0 = (600 − 238) / 2 = 181.
    double const w = std::min(window.width(), 520.0);
    double const h = 238.0;
    double const x0 = window.x0 + (window.width() - w) / 2.0;
    double const y0 = window.y0 + (window.height() - h) / 2.0;
    ui::Rect const box{x0, y0, x0 + w, y0 + h};
    // The corner radius is capped at half the shorter side, so a very narrow window still gets a
    // valid rounded shape.
    scene.fill_rounded_rect(box, std::min(std::min(box.width(), box.height()) / 2.0, 10.0),
                            ui::chrome::shell::panel_ground(theme));
    ui::surface::edge_outline(scene, box, 10.0, ui::chrome::shell::panel_border(theme));

    // 3, 4. Title and the connection it would run on.
    text.draw_text(scene, confirmation_title(app), 18.0f, {x0 + 24, y0 + 22}, c.text_primary);
    text.draw_text(scene, confirmation_connection_line(app), 12.0f, {x0 + 24, y0 + 52},
                   c.text_secondary, w - 48);

    // 5. The statement's first characters on the code ground.
    ui::Rect const preview{x0 + 24, y0 + 74, box.x1 - 24, y0 + 144};
    scene.fill_rounded_rect(
        preview, std::min(std::min(preview.width(), preview.height()) / 2.0, 6.0), c.code_ground);
    if (app.session.pending_confirmation->source == RunSource::DataEdits) {
        // The staged changes' statements, a line each as far as the box holds them.
        std::string_view rest = app.session.pending_confirmation->sql;
        double y = y0 + 80;
        std::size_t shown = 0;
        std::size_t lines = 0;
        // Counts newline characters across the whole held text, including lines beyond the three
        // that are drawn.
        for (char ch : rest)
            lines += ch == '\n' ? 1 : 0;
        // At most three lines are drawn, 16 apart from y0 + 80, each clipped to the preview's
        // width less 20.
        while (!rest.empty() && shown < 3) {
            // find returns npos on the last line, which has no newline, so the min turns it into
            // the rest of the text.
            std::size_t const end = std::min(rest.find('\n'), rest.size());
            text.draw_text(scene, rest.substr(0, end), 11.5f, {x0 + 34, y}, c.text_primary,
                           preview.width() - 20);
            // Drops the line and its newline. On the last line end + 1 would pass the end, so the
            // min empties rest instead.
            rest.remove_prefix(std::min(end + 1, rest.size()));
            y += 16.0;
            ++shown;
        }
        if (lines > shown)
            text.draw_text(scene, fmt::format("… {} more lines", lines - shown), 11.5f,
                           {x0 + 34, y}, c.text_secondary, preview.width() - 20);
    } else {
        text.draw_text(scene, confirmation_preview(app.session.pending_confirmation->sql), 12.0f,
                       {x0 + 34, y0 + 84}, c.text_primary, preview.width() - 20);
    }

    // 6. The warning.
    text.draw_text(scene, "This cannot be undone by the database client.", 11.5f,
                   {x0 + 24, y0 + 162}, c.danger);

    // 7. The buttons, recorded for input.
    ui::Rect const cancel{box.x1 - 194, box.y1 - 48, box.x1 - 106, box.y1 - 16};
    // Run sits 20 in from the box's right edge and Cancel 10 to its left. Both are 32 high, with
    // their bottom edge 16 above the box's bottom.
    ui::Rect const run{box.x1 - 96, box.y1 - 48, box.x1 - 20, box.y1 - 16};
    ui::Button::paint(scene, text, theme, cancel, "Cancel", 6.0, 12.0f, cancel.contains(pointer),
                      ui::ButtonStyle::Neutral);
    ui::Button::paint(scene, text, theme, run, confirmation_run_label(app), 6.0, 12.0f,
                      run.contains(pointer), ui::ButtonStyle::Destructive);
    // The rectangles are recorded only after a frame that drew the box, so they always match what
    // is on screen.
    app.layout.hits.confirm_cancel = cancel;
    app.layout.hits.confirm_run = run;
}

// ---- CSV export

std::expected<void, std::string> start_export(DbClientApp& app) {
    auto const& result = app.session.query_result;
    // The refusals are checked in order: no result, a result without rows, then a pick already in
    // progress. Each returns the text shown to the user.
    if (!result)
        return std::unexpected("there is no query result to export");
    if (!result->returns_rows)
        return std::unexpected("only row-returning query results can be exported as CSV");
    if (app.pending_export)
        return std::unexpected("an export destination is already being selected");
    // Copied by value, so a later query that replaces session.query_result does not change what
    // gets exported.
    QueryResult copy = *result;
    auto receiver =
        ui::PickRequest::save("Export query results", "Export CSV", "query-results.csv")
            .filter(ui::FileFilter("CSV (comma-separated values)").glob("*.csv"))
            .filter(ui::FileFilter("JSON (an array of objects)").glob("*.json"))
            .filter(ui::FileFilter("SQL INSERT statements (into a table named after the file)")
                        .glob("*.sql"))
            .filter(ui::FileFilter("Markdown table").glob("*.md"))
            .thread_name(k_export_thread)
            .send();
    app.pending_export.emplace(
        PendingExport{std::move(copy), export_source(app.session), std::move(receiver)});
    // While the pick is outstanding the status stays "working". poll_export replaces it when the
    // dialog is cancelled or fails.
    app.session.status = AppStatus::working("Choose where to save the CSV…");
    return {};
}

void poll_export(DbClientApp& app) {
    if (!app.pending_export)
        return;
    // try_recv does not block. A pending answer returns at once and keeps pending_export for the
    // next poll.
    auto answer = app.pending_export->receiver.try_recv();
    if (std::holds_alternative<ui::PickPending>(answer))
        return;
    // The pending export is moved out and reset before the answer is handled, so start_export
    // accepts a new export from here on.
    PendingExport pending = std::move(*app.pending_export);
    app.pending_export.reset();
    auto& status = app.session.status;
    if (auto const* picked = std::get_if<ui::PickedPath>(&answer)) {
        // The run gets a callback that wakes the UI's frame loop through the global frame waker.
        start_export_run(
            app.session,
            ExportPlan{picked->path, std::move(pending.result), std::move(pending.source)},
            [waker = ui::global_frame_waker()] { waker.wake(); });
    } else if (std::holds_alternative<ui::PickCancelled>(answer)) {
        status = AppStatus::ready();
    } else if (auto const* error = std::get_if<ui::PickError>(&answer)) {
        status =
            AppStatus::failed(fmt::format("Couldn't open the save dialog: {}", error->message));
    } else {
        // Any other answer variant counts as the dialog closing unexpectedly.
        status = AppStatus::failed("CSV save dialog closed unexpectedly");
    }
}

} // namespace dbc::view
