/*
 * Runs the editor's whole text as a script, one statement at a time, and manages the tabs that
 * keep each statement's result. run_editor_script splits the text with the active profile's
 * dialect, clears the old tabs, stores a ScriptRun with the profile id and sends the first
 * statement. advance_script, called after the worker's answers, compares the session's run marks
 * and busy state against the last send: a success adopts the result as a tab and sends the next
 * statement, while a failure, refusal or finished run ends the script with a status. end_script
 * brings the last kept tab back. show_result_tab, and through it keys, clicks and accessibility
 * actions, does nothing while a script runs.
 */
#include "app/ui/script_runner.hpp"

#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/workspace_palette.hpp"
#include "engines/sql_text.hpp"
#include "platform/ui/announce.hpp"
#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace dbc::view {

namespace {

// As long as the editor tints a statement it runs on its own.
constexpr std::chrono::milliseconds k_statement_flash{700};
constexpr float k_tab_points = 12.0f;

// A snapshot of two session counters: results accepted, and the number of the last failure (0 when
// none). One is taken before each send and another on each observe, and ScriptRun receives both.
RunMarks marks_of(DbSession const& session) {
    return {session.results_accepted, session.last_failure ? session.last_failure->number : 0};
}

// A statement counts as in flight while it runs or waits for a confirmation. Right after a send,
// not busy means the send was refused.
bool session_busy(DbSession const& session) {
    return session.running_query.has_value() || session.pending_confirmation.has_value();
}

// The last kept result comes back on screen when the script ends without a new one.
void show_last_kept(DbClientApp& app) {
    // Acts only when no tab is shown and tabs exist, and shows the last one. With three kept
    // results, tab 2 comes back.
    auto& tabs = app.results.tabs;
    if (!tabs.shown() && tabs.count() > 0)
        tabs.show(tabs.count() - 1, app.session.query_result, app.query_grid,
                  app.session.result_generation);
}

// Clearing both the script and its connection makes script_running false, so tab switching works
// again.
void end_script(DbClientApp& app) {
    show_last_kept(app);
    app.results.script.reset();
    app.results.script_connection.reset();
}

// Result tabs that no longer hold what is on screen (another run's result, a result dropped
// with its connection) give way to the single result.
void drop_stale_tabs(DbClientApp& app) {
    // Clears when no tab is shown, when the session has no result, or when the shown tab's
    // generation differs from the session's. For example, a tab kept at generation 4 while a
    // single statement has moved the session to 5 is dropped.
    auto& tabs = app.results.tabs;
    auto const& session = app.session;
    if (tabs.count() == 0)
        return;
    auto const shown = tabs.shown();
    if (!shown || !session.query_result || tabs.generation(*shown) != session.result_generation)
        tabs.clear();
}

// Parking must come before run_editor_sql, because the run replaces the session's result. The
// marks are also taken before the run, so whatever the run changes shows up as a difference.
void send_current(DbClientApp& app) {
    auto& run = *app.results.script;
    auto& session = app.session;
    // The shown result waits in its tab while the next statement runs.
    app.results.tabs.park(session.query_result, app.query_grid);
    RunMarks const before = marks_of(session);
    EditorStatement statement = run.current();
    std::string sql = statement.sql;
    // The statement stays tinted in the editor until now + 700 ms.
    app.editor.begin_run(std::move(statement), ui::Clock::now() + k_statement_flash);
    app.run_editor_sql(std::move(sql));
    run.sent(before);
    // The progress text is set only when the query actually runs; a pending confirmation keeps its
    // own status. With index 1 of 5 it reads "Statement 2 of 5…".
    if (session.running_query)
        session.status =
            AppStatus::working(fmt::format("Statement {} of {}…", run.index() + 1, run.count()));
}

} // namespace

bool script_running(DbClientApp const& app) {
    return app.results.script.has_value();
}

