/*
 * Implements the cell viewer modal. It opens on the focused grid's current cell, wraps and scrolls
 * the value's text, switches to an embedded code editor that stages edits, and routes keys and
 * presses while the box is open. open_cell_viewer maps the grid's display row to a stored row,
 * fills the viewer with open(), and on the Data grid calls set_editable(). draw() recomputes the
 * box, body and button rects each frame, and the key, click and accessibility code reuse the rects
 * from the last draw. Paths that open, close, or start or stop editing call sync_focus afterwards.
 */
#include "app/ui/cell_viewer.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/edit/data_edits.hpp"
#include "app/ui/data_edit.hpp"
#include "app/ui/focus_order.hpp"
#include "app/value_text.hpp"
#include "platform/ui/chrome.hpp"
#include "platform/ui/clipboard.hpp"
#include "platform/ui/text_wrap.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace dbc::view {

namespace {

using ui::a11y::AccessNode;
using ui::a11y::Role;

// Point size of both the read-only body font and the editor, so the two modes show the value at
// the same size.
constexpr float k_points = 13.0f;
// Horizontal inset of the title, summary, body and hint text from the box's sides.
constexpr double k_pad = 24.0;

ui::Font body_font() {
    return ui::Font{k_points, ui::FontFamily::Mono};
}

// Pairs a grid's view state (current cell, display order) with the result it shows. Both are
// references, so a ShownGrid is only good while the session's result lives.
struct ShownGrid {
    GridState const& grid;
    QueryResult const& result;
};

// The Query grid is checked first. Each grid counts only when its focus stop is focused and the
// session holds its result; otherwise there is nothing to view.
std::optional<ShownGrid> focused_grid(DbClientApp const& app) {
    auto const& s = app.session;
    if (stop_focused(app, k_query_results_stop) && s.query_result)
        return ShownGrid{app.query_grid, *s.query_result};
    if (stop_focused(app, k_table_rows_stop) && s.table_rows)
        return ShownGrid{app.data_grid, data_rows_shown(s).rows};
    return std::nullopt;
}

} // namespace

void CellViewer::open(std::string title, Cell const& cell) {
    m_open = true;
    m_title = std::move(title);
    m_summary = value_summary(cell);
    m_text = full_value_text(cell);
    m_lines.clear();
    // A negative width can never equal a real wrap width, so the next draw wraps the new text.
    // Scrolling also goes back to the top.
    m_wrapped_at = -1.0;
    m_first_line = 0;
}

void CellViewer::set_editable(std::optional<ViewerCell> cell, std::string note) {
    m_cell = std::move(cell);
    m_edit_note = std::move(note);
}

// Builds a new editor on each call, replacing any earlier one, with the caret at the start and
// keyboard focus on it.
void CellViewer::start_editing(std::string text) {
    std::string const label =
        m_cell ? fmt::format("Edit {}", m_cell->column_name) : std::string("Edit value");
    m_editor.emplace(ui::CodeEditor::local()
                         .with_id(k_cell_viewer_editor_id)
                         .with_label(label)
                         .with_font_size(k_points));
    m_editor->set_text(text);
    m_editor->set_selection(0, 0);
    m_editor->set_focused(true);
}

void CellViewer::editor_event(ui::Event const& event, ui::EventContext& ctx) {
    if (!m_editor)
        return;
    // The editor gets its own context built from ctx's time and scale rather than the caller's ctx
    // itself.
    ui::EventContext inner{ctx.now, ctx.scale, false};
    m_editor->handle_event(event, inner);
}

void CellViewer::scroll(long long lines) {
    long long const at = static_cast<long long>(m_first_line) + lines;
    m_first_line = static_cast<std::size_t>(std::max(0LL, at));
}

