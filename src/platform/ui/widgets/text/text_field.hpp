#pragma once

// The part CodeEditor and TextInput share: the editing engine placed in a rectangle, turning
// toolkit events into edits and caret moves, and drawing text, selection and caret into the
// scene. Private to the toolkit (it includes Qt).

#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/text/text_edit_core.hpp"

#include <QFont>
#include <QString>

#include <optional>
#include <span>
#include <string>

namespace dbc::ui::text_edit {

// The Qt font the text renderer's backend uses for a toolkit font request.
QFont qfont_for(Font const& font);

QString to_qstring(std::string_view utf8);
std::string to_utf8(QString const& text);

struct FieldOutcome {
    bool handled = false;
    bool changed = false; // the text changed
};

struct FieldPalette {
    Color text;
    Color keyword;
    Color string;
    Color comment;
    Color number;
    Color selection;
    Color caret;
    Color ground;    // behind text being composed with an input method
    Color highlight; // behind a marked range (the statement about to run)
    Color error;     // the wavy line under an error's position

    static FieldPalette from(Theme const& theme, bool focused, Color ground);
};

enum class MarkKind { Highlight, Error };

// A range of text() in UTF-16 units drawn with a mark: a tint behind it, or a wavy line under
// it. An empty error range is drawn under the character it starts at.
struct FieldMark {
    int start = 0;
    int end = 0;
    MarkKind kind = MarkKind::Highlight;
};

class TextField {
public:
    TextField(Lines lines, Font font);

    TextEditCore& core() { return m_core; }
    TextEditCore const& core() const { return m_core; }

    void set_font(Font font);
    Font font() const { return m_font; }
    // The widget's rectangle; text sits inside it, inset by the padding.
    void set_rect(Rect const& rect);
    Rect rect() const { return m_rect; }
    void set_padding(double x, double y);
    Rect text_area() const;
    // Window position of the content origin (after scrolling).
    Point content_origin() const;

    void set_focused(bool focused);
    bool focused() const { return m_focused; }
    bool dragging() const { return m_dragging; }
    QString const& preedit() const { return m_preedit; }

    FieldOutcome handle(Event const& event);
    void draw(Scene& scene, TextRenderer& text, FieldPalette const& palette,
              std::span<FieldMark const> marks = {}) const;
    // The caret in window coordinates.
    Rect caret_rect() const;

private:
    FieldOutcome handle_key(KeyEvent const& key);
    FieldOutcome handle_button(ButtonEvent const& button);
    int position_at(Point window) const;
    // The spaces and tabs that start the caret's line, up to the caret: Enter repeats them.
    QString leading_blanks() const;

    Lines m_lines;
    Font m_font;
    TextEditCore m_core;
    Rect m_rect;
    double m_pad_x = 0;
    double m_pad_y = 0;
    bool m_focused = false;
    bool m_dragging = false;
    QString m_preedit;
};

} // namespace dbc::ui::text_edit
