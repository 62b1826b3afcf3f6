// Geometry of the editing core: line metrics, hit testing, the caret, the runs and selection
// rectangles to draw, and scrolling.

#include "platform/ui/widgets/text/sql_highlighter.hpp"
#include "platform/ui/widgets/text/text_edit_core.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace dbc::ui::text_edit {
namespace {

// Scans the ranges in order and returns the token kind of the first one covering position (start
// inclusive, end exclusive). A range starting at 4 with length 3 covers 4, 5 and 6. Uncovered
// positions give 0.
int token_kind_at(QList<QTextLayout::FormatRange> const& formats, int position) {
    for (QTextLayout::FormatRange const& range : formats) {
        if (position >= range.start && position < range.start + range.length)
            return range.format.property(k_token_kind_property).toInt();
    }
    return 0;
}

} // namespace

// Height of the first laid-out line of the first block; when that block has no lines, the font's
// metric height at the layout device is used.
double TextEditCore::line_height() const {
    QTextBlock const block = m_document.firstBlock();
    QTextLayout const* layout = block.layout();
    // Must run before lineCount is read below; otherwise an unlaid block would report no lines and
    // the font fallback would be taken.
    m_document.documentLayout()->blockBoundingRect(block); // lays the block out
    if (layout && layout->lineCount() > 0)
        return layout->lineAt(0).height();
    return QFontMetricsF(m_font, layout_device()).height();
}

double TextEditCore::content_height() const {
    return m_document.documentLayout()->documentSize().height();
}

double TextEditCore::content_width() const {
    return m_document.documentLayout()->documentSize().width();
}

// Picks the first block whose bottom is below y, or the last block when y is past the content. It
// then picks the first line in that block whose bottom is below y, or the last line. Finally x
// becomes a position between characters, and the result is passed through text_of. A y above the
// content lands on the first line.
int TextEditCore::hit_test(double x, double y) const {
    QAbstractTextDocumentLayout* const layout = m_document.documentLayout();
    QTextBlock block = m_document.firstBlock();
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
        block = b;
        if (layout->blockBoundingRect(b).bottom() > y)
            break;
    }
    QRectF const rect = layout->blockBoundingRect(block);
    QTextLayout const* const text_layout = block.layout();
    if (!text_layout || text_layout->lineCount() == 0)
        return text_of(block.position());
    // Defaulting to the last line maps a y below the block's lines onto that line instead of
    // failing.
    QTextLine line = text_layout->lineAt(text_layout->lineCount() - 1);
    for (int i = 0; i < text_layout->lineCount(); ++i) {
        QTextLine const candidate = text_layout->lineAt(i);
        if (rect.top() + candidate.y() + candidate.height() > y) {
            line = candidate;
            break;
        }
    }
    // xToCursor works relative to the block, so the block's left edge is removed from x first.
    int const in_block = line.xToCursor(x - rect.left(), QTextLine::CursorBetweenCharacters);
    return text_of(block.position() + in_block);
}

// Returns a one-pixel-wide rectangle in content coordinates at the cursor's position. A block
// without lines yields its top-left corner with the default line height.
QRectF TextEditCore::caret_rect() const {
    int const position = m_cursor.position();
    QTextBlock const block = m_document.findBlock(position);
    QRectF const rect = m_document.documentLayout()->blockBoundingRect(block);
    QTextLayout const* const layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return QRectF(rect.left(), rect.top(), 1, line_height());
    int const in_block = position - block.position();
    QTextLine line = layout->lineForTextPosition(in_block);
    // A position not found on any line falls back to the block's last line, so a rectangle is
    // always returned.
    if (!line.isValid())
        line = layout->lineAt(layout->lineCount() - 1);
    double const x = line.cursorToX(in_block);
    return QRectF(rect.left() + x, rect.top() + line.y(), 1, line.height());
}

// Blocks are visited top to bottom, so blocks above top are skipped and the first block below
// bottom ends the walk. Each visible line is split into runs of one token kind.
std::vector<StyledRun> TextEditCore::runs(double top, double bottom) const {
    std::vector<StyledRun> out;
    QAbstractTextDocumentLayout* const layout = m_document.documentLayout();
    for (QTextBlock block = m_document.firstBlock(); block.isValid(); block = block.next()) {
        QRectF const rect = layout->blockBoundingRect(block);
        if (rect.bottom() < top)
            continue;
        if (rect.top() > bottom)
            break;
        QTextLayout const* const text_layout = block.layout();
        QString const text = block.text();
        QList<QTextLayout::FormatRange> const formats = text_layout->formats();
        for (int i = 0; i < text_layout->lineCount(); ++i) {
            QTextLine const line = text_layout->lineAt(i);
            double const line_top = rect.top() + line.y();
            if (line_top + line.height() < top || line_top > bottom)
                continue;
            int const start = line.textStart();
            // Clamped so the character loop below never indexes past the block's text.
            int const end = std::min<int>(start + line.textLength(), text.size());
            // Split at highlight changes; tabs and line separators are spacing only.
            int piece_start = start;
            int piece_kind = start < end ? token_kind_at(formats, start) : 0;
            // Spaces at either end of a piece are not drawn.
            auto flush = [&](int piece_end) {
                int from = piece_start;
                while (from < piece_end && text[from] == u' ')
                    ++from;
                while (piece_end > from && text[piece_end - 1] == u' ')
                    --piece_end;
                if (piece_end > from) {
                    out.push_back(StyledRun{text.mid(from, piece_end - from),
                                            rect.left() + line.cursorToX(from), line_top,
                                            line.height(), piece_kind});
                }
            };
            for (int k = start; k < end; ++k) {
                QChar const c = text[k];
                // A tab or line separator closes the current piece without being part of it; the
                // next piece's kind is read from the character after it.
                if (c == u'\t' || c.unicode() == 0x2028) {
                    flush(k);
                    piece_start = k + 1;
                    piece_kind = k + 1 < end ? token_kind_at(formats, k + 1) : 0;
                    continue;
                }
                int const kind = token_kind_at(formats, k);
                // A change in token kind closes the piece before k and starts a new one at k.
                if (kind != piece_kind) {
                    flush(k);
                    piece_start = k;
                    piece_kind = kind;
                }
            }
            flush(end);
        }
    }
    return out;
}

