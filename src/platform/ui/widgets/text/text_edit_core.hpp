#pragma once

// The editing engine behind CodeEditor and TextInput: a QTextDocument that mirrors the
// widget's text, a caret, selection, undo history, scrolling and hit testing.
// Qt-only; the public widget headers keep it behind their private implementations.

#include <QFont>
#include <QPaintDevice>
#include <QRectF>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace dbc::ui::text_edit {

class SqlHighlighter;

// One replacement in the widget's text, in UTF-16 units of the text before the edit.
struct Splice16 {
    int position = 0;
    int removed = 0;
    QString inserted;
    QString removed_text; // the `removed` units as they were
};

enum class CaretMove {
    Left,
    Right,
    WordLeft,
    WordRight,
    Up,
    Down,
    LineStart,
    LineEnd,
    DocumentStart,
    DocumentEnd,
    PageUp,
    PageDown,
};

enum class Erase { CharBackward, CharForward, WordBackward, WordForward };

enum class Lines { Single, Multi };

// Text is laid out for a 96 dpi device, where one point is one logical pixel.
inline constexpr double k_layout_dpi = 96.0;
// That device (an image), shared by every editing core.
QPaintDevice* layout_device();

// One piece of text to draw, in content coordinates (before scrolling): top-left corner.
struct StyledRun {
    QString text;
    double x = 0;
    double y = 0;
    double height = 0;
    int kind = 0; // TokenKind
};

// UTF-16 <-> Unicode scalar value positions. Positions inside a surrogate pair round down.
int scalars_before(QString const& text, int utf16_position);
int utf16_of_scalar(QString const& text, int scalar_position);

class TextEditCore {
public:
    explicit TextEditCore(Lines lines);
    ~TextEditCore();
    TextEditCore(TextEditCore const&) = delete;
    TextEditCore& operator=(TextEditCore const&) = delete;

    // Called after every change made by the user (typing, erasing, paste, cut, undo, redo),
    // never for set_text or apply_external.
    std::function<void(Splice16 const&)> on_local_edit;

    void set_font(QFont const& font);
    QFont const& font() const { return m_font; }
    void set_sql_highlighting(bool on);
    // Masked text shows one bullet per scalar value; the real text never reaches the layout.
    void set_masked(bool masked);
    bool masked() const { return m_masked; }
    // Soft wrap width in pixels for multi-line text; <= 0 turns wrapping off.
    void set_wrap_width(double width);
    double wrap_width() const { return m_wrap_width; }
    void set_viewport(double width, double height);

    double line_height() const;
    double content_height() const;
    double content_width() const;

    QString const& text() const { return m_text; }
    // Replaces the whole text, forgets undo history and puts the caret at the end.
    void set_text(QString const& text);
    // A change that came from elsewhere (another collaborator): the caret, the selection and
    // the undo history keep their place relative to the surrounding text; undo steps whose text
    // the change rewrote are dropped, with everything older.
    void apply_external(Splice16 const& splice);

    // Editing by the user. Each returns whether the text changed.
    bool insert(QString const& typed);
    // Replaces the selection (or inserts at the caret) as one undo step of its own, never
    // merged with typing before or after it.
    bool replace_selection(QString const& text);
    bool erase(Erase how);
    bool undo();
    bool redo();
    bool can_undo() const { return !m_undo.empty(); }
    bool can_redo() const { return !m_redo.empty(); }

    // Clipboard. Copy and cut do nothing on masked text.
    bool copy() const;
    bool cut();
    bool paste();

    // Caret and selection, in UTF-16 units of text().
    void move(CaretMove how, bool extend);
    void select_all();
    void set_caret(int position, bool extend);
    void set_selection(int anchor, int caret);
    void select_word_at(int position);
    void select_line_at(int position);
    int caret() const;
    int anchor() const;
    bool has_selection() const { return caret() != anchor(); }
    // Caret, anchor and selection counted in Unicode scalar values of text().
    std::size_t caret_scalar() const;
    std::size_t anchor_scalar() const;
    void set_selection_scalars(std::size_t anchor, std::size_t caret);
    QString selected_text() const;
    void clear_selection();

    // Geometry in content coordinates (before scrolling).
    int hit_test(double x, double y) const;
    QRectF caret_rect() const;
    std::vector<StyledRun> runs(double top, double bottom) const;
    std::vector<QRectF> selection_rects(double top, double bottom) const;
    // The rectangles covering [start, end) of text() (UTF-16 units), one per laid-out line.
    std::vector<QRectF> range_rects(int start, int end, double top, double bottom) const;

    // Scrolling; offsets are clamped to the content.
    double scroll_x() const { return m_scroll_x; }
    double scroll_y() const { return m_scroll_y; }
    bool scroll_by(double dx, double dy);
    void set_scroll(double x, double y);
    void ensure_caret_visible();

private:
    struct UndoStep {
        int position = 0; // in text() after the step, UTF-16
        QString removed;
        QString inserted;
        int caret_before = 0;
        int anchor_before = 0;
        enum class Kind { Typing, Erasing, Other } kind = Kind::Other;
    };

    int display_of(int text_position) const;
    // The line rectangles of [start, end) in display positions.
    std::vector<QRectF> display_rects(int start, int end, double top, double bottom) const;
    int text_of(int display_position) const;
    QString display_text_of(QString const& text) const;
    // Replaces [position, position + removed) of text() and mirrors it into the document.
    void replace(int position, int removed, QString const& inserted);
    bool edit(int position, int removed, QString const& inserted, UndoStep::Kind kind);
    QString normalize_typed(QString const& typed) const;
    void rebuild_document();
    void clamp_scroll();

    Lines m_lines;
    QFont m_font;
    QTextDocument m_document;
    QTextCursor m_cursor;
    std::unique_ptr<SqlHighlighter> m_highlighter;
    QString m_text;
    bool m_masked = false;
    double m_wrap_width = 0;
    double m_view_width = 0;
    double m_view_height = 0;
    double m_scroll_x = 0;
    double m_scroll_y = 0;
    std::vector<UndoStep> m_undo;
    std::vector<UndoStep> m_redo;
    bool m_merge_open = false;
};

} // namespace dbc::ui::text_edit
