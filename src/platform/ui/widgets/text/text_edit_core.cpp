/*
 * Keeps the widget's real text in m_text and mirrors a display form of it into a QTextDocument.
 * The display form is either one bullet per scalar value when masked, or a length-preserving
 * substitution. The caret lives in m_cursor in document positions; display_of and text_of convert
 * between document and text positions. User edits go through edit(), which calls replace() to
 * change both copies. It then records or merges an undo step, clears redo and reports the splice
 * through on_local_edit. apply_external changes the text the same way but carries the undo and
 * redo stacks across the change instead of recording it.
 */
#include "platform/ui/widgets/text/text_edit_core.hpp"

#include "platform/ui/widgets/text/sql_highlighter.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace dbc::ui::text_edit {
namespace {

// Drawn once per scalar value of masked text.
constexpr char16_t k_bullet = u'\u2022';

bool is_high_surrogate(QChar c) {
    return c.isHighSurrogate();
}

// Anything other than WordLeft maps to the next-word move.
QTextCursor::MoveOperation word_move(CaretMove how) {
    return how == CaretMove::WordLeft ? QTextCursor::PreviousWord : QTextCursor::NextWord;
}

} // namespace

// A 96 dpi device for the document layout, whatever the screen's resolution.
QPaintDevice* layout_device() {
    // Created once and never freed. 3780 dots per metre × 0.0254 m per inch ≈ 96 dots per inch.
    static QImage* const device = [] {
        auto* image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image->setDotsPerMeterX(3780); // 96 dpi
        image->setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}

// Unpaired surrogates count as one scalar each. For "a" + surrogate pair + "b", position 2 (inside
// the pair) gives 1 and position 3 gives 2.
int scalars_before(QString const& text, int utf16_position) {
    int const end = std::clamp(utf16_position, 0, static_cast<int>(text.size()));
    int count = 0;
    for (int i = 0; i < end; ++i) {
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (i + 1 >= end)
                break; // the position sits inside the pair: round down
            ++i;
        }
        ++count;
    }
    return count;
}

// Scalar positions past the end stop at text.size(); zero or negative positions give 0.
int utf16_of_scalar(QString const& text, int scalar_position) {
    int i = 0;
    for (int k = 0; k < scalar_position && i < text.size(); ++k) {
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            i += 2;
        else
            i += 1;
    }
    return i;
}

// m_cursor is bound to m_document in the initializer list, which works because m_document is
// declared before it. The document's own undo is off because the core keeps its own history.
TextEditCore::TextEditCore(Lines lines) : m_lines(lines), m_cursor(&m_document) {
    m_document.documentLayout()->setPaintDevice(layout_device());
    m_document.setUndoRedoEnabled(false);
    m_document.setDocumentMargin(0);
    set_wrap_width(0);
}

TextEditCore::~TextEditCore() = default;

void TextEditCore::set_font(QFont const& font) {
    if (font == m_font)
        return;
    m_font = font;
    m_document.setDefaultFont(font);
    // The tab stop is measured from this font's space width, so the text option is rebuilt.
    set_wrap_width(m_wrap_width);
    clamp_scroll();
}

void TextEditCore::set_sql_highlighting(bool on) {
    if (on && !m_highlighter) {
        m_highlighter = std::make_unique<SqlHighlighter>(&m_document);
        // Now rather than later from the event loop: a draw may come first.
        m_highlighter->rehighlight();
    } else if (!on && m_highlighter) {
        m_highlighter.reset();
    }
}

void TextEditCore::set_masked(bool masked) {
    if (masked == m_masked)
        return;
    // Read before m_masked changes, because caret() and anchor() map through the current masking.
    // rebuild_document then moves the cursor to the end, so the selection is restored afterwards.
    int const caret_position = caret();
    int const anchor_position = anchor();
    m_masked = masked;
    rebuild_document();
    set_selection(anchor_position, caret_position);
}