void CellViewer::draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
                      ui::Rect window, ui::Point pointer) {
    if (!m_open)
        return;
    auto const& c = theme.colors;
    scene.fill_rect(window, c.scrim);
    // The box is at most 760 by 560 and always leaves 20 px on each side of the window. For a 1000
    // by 700 window it is 760 by 560 at x0 = 120, y0 = 70.
    double const w = std::min(window.width() - 40.0, 760.0);
    double const h = std::min(window.height() - 40.0, 560.0);
    double const x0 = window.x0 + (window.width() - w) / 2.0;
    double const y0 = window.y0 + (window.height() - h) / 2.0;
    m_box = {x0, y0, x0 + w, y0 + h};
    scene.fill_rounded_rect(m_box, std::min(std::min(w, h) / 2.0, 10.0),
                            ui::chrome::shell::panel_ground(theme));
    ui::surface::edge_outline(scene, m_box, 10.0, ui::chrome::shell::panel_border(theme));
    text.draw_text(scene, m_title, 16.0f, {x0 + k_pad, y0 + 18}, c.text_primary, w - 2 * k_pad);
    std::string const summary =
        m_edit_note.empty() ? m_summary : fmt::format("{}   ·   {}", m_summary, m_edit_note);
    text.draw_text(scene, summary, 12.0f, {x0 + k_pad, y0 + 44}, c.text_secondary, w - 2 * k_pad);

    // The body sits between the summary and the button row. The two buttons are 32 px high at the
    // bottom right. While editing, the copy rect is Cancel and the close rect is Keep.
    m_body = {x0 + k_pad, y0 + 70, m_box.x1 - k_pad, m_box.y1 - 64};
    m_close = {m_box.x1 - 96, m_box.y1 - 48, m_box.x1 - 20, m_box.y1 - 16};
    m_copy = {m_box.x1 - 184, m_box.y1 - 48, m_box.x1 - 106, m_box.y1 - 16};
    // The editing branch returns early, so the wrap cache and page below are left as they were.
    if (m_editor) {
        m_editor->set_rect(m_body);
        m_editor->set_wrap_width(m_body.width());
        {
            ui::LayerGuard clip(scene, m_body);
            m_editor->draw_embedded(scene, text, theme);
        }
        scene.stroke_rounded_rect(m_body, 6.0, 2.0, c.focus);
        text.draw_text(scene, "Control+Enter keeps the value; Escape stops editing", 12.0f,
                       {x0 + k_pad, m_box.y1 - 42}, c.text_secondary, m_copy.x0 - x0 - 2 * k_pad);
        ui::Button::paint(scene, text, theme, m_copy, "Cancel", 6.0, 12.0f,
                          m_copy.contains(pointer), ui::ButtonStyle::Neutral);
        ui::Button::paint(scene, text, theme, m_close, "Keep", 6.0, 12.0f,
                          m_close.contains(pointer), ui::ButtonStyle::Primary);
        return;
    }
    scene.fill_rounded_rect(m_body, 6.0, c.code_ground);
    ui::Font const font = body_font();
    // Width minus the 10 px text inset on each side. Wrapping runs again only when this width
    // changes, for example on a window resize, or after open() resets the cache.
    double const wrap_width = m_body.width() - 20.0;
    if (wrap_width != m_wrapped_at) {
        // Every line of the value wrapped to the box; an empty line stays a line.
        m_lines.clear();
        std::size_t start = 0;
        // Using <= rather than < gives a trailing newline a final empty line, and an empty value
        // one empty line. For "a\n" the lines are "a" and "". After the last segment, start
        // becomes size + 1 and the loop ends.
        while (start <= m_text.size()) {
            std::size_t end = m_text.find('\n', start);
            if (end == std::string::npos)
                end = m_text.size();
            std::string_view paragraph(m_text.data() + start, end - start);
            // A CRLF line ending loses its carriage return, so it is not drawn at the end of the
            // line.
            if (!paragraph.empty() && paragraph.back() == '\r')
                paragraph.remove_suffix(1);
            if (paragraph.empty())
                m_lines.emplace_back();
            else
                for (auto& line :
                     ui::wrap_lines(text, visible_controls(paragraph), font, wrap_width))
                    m_lines.push_back(std::move(line));
            start = end + 1;
        }
        m_wrapped_at = wrap_width;
    }
    // The floor of 1 keeps the page division below from dividing by zero.
    double const line_height = std::max(1.0, text.metrics(font).line_height);
    // Lines that fit in the body after 10 px of padding top and bottom, but at least 1. With a
    // body 406 px high and 18 px lines, (406 - 20) / 18 = 21.
    m_page =
        std::max<std::size_t>(1, static_cast<std::size_t>((m_body.height() - 20.0) / line_height));
    // Clamps the scroll so the last page is full. With 50 lines and a page of 21, the first line
    // is at most 29. Home and End scroll by the whole line count and rely on this clamp.
    std::size_t const last_first = m_lines.size() > m_page ? m_lines.size() - m_page : 0;
    m_first_line = std::min(m_first_line, last_first);
    {
        ui::LayerGuard clip(scene, m_body);
        double y = m_body.y0 + 10.0;
        for (std::size_t i = m_first_line; i < m_lines.size() && i < m_first_line + m_page; ++i) {
            text.draw_text(scene, m_lines[i], font, {m_body.x0 + 10.0, y}, c.text_primary);
            y += line_height;
        }
    }
    if (m_lines.size() > m_page)
        text.draw_text(scene,
                       fmt::format("lines {}–{} of {}", m_first_line + 1,
                                   std::min(m_lines.size(), m_first_line + m_page), m_lines.size()),
                       12.0f, {x0 + k_pad, m_box.y1 - 42}, c.text_secondary);
    ui::Button::paint(scene, text, theme, m_copy, "Copy", 6.0, 12.0f, m_copy.contains(pointer),
                      ui::ButtonStyle::Neutral);
    ui::Button::paint(scene, text, theme, m_close, "Close", 6.0, 12.0f, m_close.contains(pointer),
                      ui::ButtonStyle::Primary);
}