void run_editor_script(DbClientApp& app) {
    auto& session = app.session;
    auto const* profile = session.active_profile();
    if (profile == nullptr) {
        session.status = AppStatus::failed("Connect to a database before running SQL");
        return;
    }
    if (script_running(app) || session.running_query) {
        session.status = AppStatus::failed(query_already_running_message);
        return;
    }
    auto& editor = app.editor.editor();
    // Pulled before the text is read, so the statements are split from what the editor holds now.
    editor.pull();
    auto statements = script_statements(editor.text(), dialect_of(*profile));
    if (statements.empty()) {
        session.status = AppStatus::failed(k_no_statement_message);
        return;
    }
    // Earlier results give way before the script starts, so its tabs are numbered from 1.
    app.results.tabs.clear();
    app.results.script.emplace(std::move(statements));
    // Remembered so that advance_script can tell when the active connection has changed under the
    // script.
    app.results.script_connection = profile->id;
    send_current(app);
    // Refused before it reached the worker (the status says why).
    if (!session_busy(session)) {
        end_script(app);
        return;
    }
    // Tracking starts only once the first statement is actually in flight.
    app.track_script();
}

void advance_script(DbClientApp& app) {
    auto& area = app.results;
    auto& session = app.session;
    // Without a script, only the check for stale tabs is needed, so a lone statement's result
    // stands by itself.
    if (!area.script) {
        drop_stale_tabs(app);
        return;
    }
    auto& run = *area.script;
    auto const* profile = session.active_profile();
    // Also true when no profile is active. The tabs are cleared after end_script because
    // end_script may have just shown one.
    if (!profile || profile->id != area.script_connection) {
        // The rest was meant for another connection.
        end_script(app);
        area.tabs.clear();
        return;
    }
    // Taken before observe and end_script can move or reset the run.
    std::size_t const number = run.index() + 1;
    switch (run.observe(marks_of(session), session_busy(session))) {
    case ScriptRun::Outcome::Pending:
        return;
    case ScriptRun::Outcome::Succeeded:
        // The tab's label uses the next tab number, count + 1.
        if (session.query_result)
            area.tabs.adopt(result_tab_label(area.tabs.count() + 1, *session.query_result),
                            session.result_generation);
        break;
    case ScriptRun::Outcome::Failed: {
        std::string const error = session.status.text();
        // Without a position the statement's line says where; with one, the editor adds the
        // line and column of the error itself.
        std::string where;
        if (!session.last_failure->offset) {
            LineColumn const at = line_column(app.editor.editor().text(), run.current().begin);
            where = fmt::format(" (line {})", at.line);
        }
        end_script(app);
        session.status = AppStatus::failed(
            fmt::format("Statement {} of {}{}: {}", number, run.count(), where, error));
        return;
    }
    case ScriptRun::Outcome::NotRun: {
        // Built before end_script resets the run. The failing status text is appended only when
        // the session's status is a failure.
        std::string text = fmt::format("Script stopped at statement {} of {}", number, run.count());
        if (session.status.kind() == AppStatus::Kind::Failed)
            text += ": " + session.status.text();
        end_script(app);
        session.status = AppStatus::failed(std::move(text));
        return;
    }
    }
    if (run.state() == ScriptRun::State::Finished) {
        // The count and the last status are read before end_script resets the run. A one-statement
        // script keeps that status as it is; four statements give "4 statements run · last: …".
        std::size_t const count = run.count();
        std::string const last = session.status.text();
        end_script(app);
        session.status = AppStatus::done(
            count == 1 ? last : fmt::format("{} statements run · last: {}", count, last));
        return;
    }
    // A Succeeded statement that is not the last sends the next one here. If that send is refused,
    // the script stops at the new index + 1.
    send_current(app);
    if (!session_busy(session)) {
        std::string text =
            fmt::format("Script stopped at statement {} of {}", run.index() + 1, run.count());
        if (session.status.kind() == AppStatus::Kind::Failed)
            text += ": " + session.status.text();
        end_script(app);
        session.status = AppStatus::failed(std::move(text));
    }
}

