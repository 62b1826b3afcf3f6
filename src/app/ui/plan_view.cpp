/*
 * Shows a query plan for the editor's statement and lets the user move through it.
 * explain_editor_statement builds the plan SQL for the statement at the caret and records it in
 * results.plan.waiting with the session's results_accepted count. It then either runs that SQL or
 * holds it for confirmation. observe_plan_answers later matches the newest run-log record against
 * that SQL, turns the query result into a QueryPlan and tags it with the result generation.
 * plan_shown hides the plan once a newer result replaces it. draw_plan wraps each node's label
 * into lines, keeping them in placed until the width changes, while plan_key, plan_wheel and
 * reveal_cursor move cursor and first_line over those lines.
 */
#include "app/ui/plan_view.hpp"

#include "app/connection_loss.hpp"
#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/script_runner.hpp"
#include "app/ui/workspace_palette.hpp"
#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dbc::view {

namespace {

constexpr float k_plan_points = 12.5f;
constexpr double k_indent = 18.0;
constexpr double k_side = 12.0;
constexpr std::chrono::milliseconds k_statement_flash{700};

// Bytes of the UTF-8 character that starts at `i`.
std::size_t char_length(std::string_view s, std::size_t i) {
    // Counts the UTF-8 continuation bytes that follow position i, so a two-byte character gives 2.
    // The count stops at the end of the string.
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

std::string node_label(PlanNode const& node) {
    std::string label = plan_node_text(node);
    if (node.expensive)
        label += " · most expensive";
    return label;
}

// The status line's words for a shown plan.
std::string plan_summary(QueryPlan const& plan) {
    std::size_t const n = plan.nodes.size();
    // For example "Plan · 1 step" or "Plan · 5 steps".
    return fmt::format("Plan · {} {}", n, n == 1 ? "step" : "steps");
}

// The line above the steps: whether the plan ran, and its times.
std::string plan_header(QueryPlan const& plan) {
    if (!plan.analyzed)
        return "Estimated by the planner; the statement did not run";
    std::string header = "The statement ran";
    // Each time is added only when the plan reports it, with three decimals.
    if (plan.planning_ms)
        header += fmt::format(" · planning {:.3f} ms", *plan.planning_ms);
    if (plan.execution_ms)
        header += fmt::format(" · execution {:.3f} ms", *plan.execution_ms);
    return header;
}

ui::Rect body_of(PlanView const& view) {
    // The header takes one line plus 8 pixels, and the steps fill the rest.
    return {view.rect.x0, view.rect.y0 + view.line_height + 8.0, view.rect.x1, view.rect.y1};
}

std::size_t visible_lines(PlanView const& view) {
    double const h = body_of(view).height();
    // Whole lines only: a body 200 high with 20.5-pixel lines shows 9. Before the first draw
    // line_height is 0, which gives 0.
    return view.line_height > 0.0 ? static_cast<std::size_t>(std::max(0.0, h / view.line_height))
                                  : 0;
}

void clamp_scroll(PlanView& view) {
    std::size_t const shown = visible_lines(view);
    // With 50 lines and 9 shown, first_line is capped at 41. With 9 or fewer lines it is 0.
    std::size_t const max_first = view.line_count > shown ? view.line_count - shown : 0;
    view.first_line = std::min(view.first_line, max_first);
}

// Scrolls just enough to show the cursor's node (its first line when it is taller than the
// view).
void reveal_cursor(PlanView& view) {
    if (view.cursor >= view.placed.size())
        return;
    auto const& placed = view.placed[view.cursor];
    std::size_t const shown = std::max<std::size_t>(1, visible_lines(view));
    std::size_t const last = placed.first_line + std::max<std::size_t>(1, placed.lines.size()) - 1;
    if (placed.first_line < view.first_line)
        view.first_line = placed.first_line;
    else if (last >= view.first_line + shown)
        view.first_line = std::min(placed.first_line, last + 1 - shown);
    clamp_scroll(view);
}

std::optional<ui::Rect> node_rect(PlanView const& view, std::size_t i) {
    if (i >= view.placed.size())
        return std::nullopt;
    auto const& placed = view.placed[i];
    ui::Rect const body = body_of(view);
    // A node counts as visible only when its first line is visible. Its rectangle is then cut off
    // at the bottom of the body.
    if (placed.first_line < view.first_line ||
        placed.first_line >= view.first_line + visible_lines(view))
        return std::nullopt;
    double const y =
        body.y0 + static_cast<double>(placed.first_line - view.first_line) * view.line_height;
    double const h =
        static_cast<double>(std::max<std::size_t>(1, placed.lines.size())) * view.line_height;
    return ui::Rect{body.x0, y, body.x1, std::min(body.y1, y + h)};
}

} // namespace

// Wraps greedily at spaces. The result always holds at least one line, even for an empty
// paragraph, so every plan node takes at least one line.
std::vector<std::string> wrap_plan_text(ui::TextRenderer& text, std::string_view paragraph,
                                        float points, double width) {
    std::vector<std::string> lines;
    std::string line;
    auto fits = [&](std::string_view s) { return text.measure(s, points).width <= width; };
    std::size_t i = 0;
    while (i < paragraph.size()) {
        std::size_t const space = paragraph.find(' ', i);
        std::size_t const end = space == std::string_view::npos ? paragraph.size() : space;
        std::string_view const word = paragraph.substr(i, end - i);
        std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (fits(candidate)) {
            line = std::move(candidate);
        } else {
            if (!line.empty()) {
                lines.push_back(std::exchange(line, {}));
            }
            // A word wider than the line goes on in pieces, character by character.
            std::string piece;
            for (std::size_t k = 0; k < word.size();) {
                std::size_t const n = char_length(word, k);
                std::string next = piece + std::string(word.substr(k, n));
                if (!piece.empty() && !fits(next)) {
                    lines.push_back(std::exchange(piece, {}));
                    next = std::string(word.substr(k, n));
                }
                piece = std::move(next);
                k += n;
            }
            // The word's last piece stays open, so the next word can join it on the same line.
            line = std::move(piece);
        }
        // Moves past the space; at the end of the paragraph the loop ends.
        i = end == paragraph.size() ? end : end + 1;
    }
    if (!line.empty() || lines.empty())
        lines.push_back(std::move(line));
    return lines;
}

void explain_editor_statement(DbClientApp& app, ExplainMode mode) {
    auto& session = app.session;
    auto const* profile = session.active_profile();
    // Nothing is recorded and nothing runs unless a profile is active and the server may be used.
    if (profile == nullptr || !may_use_server(session)) {
        session.status = AppStatus::failed("Connect to a database before running SQL");
        return;
    }
    if (session.running_query || script_running(app)) {
        session.status = AppStatus::failed(query_already_running_message);
        return;
    }
    auto& editor = app.editor.editor();
    // pull() is called before the editor's text, anchor and caret are read to find the statement.
    editor.pull();
    EngineKind const dialect = dialect_of(*profile);
    EditorStatement statement =
        editor_statement(editor.text(), editor.anchor(), editor.caret(), dialect);
    if (!can_explain(statement.sql, dialect)) {
        session.status = AppStatus::failed(k_not_explainable_message);
        return;
    }
    std::string sql = explain_sql(statement.sql, dialect, mode);
    // Marks the statement as running, flashing it for 700 ms.
    app.editor.begin_run(std::move(statement), ui::Clock::now() + k_statement_flash);
    // The result count is recorded before sending, so only a result accepted after this point can
    // answer the request.
    app.results.plan.waiting = PlanView::Waiting{sql, dialect, session.results_accepted};
    // Analyze needs confirmation except on SQLite, where it runs at once like a plain plan.
    if (mode == ExplainMode::Analyze && dialect != EngineKind::Sqlite) {
        // It runs the statement: the user confirms first, on the one confirmation sheet.
        session.pending_confirmation =
            HeldStatement{std::move(sql), profile->id, RunSource::Editor};
        return;
    }
    // Planning only: nothing runs, so nothing is held.
    run_query(session, std::move(sql), WriteGuard::RunAnything, RunSource::Editor);
}

void observe_plan_answers(DbClientApp& app) {
    auto& view = app.results.plan;
    auto& session = app.session;
    if (!view.waiting)
        return;
    // Counts as answered only when a newer result was accepted, the last run-log entry is exactly
    // this plan SQL, and a query result is held.
    bool const answered =
        session.results_accepted > view.waiting->results_before && !session.run_log.empty() &&
        session.run_log.records().back().sql == view.waiting->sql && session.query_result;
    if (answered) {
        auto plan = plan_from_result(*session.query_result, view.waiting->dialect);
        if (plan) {
            session.status = AppStatus::done(plan_summary(*plan));
            view.plan = std::move(*plan);
            // Tying the plan to this result's generation lets plan_shown drop it once another
            // result arrives.
            view.generation = session.result_generation;
            view.cursor = 0;
            view.first_line = 0;
            // A negative width never matches a body width, so the next draw wraps the new plan
            // again.
            view.wrapped_width = -1.0;
        } else {
            session.status = AppStatus::failed(plan.error());
        }
        view.waiting.reset();
        return;
    }
    // It failed, its confirmation was declined or it was cancelled: the status says which.
    if (!session.running_query && !session.pending_confirmation)
        view.waiting.reset();
}

bool plan_shown(DbClientApp const& app) {
    auto const& view = app.results.plan;
    return view.plan && app.session.query_result &&
           app.session.result_generation == view.generation;
}

bool plan_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.pressed)
        return false;
    auto const& m = key.modifiers;
    // Control+E asks for a plan and Control+Shift+E asks for an analyzed plan. Neither works while
    // a confirmation is pending.
    if (m.shortcut() && !m.alt && (key.is_char("e") || key.is_char("E")) &&
        !app.session.pending_confirmation) {
        explain_editor_statement(app, m.shift ? ExplainMode::Analyze : ExplainMode::Plan);
        return true;
    }
    // Moving through the plan needs the plan's focus stop and no modifiers.
    if (!plan_shown(app) || !stop_focused(app, k_plan_stop) || m.shortcut() || m.alt || m.shift)
        return false;
    auto& view = app.results.plan;
    std::size_t const count = view.plan->nodes.size();
    // The page is half the visible lines but moves the cursor by nodes: with 9 lines it moves 4
    // nodes.
    std::size_t const page = std::max<std::size_t>(1, visible_lines(view) / 2);
    std::size_t cursor = view.cursor;
    if (key.is(ui::NamedKey::ArrowUp))
        cursor = cursor == 0 ? 0 : cursor - 1;
    else if (key.is(ui::NamedKey::ArrowDown))
        cursor = std::min(cursor + 1, count - 1);
    else if (key.is(ui::NamedKey::PageUp))
        cursor = cursor > page ? cursor - page : 0;
    else if (key.is(ui::NamedKey::PageDown))
        cursor = std::min(cursor + page, count - 1);
    else if (key.is(ui::NamedKey::Home))
        cursor = 0;
    else if (key.is(ui::NamedKey::End))
        cursor = count - 1;
    else
        return false;
    view.cursor = cursor;
    reveal_cursor(view);
    return true;
}