// Mirrors draw's two modes using the rects from the last draw. While editing, the buttons keep the
// copy and close ids but are labelled Cancel and Keep, matching the rects cell_viewer_click
// checks.
AccessNode CellViewer::accessibility() const {
    std::vector<AccessNode> children;
    std::string const hint =
        m_edit_note.empty() ? m_summary : fmt::format("{}; {}", m_summary, m_edit_note);
    if (m_editor) {
        // Starts from the editor's own node, or an empty text input when it has none, then sets
        // the fixed editor id, label, hint and focus.
        AccessNode editor = m_editor->accessibility().value_or(AccessNode(Role::TextInput, ""));
        editor.id = k_cell_viewer_editor_id;
        editor.label = m_cell ? fmt::format("Edit {}", m_cell->column_name) : "Edit value";
        editor.hint = "Editing; Control+Enter keeps the value, Escape stops editing";
        editor.flags.focused = true;
        children.push_back(std::move(editor));
        children.push_back(
            AccessNode(Role::Button, "Cancel").with_id(k_cell_viewer_copy_id).with_bounds(m_copy));
        children.push_back(
            AccessNode(Role::Button, "Keep").with_id(k_cell_viewer_close_id).with_bounds(m_close));
        return AccessNode(Role::Dialog, m_title)
            .with_id(k_cell_viewer_id)
            .with_hint(hint)
            .with_bounds(m_box)
            .with_children(std::move(children));
    }
    // The whole value as a read-only text a screen reader reads.
    children.push_back(AccessNode(Role::Label, m_text)
                           .with_id("db.cell-viewer.value")
                           .with_value(m_text)
                           .with_bounds(m_body));
    children.push_back(
        AccessNode(Role::Button, "Copy").with_id(k_cell_viewer_copy_id).with_bounds(m_copy));
    children.push_back(
        AccessNode(Role::Button, "Close").with_id(k_cell_viewer_close_id).with_bounds(m_close));
    return AccessNode(Role::Dialog, m_title)
        .with_id(k_cell_viewer_id)
        .with_hint(hint)
        .with_bounds(m_box)
        .with_children(std::move(children));
}

bool open_cell_viewer(DbClientApp& app) {
    auto const g = focused_grid(app);
    // Returns false without a focused grid or without a current row.
    if (!g || !g->grid.current.row)
        return false;
    std::size_t const d = *g->grid.current.row;
    std::size_t const column = g->grid.current.column;
    // Maps the display row through the grid's order to the stored row; a row past the order is
    // used as is. With order {4, 0, 2} and d = 1, stored is 0 and the title says "row 2".
    std::size_t const stored = d < g->grid.order.size() ? g->grid.order[d] : d;
    // Any stored row or column out of range returns false and leaves the viewer closed.
    if (stored >= g->result.rows.size() || column >= g->result.rows[stored].size() ||
        column >= g->result.columns.size())
        return false;
    app.cell_viewer.open(fmt::format("{} · row {}", visible_name(g->result.columns[column]), d + 1),
                         g->result.rows[stored][column]);
    // Only the Data grid can be edited, and only when ensure_data_stage succeeds. If
    // cell_edit_text fails, its error becomes the note shown beside the summary, and Control+E
    // puts it in the status.
    if (&g->grid == &app.data_grid && ensure_data_stage(app.session)) {
        if (auto text = cell_edit_text(app, stored, column))
            app.cell_viewer.set_editable(
                ViewerCell{stored, column, visible_name(g->result.columns[column])},
                "Control+E edits the whole value");
        else
            app.cell_viewer.set_editable(std::nullopt, text.error());
    }
    sync_focus(app);
    return true;
}

namespace {

void close_viewer(DbClientApp& app) {
    app.cell_viewer.close();
    sync_focus(app);
}

// Stages the edited value and closes; a refusal stays in the status and the box stays open.
void keep_edit(DbClientApp& app) {
    // The row and column staged are the ones set_editable recorded when the viewer opened.
    auto& viewer = app.cell_viewer;
    auto const cell = viewer.editable_cell();
    if (!cell)
        return;
    // On failure the editor and its text stay, so the value can be corrected and kept again.
    if (auto kept = stage_cell_text(app, cell->row, cell->column, viewer.edited_text()); !kept) {
        app.session.status = AppStatus::failed(kept.error());
        return;
    }
    close_viewer(app);
}

// With no editable cell, the note (if any) explains why in the status. Otherwise the stored text
// is fetched again at this point, and a failure leaves the viewer in read-only mode.
void start_edit(DbClientApp& app) {
    auto& viewer = app.cell_viewer;
    auto const cell = viewer.editable_cell();
    if (!cell) {
        if (!viewer.edit_note().empty())
            app.session.status = AppStatus::failed(viewer.edit_note());
        return;
    }
    auto text = cell_edit_text(app, cell->row, cell->column);
    if (!text) {
        app.session.status = AppStatus::failed(text.error());
        return;
    }
    viewer.start_editing(std::move(*text));
    sync_focus(app);
}

} // namespace

