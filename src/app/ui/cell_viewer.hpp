#pragma once

// The cell viewer: a modal box over the window that shows one cell's whole value (long text
// wrapped, JSON pretty-printed, a binary value's size), opened with Enter, Space or a double
// click on a cell. Copy puts the whole value on the clipboard; Escape or Close closes it and the
// grid has the keyboard again. In the accessibility tree it is a dialog whose text a screen
// reader reads. On an editable Data grid, Control+E edits the whole value in the box (JSON as
// typed, not as shown) and Control+Enter stages it like an edit in place; a value the grid holds
// only in part (a text cut for display, a binary value) says so and is not edited. UI thread
// only.

#include "engines/result.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/code_editor.hpp"

#include <optional>
#include <string>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr char const* k_cell_viewer_id = "db.cell-viewer";
inline constexpr char const* k_cell_viewer_copy_id = "db.cell-viewer.copy";
inline constexpr char const* k_cell_viewer_close_id = "db.cell-viewer.close";
inline constexpr char const* k_cell_viewer_editor_id = "db.cell-viewer.editor";

// The Data grid's cell the viewer shows, when its value can be edited there.
struct ViewerCell {
    std::size_t row = 0; // stored index of the shown rows
    std::size_t column = 0;
    std::string column_name;
};

class CellViewer {
public:
    // `title` names the cell ("t · row 2"); the value is shown as full_value_text.
    void open(std::string title, Cell const& cell);
    void close() {
        m_open = false;
        m_cell.reset();
        m_editor.reset();
        m_edit_note.clear();
    }
    bool is_open() const { return m_open; }

    // After open(): on an editable grid, the cell whose value Control+E edits (nothing when it
    // cannot be), and what the box says of editing it.
    void set_editable(std::optional<ViewerCell> cell, std::string note);
    std::optional<ViewerCell> const& editable_cell() const { return m_cell; }
    std::string const& edit_note() const { return m_edit_note; }
    // Edits `text` (the value as stored) in the box's body.
    void start_editing(std::string text);
    void stop_editing() { m_editor.reset(); }
    bool is_editing() const { return m_editor.has_value(); }
    std::string edited_text() const { return m_editor ? m_editor->text() : std::string(); }
    // Keys, text and presses for the body's editor while editing.
    void editor_event(ui::Event const& event, ui::EventContext& ctx);

    std::string const& title() const { return m_title; }
    std::string const& summary() const { return m_summary; }
    std::string const& text() const { return m_text; }

    // Scrolls the wrapped lines; kept within them at the next draw.
    void scroll(long long lines);
    std::size_t first_line() const { return m_first_line; }
    std::vector<std::string> const& lines() const { return m_lines; }

    void draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme, ui::Rect window,
              ui::Point pointer);
    ui::a11y::AccessNode accessibility() const;

    ui::Rect box() const { return m_box; }
    ui::Rect copy_button() const { return m_copy; }
    ui::Rect close_button() const { return m_close; }
    // How many wrapped lines the box shows at once (at least 1).
    std::size_t page() const { return m_page; }

private:
    bool m_open = false;
    std::string m_title;
    std::string m_summary;
    std::string m_text;
    std::vector<std::string> m_lines;
    double m_wrapped_at = -1.0;
    std::size_t m_first_line = 0;
    std::size_t m_page = 1;
    ui::Rect m_box, m_body, m_copy, m_close;
    std::optional<ViewerCell> m_cell;
    std::string m_edit_note;
    std::optional<ui::CodeEditor> m_editor;
};

// Opens the viewer on the current cell of the focused grid (on a row); true when it opened.
bool open_cell_viewer(DbClientApp& app);
// Keys while the viewer is open: Escape closes, Control+C copies, arrows and the page keys
// scroll, Enter or Space presses the focused button, Control+E (or F2) edits the value. While
// editing: Control+Enter keeps the value (staged) and closes, Escape stops editing, every other
// key is the editor's. True when the key was the viewer's.
bool cell_viewer_key(DbClientApp& app, ui::KeyEvent const& key);
// A press while the viewer is open: its buttons, or nothing (the box is modal).
void cell_viewer_click(DbClientApp& app, ui::Point pointer);
// Text typed while the viewer edits; true when taken.
bool cell_viewer_text(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

} // namespace dbc::view