void show_result_tab(DbClientApp& app, std::size_t i) {
    // Tabs do not switch while a script is filling them.
    if (script_running(app))
        return;
    app.results.tabs.show(i, app.session.query_result, app.query_grid,
                          app.session.result_generation);
}

bool result_tabs_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto& tabs = app.results.tabs;
    // Refused unless the key is pressed, the strip is shown with a shown tab, and no script runs.
    // Focus must also be on the results grid or on the tab strip.
    if (!key.pressed || !tabs.strip_shown() || !tabs.shown() || script_running(app))
        return false;
    bool const in_results =
        stop_focused(app, k_query_results_stop) || stop_focused(app, k_result_tabs_stop);
    if (!in_results)
        return false;
    std::size_t const shown = *tabs.shown();
    std::size_t const last = tabs.count() - 1;
    auto const& m = key.modifiers;
    std::optional<std::size_t> next;
    // Control+Page Up and Control+Page Down wrap around: from tab 0, Page Up goes to the last tab.
    if (m.shortcut() && !m.alt && !m.shift && key.is(ui::NamedKey::PageUp))
        next = shown == 0 ? last : shown - 1;
    else if (m.shortcut() && !m.alt && !m.shift && key.is(ui::NamedKey::PageDown))
        next = shown == last ? 0 : shown + 1;
    else if (m.alt && !m.shortcut() && key.character.size() == 1 && key.character[0] >= '1' &&
             key.character[0] <= '9')
        next = std::min<std::size_t>(static_cast<std::size_t>(key.character[0] - '1'), last);
    else if (stop_focused(app, k_result_tabs_stop) && !m.shortcut() && !m.alt && !m.shift) {
        // The arrows stop at the ends instead of wrapping, and only act on the focused strip.
        if (key.is(ui::NamedKey::ArrowLeft))
            next = shown == 0 ? 0 : shown - 1;
        else if (key.is(ui::NamedKey::ArrowRight))
            next = std::min(shown + 1, last);
        else if (key.is(ui::NamedKey::Home))
            next = 0;
        else if (key.is(ui::NamedKey::End))
            next = last;
    }
    if (!next)
        return false;
    show_result_tab(app, *next);
    // The new tab's label is announced politely, so screen-reader users hear the switch.
    ui::announce(tabs.label(*next), ui::Politeness::Polite);
    return true;
}

bool result_tabs_click(DbClientApp& app, ui::Point p) {
    auto& tabs = app.results.tabs;
    // Uses the rectangles of the last draw. Any click inside the strip is consumed, even one
    // between tabs, and tabs scrolled out of view have empty rectangles.
    if (!tabs.strip_shown() || !tabs.strip.contains(p))
        return false;
    for (std::size_t i = 0; i < tabs.tab_rects.size(); ++i)
        if (tabs.tab_rects[i].contains(p))
            show_result_tab(app, i);
    return true;
}