bool plan_wheel(DbClientApp& app, ui::Point at, double lines) {
    auto& view = app.results.plan;
    if (!plan_shown(app) || !view.rect.contains(at))
        return false;
    // One wheel line scrolls three plan lines the other way; for example lines = 1 gives step -3.
    // Small fractions truncate to 0 and scroll nothing.
    long long const step = static_cast<long long>(std::trunc(-3.0 * lines));
    if (step < 0)
        view.first_line -= std::min<std::size_t>(view.first_line, static_cast<std::size_t>(-step));
    else
        view.first_line += static_cast<std::size_t>(step);
    clamp_scroll(view);
    // Returns true whenever the pointer is over the plan, even if nothing scrolled.
    return true;
}

void draw_plan(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
               ui::Rect const& area) {
    auto& view = app.results.plan;
    // Dereferences the plan without a check, so callers must first make sure a plan is shown.
    auto const& plan = *view.plan;
    auto const& c = theme.colors;
    WorkspacePalette const palette = WorkspacePalette::from(theme);
    view.rect = area;
    double const h = text.measure("Ag", k_plan_points).height;
    // The line height is the measured text height plus 6, and every y position below is built from
    // it.
    view.line_height = h + 6.0;
    scene.fill_rect(area, c.window);
    scene.push_layer(area);
    text.draw_text(scene, plan_header(plan), 12.0f, {area.x0 + k_side, area.y0 + 4.0},
                   c.text_secondary);
    ui::Rect const body = body_of(view);
    // Wraps again only when the body width changes by more than half a pixel. Each node's
    // first_line is the running total of lines above it.
    if (std::abs(view.wrapped_width - body.width()) > 0.5) {
        view.wrapped_width = body.width();
        view.placed.clear();
        std::size_t line = 0;
        for (auto const& node : plan.nodes) {
            // Depth 0 indents 30 and depth 2 indents 66. Wrapping always gets at least 40 pixels
            // of room.
            double const indent = k_side + k_indent * static_cast<double>(node.depth + 1);
            double const room = std::max(40.0, body.width() - indent - k_side);
            auto lines = wrap_plan_text(text, node_label(node), k_plan_points, room);
            view.placed.push_back({line, std::move(lines)});
            line += view.placed.back().lines.size();
        }
        view.line_count = line;
        clamp_scroll(view);
    }
    bool const focused = stop_focused(app, k_plan_stop);
    for (std::size_t i = 0; i < plan.nodes.size() && i < view.placed.size(); ++i) {
        auto const& node = plan.nodes[i];
        auto const& placed = view.placed[i];
        double const indent = k_side + k_indent * static_cast<double>(node.depth + 1);
        for (std::size_t k = 0; k < placed.lines.size(); ++k) {
            std::size_t const at = placed.first_line + k;
            // Lines above first_line are skipped, and drawing stops at the first line that starts
            // below the body.
            if (at < view.first_line)
                continue;
            double const y = body.y0 + static_cast<double>(at - view.first_line) * view.line_height;
            if (y >= body.y1)
                break;
            ui::Rect const row{body.x0, y, body.x1, y + view.line_height};
            // Every line of the cursor's node is highlighted, more strongly when the plan has
            // focus.
            if (i == view.cursor)
                scene.fill_rect(row, focused ? c.accent.with_alpha8(40) : palette.hover);
            // An expensive node gets a tinted band and a 3-pixel bar just left of its text.
            if (node.expensive) {
                scene.fill_rect({row.x0 + indent - 12.0, row.y0, row.x1, row.y1},
                                c.warning.with_alpha8(36));
                scene.fill_rect({row.x0 + indent - 12.0, row.y0, row.x0 + indent - 9.0, row.y1},
                                c.danger);
            }
            // The depth marker is drawn on a node's first line only.
            if (k == 0)
                text.draw_text(scene, node.depth == 0 ? "●" : "└", k_plan_points,
                               {row.x0 + indent - k_indent + 2.0, y + 3.0}, c.text_secondary);
            text.draw_text(scene, placed.lines[k], k_plan_points, {row.x0 + indent, y + 3.0},
                           c.text_primary);
        }
    }
    scene.pop_layer();
}