bool cell_viewer_text(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    // Typed text is claimed only while editing; otherwise it is left for other handlers.
    if (!app.cell_viewer.is_editing())
        return false;
    app.cell_viewer.editor_event(event, ctx);
    return true;
}

bool cell_viewer_key(DbClientApp& app, ui::KeyEvent const& key) {
    auto& viewer = app.cell_viewer;
    // Releases and keys pressed while the viewer is closed are not the viewer's.
    if (!viewer.is_open() || !key.pressed)
        return false;
    auto const& m = key.modifiers;
    // "Bare" means no shortcut, Alt or Shift modifier.
    bool const bare = !m.shortcut() && !m.alt && !m.shift;
    // While editing, every pressed key returns true, including keys the editor ignores.
    // Control+Enter is accepted with or without Shift.
    if (viewer.is_editing()) {
        if (bare && key.is(ui::NamedKey::Escape)) {
            viewer.stop_editing();
            sync_focus(app);
        } else if (m.shortcut() && !m.alt && key.is(ui::NamedKey::Enter)) {
            keep_edit(app);
        } else {
            ui::EventContext ctx;
            viewer.editor_event(key, ctx);
        }
        return true;
    }
    // Control+E (either letter case, but not with Shift) or a bare F2 starts editing.
    if ((m.shortcut() && !m.alt && !m.shift && (key.is_char("e") || key.is_char("E"))) ||
        (bare && key.is(ui::NamedKey::F2))) {
        start_edit(app);
        return true;
    }
    if (bare && key.is(ui::NamedKey::Escape)) {
        viewer.close();
        sync_focus(app);
        return true;
    }
    // Shift is allowed here; only the lowercase "c" is matched.
    if (m.shortcut() && !m.alt && key.is_char("c")) {
        ui::set_clipboard_text(viewer.text());
        return true;
    }
    // Copies only when the Copy stop has focus. With any other focus, Enter or Space closes the
    // box.
    if (bare && (key.is(ui::NamedKey::Enter) || key.is(ui::NamedKey::Space))) {
        if (stop_focused(app, k_cell_viewer_copy_id)) {
            ui::set_clipboard_text(viewer.text());
        } else {
            viewer.close();
            sync_focus(app);
        }
        return true;
    }
    // Home and End ignore Shift and the shortcut modifier and overshoot on purpose; draw() clamps
    // them. Keys not matched here return false.
    auto const page = static_cast<long long>(viewer.page());
    if (bare && key.is(ui::NamedKey::ArrowDown))
        viewer.scroll(1);
    else if (bare && key.is(ui::NamedKey::ArrowUp))
        viewer.scroll(-1);
    else if (bare && key.is(ui::NamedKey::PageDown))
        viewer.scroll(page);
    else if (bare && key.is(ui::NamedKey::PageUp))
        viewer.scroll(-page);
    else if (key.is(ui::NamedKey::Home) && !m.alt)
        viewer.scroll(-static_cast<long long>(viewer.lines().size()));
    else if (key.is(ui::NamedKey::End) && !m.alt)
        viewer.scroll(static_cast<long long>(viewer.lines().size()));
    else
        return false;
    return true;
}

void cell_viewer_click(DbClientApp& app, ui::Point pointer) {
    auto& viewer = app.cell_viewer;
    // While editing, the Keep rect stages and closes, the Cancel rect stops editing, and any other
    // press goes to the editor as a button event at the pointer.
    if (viewer.is_editing()) {
        if (viewer.close_button().contains(pointer)) {
            keep_edit(app);
        } else if (viewer.copy_button().contains(pointer)) {
            viewer.stop_editing();
            sync_focus(app);
        } else {
            ui::ButtonEvent press;
            press.physical = pointer;
            ui::EventContext ctx;
            viewer.editor_event(press, ctx);
        }
        return;
    }
    // When not editing, a press outside both buttons does nothing.
    if (viewer.copy_button().contains(pointer)) {
        ui::set_clipboard_text(viewer.text());
    } else if (viewer.close_button().contains(pointer)) {
        viewer.close();
        sync_focus(app);
    }
}

} // namespace dbc::view
