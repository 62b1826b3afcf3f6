#pragma once

// The cell viewer: a modal box over the window that shows one cell's whole value (long text
// wrapped, JSON pretty-printed, a binary value's size), opened with Enter, Space or a double
// click on a cell. Copy puts the whole value on the clipboard; Escape or Close closes it and the
// grid has the keyboard again. In the accessibility tree it is a dialog whose text a screen
// reader reads. UI thread only.

#include "engines/result.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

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

class CellViewer {
public:
    // `title` names the cell ("t · row 2"); the value is shown as full_value_text.
    void open(std::string title, Cell const& cell);
    void close() { m_open = false; }
    bool is_open() const { return m_open; }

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
};

// Opens the viewer on the current cell of the focused grid (on a row); true when it opened.
bool open_cell_viewer(DbClientApp& app);
// Keys while the viewer is open: Escape closes, Control+C copies, arrows and the page keys
// scroll, Enter or Space presses the focused button. True when the key was the viewer's.
bool cell_viewer_key(DbClientApp& app, ui::KeyEvent const& key);
// A press while the viewer is open: its buttons, or nothing (the box is modal).
void cell_viewer_click(DbClientApp& app, ui::Point pointer);

} // namespace dbc::view