ui::a11y::AccessNode plan_access(DbClientApp const& app) {
    using ui::a11y::AccessNode;
    using ui::a11y::Role;
    auto const& view = app.results.plan;
    auto const& plan = *view.plan;
    // Only the cursor's item is marked focused, and only when the plan's stop has focus.
    bool const focused = stop_focused(app, k_plan_stop);
    std::vector<AccessNode> items;
    int const size = static_cast<int>(plan.nodes.size());
    for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
        ui::a11y::Flags flags;
        flags.selected = i == view.cursor;
        flags.focused = flags.selected && focused;
        items.push_back(AccessNode(Role::TreeItem, node_label(plan.nodes[i]))
                            .with_id(fmt::format("db.query-plan.step:{}", i))
                            .with_hint(fmt::format("Level {}", plan.nodes[i].depth + 1))
                            .with_bounds(node_rect(view, i).value_or(ui::Rect{}))
                            .with_flags(flags)
                            .with_position(static_cast<int>(i) + 1, size));
    }
    return AccessNode(Role::Tree, "Query plan")
        .with_id(std::string(k_plan_stop))
        .with_hint(fmt::format("{}. {}", plan_summary(plan), plan_header(plan)))
        .with_bounds(view.rect)
        .with_children(std::move(items));
}

} // namespace dbc::view