std::vector<QRectF> TextEditCore::selection_rects(double top, double bottom) const {
    if (!m_cursor.hasSelection())
        return {};
    // Cursor positions are passed straight through as display positions, unlike range_rects, which
    // converts from text() positions.
    return display_rects(m_cursor.selectionStart(), m_cursor.selectionEnd(), top, bottom);
}

// Clamps start to [0, size] and end to [start, size], then converts both with display_of. With
// size 10, (-3, 2) becomes 0..2, and (8, 4) becomes 8..8, which returns nothing.
std::vector<QRectF> TextEditCore::range_rects(int start, int end, double top, double bottom) const {
    int const size = static_cast<int>(m_text.size());
    start = std::clamp(start, 0, size);
    end = std::clamp(end, start, size);
    if (start == end)
        return {};
    return display_rects(display_of(start), display_of(end), top, bottom);
}

// Walks from the block holding sel_start through every block starting at or before sel_end and
// intersects the range with each visible line. When the range continues past a block's last line,
// a space's width is added so the line break shows as selected.
std::vector<QRectF> TextEditCore::display_rects(int sel_start, int sel_end, double top,
                                                double bottom) const {
    std::vector<QRectF> out;
    double const newline_width = QFontMetricsF(m_font, layout_device()).horizontalAdvance(u' ');
    QAbstractTextDocumentLayout* const layout = m_document.documentLayout();
    for (QTextBlock block = m_document.findBlock(sel_start);
         block.isValid() && block.position() <= sel_end; block = block.next()) {
        QRectF const rect = layout->blockBoundingRect(block);
        if (rect.bottom() < top)
            continue;
        if (rect.top() > bottom)
            break;
        QTextLayout const* const text_layout = block.layout();
        int const base = block.position();
        for (int i = 0; i < text_layout->lineCount(); ++i) {
            QTextLine const line = text_layout->lineAt(i);
            int const line_start = base + line.textStart();
            int const line_end = line_start + line.textLength();
            int const from = std::max(sel_start, line_start);
            int const to = std::min(sel_end, line_end);
            bool const last_line = i == text_layout->lineCount() - 1;
            bool const takes_newline = last_line && sel_end > line_end;
            // No overlap is skipped. An empty overlap is kept only where the line break is
            // selected, so an empty line inside a selection still gets a rectangle one space wide.
            if (from > to || (from == to && !takes_newline))
                continue;
            double x0 = line.cursorToX(from - base);
            double x1 = line.cursorToX(to - base);
            // Keeps the width non-negative when x decreases along the range.
            if (x1 < x0)
                std::swap(x0, x1);
            if (takes_newline)
                x1 += newline_width;
            out.push_back(QRectF(rect.left() + x0, rect.top() + line.y(), x1 - x0, line.height()));
        }
    }
    return out;
}

// Vertical scrolling is limited to content height minus view height: 500 content and a 200 view
// give 0..300. Wrapped multi-line text never scrolls sideways. Otherwise the limit is content
// width plus one pixel for the one-pixel caret at the end of the longest line, minus view width.
void TextEditCore::clamp_scroll() {
    double const max_y = std::max(0.0, content_height() - m_view_height);
    double const max_x = m_lines == Lines::Multi && m_wrap_width > 0
                             ? 0.0
                             : std::max(0.0, content_width() + 1 - m_view_width);
    m_scroll_y = std::clamp(m_scroll_y, 0.0, max_y);
    m_scroll_x = std::clamp(m_scroll_x, 0.0, max_x);
}

bool TextEditCore::scroll_by(double dx, double dy) {
    double const old_x = m_scroll_x;
    double const old_y = m_scroll_y;
    m_scroll_x += dx;
    m_scroll_y += dy;
    clamp_scroll();
    // True only if clamping left the position different: at 0, scrolling by -10 returns false.
    return old_x != m_scroll_x || old_y != m_scroll_y;
}

void TextEditCore::set_scroll(double x, double y) {
    m_scroll_x = x;
    m_scroll_y = y;
    clamp_scroll();
}

// Scrolls just far enough to bring the caret's rectangle inside the view on each axis. An axis
// with zero view size is left alone. The result is then clamped.
void TextEditCore::ensure_caret_visible() {
    QRectF const at = caret_rect();
    if (m_view_height > 0) {
        if (at.top() < m_scroll_y)
            m_scroll_y = at.top();
        else if (at.bottom() > m_scroll_y + m_view_height)
            m_scroll_y = at.bottom() - m_view_height;
    }
    if (m_view_width > 0) {
        if (at.left() < m_scroll_x)
            m_scroll_x = at.left();
        else if (at.right() > m_scroll_x + m_view_width)
            m_scroll_x = at.right() - m_view_width;
    }
    clamp_scroll();
}
} // namespace dbc::ui::text_edit