double draw_result_strip(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                         ui::Theme const& theme, ui::Rect const& area) {
    auto& tabs = app.results.tabs;
    // Reset before the early return, so a hidden strip leaves no hit area behind.
    tabs.tab_rects.clear();
    tabs.strip = {};
    if (!tabs.strip_shown())
        return 0.0;
    auto const& c = theme.colors;
    WorkspacePalette const palette = WorkspacePalette::from(theme);
    double const h12 = text.measure("Ag", k_tab_points).height;
    // The strip's height is limited to the area's height, and never below 0.
    double const height = std::min(result_strip_height(h12), std::max(0.0, area.height()));
    tabs.strip = {area.x0, area.y0, area.x1, area.y0 + height};
    scene.fill_rect(tabs.strip, palette.header_ground);
    ui::surface::edge_line(scene, {tabs.strip.x0, tabs.strip.y1}, {tabs.strip.x1, tabs.strip.y1},
                           c.line);
    // Widths first, then an offset that keeps the shown tab in view.
    std::vector<double> widths;
    for (std::size_t i = 0; i < tabs.count(); ++i)
        widths.push_back(std::max(80.0, text.measure(tabs.label(i), k_tab_points).width + 28.0));
    // When no tab is shown, the last tab is kept in view.
    std::size_t const shown = tabs.shown().value_or(tabs.count() - 1);
    double before = 0.0;
    for (std::size_t i = 0; i < shown; ++i)
        before += widths[i];
    // Scrolls just far enough to bring the shown tab's right edge into view. With widths of 100,
    // shown tab 4 and a strip 350 wide: 400 + 100 − 350 gives an offset of 150.
    double const offset = std::max(0.0, before + widths[shown] - tabs.strip.width());
    // The layer clips partly visible tabs to the strip.
    scene.push_layer(tabs.strip);
    double x = tabs.strip.x0 - offset;
    for (std::size_t i = 0; i < tabs.count(); ++i) {
        ui::Rect const r{x, tabs.strip.y0, x + widths[i], tabs.strip.y1};
        x += widths[i];
        bool const visible = r.x1 > tabs.strip.x0 && r.x0 < tabs.strip.x1;
        // Tabs out of view get an empty rectangle, so tab_rects stays indexed by tab number for
        // clicks and accessibility.
        tabs.tab_rects.push_back(visible ? r : ui::Rect{});
        if (!visible)
            continue;
        bool const selected = tabs.shown() == i;
        if (selected)
            scene.fill_rect(r, c.window);
        else if (r.contains(app.input.pointer))
            scene.fill_rect(r, palette.hover);
        // The selected tab gets the window colour and a 2-point accent underline; other tabs only
        // take the hover colour.
        if (selected)
            scene.fill_rect({r.x0, r.y1 - 2.0, r.x1, r.y1}, c.accent);
        text.draw_text(scene, tabs.label(i), k_tab_points,
                       {r.x0 + 14.0, r.y0 + (r.height() - h12) * 0.5},
                       selected ? c.text_primary : c.text_secondary);
    }
    scene.pop_layer();
    return height;
}

std::optional<ui::a11y::AccessNode> result_tabs_access(DbClientApp const& app) {
    using ui::a11y::AccessNode;
    using ui::a11y::Role;
    auto const& tabs = app.results.tabs;
    if (!tabs.strip_shown())
        return std::nullopt;
    std::vector<AccessNode> children;
    int const size = static_cast<int>(tabs.count());
    for (std::size_t i = 0; i < tabs.count(); ++i) {
        ui::a11y::Flags flags;
        flags.selected = tabs.shown() == i;
        // Only the selected tab reports focus, and only while the strip itself holds focus.
        flags.focused = flags.selected && stop_focused(app, k_result_tabs_stop);
        children.push_back(
            AccessNode(Role::Tab, tabs.label(i))
                .with_id(fmt::format("{}{}", k_result_tab_prefix, i))
                .with_bounds(i < tabs.tab_rects.size() ? tabs.tab_rects[i] : ui::Rect{})
                .with_flags(flags)
                .with_position(static_cast<int>(i) + 1, size));
    }
    return AccessNode(Role::TabList, "Results")
        .with_id(std::string(k_result_tabs_stop))
        .with_hint("Control+Page Up and Control+Page Down switch results; Alt+1 to Alt+9 pick one.")
        .with_bounds(tabs.strip)
        .with_children(std::move(children));
}

bool result_tab_action(DbClientApp& app, std::string_view id) {
    if (!id.starts_with(k_result_tab_prefix))
        return false;
    std::string_view const rest = id.substr(std::string_view(k_result_tab_prefix).size());
    for (std::size_t i = 0; i < app.results.tabs.count(); ++i) {
        // The suffix must equal an index written in decimal, so "db.result-tab:2" shows tab 2. An
        // unknown or out-of-range suffix returns false.
        if (rest == std::to_string(i)) {
            show_result_tab(app, i);
            return true;
        }
    }
    return false;
}

} // namespace dbc::view