void TextEditCore::set_wrap_width(double width) {
    m_wrap_width = width;
    QTextOption option = m_document.defaultTextOption();
    // A tab stop is four space widths, measured on the 96 dpi device.
    option.setTabStopDistance(4 * QFontMetricsF(m_font, layout_device()).horizontalAdvance(u' '));
    if (m_lines == Lines::Multi && width > 0) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_document.setDefaultTextOption(option);
        m_document.setTextWidth(width);
    } else {
        option.setWrapMode(QTextOption::NoWrap);
        m_document.setDefaultTextOption(option);
        // A text width of -1 lets each block run as wide as its text, with no soft wrapping.
        m_document.setTextWidth(-1);
    }
    clamp_scroll();
}

void TextEditCore::set_viewport(double width, double height) {
    // Negative sizes count as zero.
    m_view_width = std::max(0.0, width);
    m_view_height = std::max(0.0, height);
    clamp_scroll();
}

QString TextEditCore::display_text_of(QString const& text) const {
    if (m_masked) {
        // Built only from the scalar count, so the real characters never reach the document.
        return QString(scalars_before(text, static_cast<int>(text.size())), QChar(k_bullet));
    }
    // Every substitution keeps the length, so document positions equal text positions.
    QString shown = text;
    for (QChar& c : shown) {
        char16_t const u = c.unicode();
        // Carriage returns show as a visible symbol. U+2029 becomes a line break inside the block
        // (multi-line) or a space (single-line). U+FDD0 and U+FDD1 show as U+FFFD. In single-line
        // mode, newlines and U+2028 become spaces so the document stays one line.
        if (u == u'\r')
            c = QChar(u'\u240D');
        else if (u == 0x2029)
            c = QChar(m_lines == Lines::Multi ? 0x2028 : u' ');
        else if (u == 0xFDD0 || u == 0xFDD1)
            c = QChar(0xFFFD);
        else if (m_lines == Lines::Single && (u == u'\n' || u == 0x2028))
            c = QChar(u' ');
    }
    return shown;
}

int TextEditCore::display_of(int text_position) const {
    // Masked documents hold one bullet per scalar, so positions convert through scalar counts;
    // otherwise the two coincide.
    return m_masked ? scalars_before(m_text, text_position) : text_position;
}

int TextEditCore::text_of(int display_position) const {
    return m_masked ? utf16_of_scalar(m_text, display_position) : display_position;
}

void TextEditCore::rebuild_document() {
    m_document.setPlainText(display_text_of(m_text));
    // A fresh cursor at the end; any earlier caret and selection are lost.
    m_cursor = QTextCursor(&m_document);
    m_cursor.movePosition(QTextCursor::End);
    clamp_scroll();
}

void TextEditCore::replace(int position, int removed, QString const& inserted) {
    // Mapped before m_text changes, since masked mapping reads m_text. Editing through a separate
    // cursor lets the document shift m_cursor like any other cursor.
    int const from = display_of(position);
    int const to = display_of(position + removed);
    QString const shown = display_text_of(inserted);
    m_text.replace(position, removed, inserted);
    QTextCursor cursor(&m_document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    if (shown.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(shown);
}

void TextEditCore::set_text(QString const& text) {
    // Old undo steps would refer to positions in the previous text.
    m_text = text;
    m_undo.clear();
    m_redo.clear();
    m_merge_open = false;
    rebuild_document();
}

namespace {

// A replacement in UTF-16 units: `removed` units at `at` became `inserted` units.
struct Change {
    int at = 0;
    int removed = 0;
    int inserted = 0;
};

// Positions after the replaced span move by the length change, positions inside it collapse to its
// start, and earlier ones stay put. For a change at 5 removing 3 and inserting 1: 9 → 7, 8 → 6, 6
// → 5, 5 → 5.
void shift_position(int& position, Change const& change) {
    if (position >= change.at + change.removed)
        position += change.inserted - change.removed;
    else if (position > change.at)
        position = change.at;
}

} // namespace

// For undo steps, `here` is the span the step's inserted text now occupies and `there` is what it
// replaced. Redo swaps the two. For example, with an undo step at 10 that inserted 3 units, an
// insertion at 2 moves the step to 12. An insertion at 20 is carried to 17 for the older steps.
template <class Step> void rebase_history(std::vector<Step>& stack, Change change, bool redo) {
    // The newest step's span is in today's coordinates; each older step's span is in the
    // coordinates before the newer steps were made (undo) or after they are made again (redo),
    // so the change is carried through each step on the way down.
    for (std::size_t i = stack.size(); i-- > 0;) {
        Step& step = stack[i];
        int const here = static_cast<int>(redo ? step.removed.size() : step.inserted.size());
        int const there = static_cast<int>(redo ? step.inserted.size() : step.removed.size());
        int const start = step.position;
        int const end = start + here;
        if (redo) {
            // A redo step's caret_before is in the coordinates the change arrived in, so it shifts
            // before the change is translated. An undo step's caret_before shifts after
            // translation.
            shift_position(step.caret_before, change);
            shift_position(step.anchor_before, change);
        }
        // An insertion exactly at the step's start counts as before it.
        if (change.at + change.removed <= start) {
            step.position += change.inserted - change.removed;
        } else if (change.at >= end) {
            change.at += there - here;
        } else {
            // The change rewrote text this step made or removed: it and everything older
            // can no longer be undone faithfully.
            stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return;
        }
        if (!redo) {
            shift_position(step.caret_before, change);
            shift_position(step.anchor_before, change);
        }
    }
}

void TextEditCore::apply_external(Splice16 const& splice) {
    // Out-of-range splices are clipped to the text; a splice that changes nothing is ignored.
    int const position = std::clamp(splice.position, 0, static_cast<int>(m_text.size()));
    int const removed = std::clamp(splice.removed, 0, static_cast<int>(m_text.size()) - position);
    if (removed == 0 && splice.inserted.isEmpty())
        return;
    // The document moves the caret and anchor with the text around them.
    replace(position, removed, splice.inserted);
    Change const change{position, removed, static_cast<int>(splice.inserted.size())};
    rebase_history(m_undo, change, false);
    rebase_history(m_redo, change, true);
    // The next keystroke must not merge into a step recorded before the foreign change.
    m_merge_open = false;
    clamp_scroll();
}

// Makes clipboard or key text fit the line mode. For example, "a\r\nb\tc" becomes "a\nb\tc" in
// multi-line mode and "a b c" in single-line mode.
QString TextEditCore::normalize_typed(QString const& typed) const {
    QString out;
    out.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        char16_t const u = typed[i].unicode();
        if (u == u'\r') {
            if (i + 1 < typed.size() && typed[i + 1] == u'\n')
                ++i;
            out.append(m_lines == Lines::Multi ? u'\n' : u' ');
        } else if (u == u'\n' || u == 0x2029) {
            out.append(m_lines == Lines::Multi ? u'\n' : u' ');
        } else if (u == u'\t') {
            out.append(m_lines == Lines::Multi ? u'\t' : u' ');
        } else if (u < 0x20 || u == 0x7f || u == 0xFDD0 || u == 0xFDD1) {
            continue; // control characters from key events are not text
        } else {
            out.append(typed[i]);
        }
    }
    return out;
}

bool TextEditCore::edit(int position, int removed, QString const& inserted, UndoStep::Kind kind) {
    if (removed == 0 && inserted.isEmpty())
        return false;
    // Kept so undo restores the selection as it was before the edit. Merged steps keep the values
    // from the first edit of the run.
    int const caret_before = caret();
    int const anchor_before = anchor();
    QString const removed_text = m_text.mid(position, removed);
    replace(position, removed, inserted);
    // The caret lands after the inserted text with no selection.
    m_cursor.setPosition(display_of(position + static_cast<int>(inserted.size())));

    bool merged = false;
    if (m_merge_open && !m_undo.empty() && m_undo.back().kind == kind) {
        UndoStep& top = m_undo.back();
        // Typing merges only when it removes nothing, has no newline and continues right where the
        // previous insertion ended.
        if (kind == UndoStep::Kind::Typing && removed == 0 && !inserted.contains(u'\n') &&
            top.position + top.inserted.size() == position) {
            top.inserted += inserted;
            merged = true;
        } else if (kind == UndoStep::Kind::Erasing && inserted.isEmpty() &&
                   top.inserted.isEmpty()) {
            // Backspacing at 9 after a step at 10 that removed 1 unit: 9 + 1 == 10, so the text is
            // prepended and the step moves to 9.
            if (position + removed == top.position) { // backspace run
                top.removed.prepend(removed_text);
                top.position = position;
                merged = true;
            } else if (position == top.position) { // delete run
                top.removed.append(removed_text);
                merged = true;
            }
        }
    }
    if (!merged) {
        m_undo.push_back(
            UndoStep{position, removed_text, inserted, caret_before, anchor_before, kind});
        // Beyond 1000 steps the oldest is dropped.
        constexpr std::size_t k_max_undo_steps = 1000;
        if (m_undo.size() > k_max_undo_steps)
            m_undo.erase(m_undo.begin());
    }
    m_redo.clear();
    // Only Typing and Erasing runs stay open for merging.
    m_merge_open = kind != UndoStep::Kind::Other;
    ensure_caret_visible();
    if (on_local_edit)
        on_local_edit(Splice16{position, removed, inserted, removed_text});
    return true;
}

bool TextEditCore::insert(QString const& typed) {
    QString const text = normalize_typed(typed);
    int const start = std::min(caret(), anchor());
    int const end = std::max(caret(), anchor());
    // Up to two UTF-16 units (one character or one surrogate pair) count as typing and may merge.
    // Longer input, such as an input-method commit, is a step of its own. Empty input with no
    // selection changes nothing.
    return edit(start, end - start, text,
                text.size() <= 2 ? UndoStep::Kind::Typing : UndoStep::Kind::Other);
}

bool TextEditCore::replace_selection(QString const& text) {
    QString const normalized = normalize_typed(text);
    int const start = std::min(caret(), anchor());
    int const end = std::max(caret(), anchor());
    // Closing the merge first keeps this from joining preceding typing; the Other kind keeps it
    // closed afterwards.
    m_merge_open = false;
    return edit(start, end - start, normalized, UndoStep::Kind::Other);
}

bool TextEditCore::erase(Erase how) {
    // A selection is removed whole, whatever `how` asks for.
    if (has_selection()) {
        int const start = std::min(caret(), anchor());
        int const end = std::max(caret(), anchor());
        return edit(start, end - start, QString(), UndoStep::Kind::Other);
    }
    QTextCursor span = m_cursor;
    switch (how) {
    case Erase::CharBackward:
        span.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        break;
    case Erase::CharForward:
        span.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        break;
    case Erase::WordBackward:
        // Masked text erases to its start or end so word boundaries stay hidden.
        span.movePosition(m_masked ? QTextCursor::Start : QTextCursor::PreviousWord,
                          QTextCursor::KeepAnchor);
        break;
    case Erase::WordForward:
        span.movePosition(m_masked ? QTextCursor::End : QTextCursor::NextWord,
                          QTextCursor::KeepAnchor);
        break;
    }
    // The span was measured in document positions. At the start or end of the text it is empty,
    // and edit returns false.
    int const start = text_of(span.selectionStart());
    int const end = text_of(span.selectionEnd());
    bool const by_char = how == Erase::CharBackward || how == Erase::CharForward;
    return edit(start, end - start, QString(),
                by_char ? UndoStep::Kind::Erasing : UndoStep::Kind::Other);
}

bool TextEditCore::undo() {
    if (m_undo.empty())
        return false;
    UndoStep const step = m_undo.back();
    m_undo.pop_back();
    // Puts the removed text back over the span the step inserted.
    replace(step.position, static_cast<int>(step.inserted.size()), step.removed);
    // Anchor first, then the caret with KeepAnchor, so the earlier selection comes back.
    m_cursor.setPosition(display_of(step.anchor_before));
    m_cursor.setPosition(display_of(step.caret_before), QTextCursor::KeepAnchor);
    m_redo.push_back(step);
    m_merge_open = false;
    ensure_caret_visible();
    if (on_local_edit)
        on_local_edit(Splice16{step.position, static_cast<int>(step.inserted.size()), step.removed,
                               step.inserted});
    return true;
}

bool TextEditCore::redo() {
    if (m_redo.empty())
        return false;
    UndoStep const step = m_redo.back();
    m_redo.pop_back();
    replace(step.position, static_cast<int>(step.removed.size()), step.inserted);
    // Redo leaves the caret after the re-inserted text, without the old selection.
    m_cursor.setPosition(display_of(step.position + static_cast<int>(step.inserted.size())));
    m_undo.push_back(step);
    m_merge_open = false;
    ensure_caret_visible();
    if (on_local_edit)
        on_local_edit(Splice16{step.position, static_cast<int>(step.removed.size()), step.inserted,
                               step.removed});
    return true;
}

bool TextEditCore::copy() const {
    // Without a GUI application there is no clipboard.
    if (m_masked || !has_selection() || !qGuiApp)
        return false;
    QGuiApplication::clipboard()->setText(selected_text());
    return true;
}

bool TextEditCore::cut() {
    if (!copy())
        return false;
    // copy succeeded only with a selection, so erase takes its selection branch and `CharBackward`
    // is not used.
    return erase(Erase::CharBackward);
}

bool TextEditCore::paste() {
    if (!qGuiApp)
        return false;
    QString const pasted = normalize_typed(QGuiApplication::clipboard()->text());
    if (pasted.isEmpty())
        return false;
    int const start = std::min(caret(), anchor());
    int const end = std::max(caret(), anchor());
    return edit(start, end - start, pasted, UndoStep::Kind::Other);
}

void TextEditCore::move(CaretMove how, bool extend) {
    m_merge_open = false;
    auto const mode = extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    // An unextended Left or Right with a selection collapses to its near edge instead of moving.
    if (!extend && m_cursor.hasSelection() && (how == CaretMove::Left || how == CaretMove::Right)) {
        int const edge =
            how == CaretMove::Left ? m_cursor.selectionStart() : m_cursor.selectionEnd();
        m_cursor.setPosition(edge);
        ensure_caret_visible();
        return;
    }
    switch (how) {
    case CaretMove::Left:
        m_cursor.movePosition(QTextCursor::PreviousCharacter, mode);
        break;
    case CaretMove::Right:
        m_cursor.movePosition(QTextCursor::NextCharacter, mode);
        break;
    case CaretMove::WordLeft:
    case CaretMove::WordRight:
        // A masked text must not reveal where its words end.
        if (m_masked)
            m_cursor.movePosition(
                how == CaretMove::WordLeft ? QTextCursor::Start : QTextCursor::End, mode);
        else
            m_cursor.movePosition(word_move(how), mode);
        break;
    case CaretMove::Up:
    case CaretMove::Down: {
        bool const up = how == CaretMove::Up;
        // Single-line text, or a move past the first or last line, goes to the start or end
        // instead.
        if (m_lines == Lines::Single ||
            !m_cursor.movePosition(up ? QTextCursor::Up : QTextCursor::Down, mode))
            m_cursor.movePosition(up ? QTextCursor::Start : QTextCursor::End, mode);
        break;
    }
    case CaretMove::LineStart:
        m_cursor.movePosition(QTextCursor::StartOfLine, mode);
        break;
    case CaretMove::LineEnd:
        m_cursor.movePosition(QTextCursor::EndOfLine, mode);
        break;
    case CaretMove::DocumentStart:
        m_cursor.movePosition(QTextCursor::Start, mode);
        break;
    case CaretMove::DocumentEnd:
        m_cursor.movePosition(QTextCursor::End, mode);
        break;
    case CaretMove::PageUp:
    case CaretMove::PageDown: {
        // A page is the viewport less one line, or ten lines when the viewport is no taller than a
        // line. For example, a view of 300 with lines of 20 gives 280.
        double const page =
            m_view_height > line_height() ? m_view_height - line_height() : 10 * line_height();
        double const sign = how == CaretMove::PageUp ? -1.0 : 1.0;
        QRectF const at = caret_rect();
        double const target = at.center().y() + sign * page;
        int position;
        // Targets above or below the content go to the start or end; otherwise the caret keeps its
        // x.
        if (target < 0)
            position = 0;
        else if (target >= content_height())
            position = static_cast<int>(m_text.size());
        else
            position = hit_test(at.x(), target);
        m_cursor.setPosition(display_of(position), mode);
        scroll_by(0, sign * page);
        break;
    }
    }
    ensure_caret_visible();
}

void TextEditCore::select_all() {
    m_merge_open = false;
    m_cursor.movePosition(QTextCursor::Start);
    m_cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
}

void TextEditCore::set_caret(int position, bool extend) {
    m_merge_open = false;
    position = std::clamp(position, 0, static_cast<int>(m_text.size()));
    m_cursor.setPosition(display_of(position),
                         extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    ensure_caret_visible();
}

void TextEditCore::set_selection(int anchor_position, int caret_position) {
    int const size = static_cast<int>(m_text.size());
    m_merge_open = false;
    // Anchor first, then the caret with KeepAnchor; positions are clamped to the text.
    m_cursor.setPosition(display_of(std::clamp(anchor_position, 0, size)));
    m_cursor.setPosition(display_of(std::clamp(caret_position, 0, size)), QTextCursor::KeepAnchor);
}

void TextEditCore::select_word_at(int position) {
    // Masked text has no visible words, so the whole text is selected.
    if (m_masked) {
        select_all();
        return;
    }
    m_merge_open = false;
    QTextCursor word(&m_document);
    word.setPosition(display_of(std::clamp(position, 0, static_cast<int>(m_text.size()))));
    word.select(QTextCursor::WordUnderCursor);
    if (word.hasSelection())
        m_cursor = word;
    else
        m_cursor.setPosition(word.position());
}

void TextEditCore::select_line_at(int position) {
    m_merge_open = false;
    QTextCursor line(&m_document);
    line.setPosition(display_of(std::clamp(position, 0, static_cast<int>(m_text.size()))));
    line.select(QTextCursor::BlockUnderCursor);
    // BlockUnderCursor includes the separator before the block; select the line's own text.
    QTextBlock const block = line.block();
    m_cursor.setPosition(block.position());
    m_cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
}

int TextEditCore::caret() const {
    return text_of(m_cursor.position());
}

int TextEditCore::anchor() const {
    return text_of(m_cursor.anchor());
}

std::size_t TextEditCore::caret_scalar() const {
    return static_cast<std::size_t>(scalars_before(m_text, caret()));
}

std::size_t TextEditCore::anchor_scalar() const {
    return static_cast<std::size_t>(scalars_before(m_text, anchor()));
}

void TextEditCore::set_selection_scalars(std::size_t anchor, std::size_t caret) {
    set_selection(utf16_of_scalar(m_text, static_cast<int>(anchor)),
                  utf16_of_scalar(m_text, static_cast<int>(caret)));
}

QString TextEditCore::selected_text() const {
    int const start = std::min(caret(), anchor());
    int const end = std::max(caret(), anchor());
    // Taken from m_text, so masked text yields the real characters; copy refuses masked text
    // itself.
    return m_text.mid(start, end - start);
}

void TextEditCore::clear_selection() {
    // The caret stays where it is and the anchor joins it.
    m_cursor.clearSelection();
    m_merge_open = false;
}

} // namespace dbc::ui::text_edit
